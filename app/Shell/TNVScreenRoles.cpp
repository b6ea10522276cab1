/*
 * Keeps one process-wide table of type-erased roles, keyed by role type and class name and guarded
 * by a mutex. The header's templates store and look up with the same type, which is what makes
 * their cast back from void valid.
 */
#include "app/Shell/TNVScreenRoles.h"

#include <map>
#include <mutex>
#include <utility>

#include "kit/base/Log.h"

namespace tunavo {

namespace {

constexpr const char* NotAvailableLine = "%s is not available";

using Key = std::pair<std::type_index, std::string>;

// Built on first call, so it is ready even for a caller that runs during static initialisation.
std::mutex& rolesLock() {
    static std::mutex lock;
    return lock;
}
std::map<Key, std::shared_ptr<const void>>& roles() {
    static std::map<Key, std::shared_ptr<const void>> table;
    return table;
}

}  // namespace

void TNVScreenRoles::store(std::type_index type, const std::string& className,
                           std::shared_ptr<const void> role) {
    std::lock_guard lock(rolesLock());
    // A second registration under the same type and name replaces the first; holders of the old
    // role keep it alive.
    roles().insert_or_assign(Key{type, className}, std::move(role));
}

std::shared_ptr<const void> TNVScreenRoles::findQuietly(std::type_index type, const std::string& className) {
    std::lock_guard lock(rolesLock());
    auto it = roles().find(Key{type, className});
    return it == roles().end() ? nullptr : it->second;
}

std::shared_ptr<const void> TNVScreenRoles::find(std::type_index type, const std::string& className) {
    // findQuietly has released the lock by the time the line is logged.
    auto role = findQuietly(type, className);
    if (!role) kit::logf(NotAvailableLine, className.c_str());
    return role;
}

void TNVScreenRoles::resetForTesting() {
    std::lock_guard lock(rolesLock());
    roles().clear();
}

}  // namespace tunavo
