/*
 * Keeps what the sharers have in common: weak references to the root screen and the current sharer
 * behind one mutex, credentials passed to the keychain by sharer and key, and text helpers.
 * Nothing here keeps a screen or a sharer alive, so both getters can answer null and callers must
 * check.
 */
#include "kit/services/sharing/SharingServices.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/CharacterSet.h"
#include "kit/foundation/system/Keychain.h"
#include "kit/net/Reachability.h"
#include "kit/runtime/Class.h"
#include "kit/services/sharing/Sharer.h"

namespace kit::services::sharing {

namespace {

// The mutex guards both references. It is not recursive, so a function holding it must not call
// another one that locks it.
struct SharingState {
    std::mutex mutex;
    std::weak_ptr<kit::ui::ViewController> root;
    std::weak_ptr<Sharer> current;
};

SharingState& sharingState() {
    // Created on first use, with initialisation that C++ makes thread-safe, so it does not depend
    // on the order of static initialisers.
    static SharingState shared;
    return shared;
}

// Unreserved characters stay; every other byte (each byte of a UTF-8 sequence) is escaped.
constexpr kit::CharacterSet UnreservedCharacters = kit::CharacterSet::alphanumerics().adding("-._~");

}  // namespace

void SharingServices::setRootViewController(const std::shared_ptr<kit::ui::ViewController>& root) {
    std::lock_guard lock(sharingState().mutex);
    sharingState().root = root;
}

std::shared_ptr<kit::ui::ViewController> SharingServices::rootViewController() {
    std::lock_guard lock(sharingState().mutex);
    // Turns the weak reference into an owning one, so the screen cannot vanish while the caller
    // uses the result.
    return sharingState().root.lock();
}

void SharingServices::setCurrentSharer(const std::shared_ptr<Sharer>& sharer) {
    std::lock_guard lock(sharingState().mutex);
    sharingState().current = sharer;
}

std::shared_ptr<Sharer> SharingServices::currentSharer() {
    std::lock_guard lock(sharingState().mutex);
    return sharingState().current.lock();
}

void SharingServices::clear() {
    std::lock_guard lock(sharingState().mutex);
    sharingState().root.reset();
    sharingState().current.reset();
}

std::vector<const kit::runtime::Class*> SharingServices::sharerClasses() {
    std::vector<const kit::runtime::Class*> sharers = kit::runtime::classesOfKind(Sharer::staticClass());
    std::erase_if(sharers, [](const kit::runtime::Class* cls) { return !cls->canMakeInstances(); });
    return sharers;
}

void SharingServices::logoutOfAll() {
    // Goes through logoutClass so that a class with its own logout operation runs that instead of
    // the default.
    for (const kit::runtime::Class* cls : sharerClasses()) Sharer::logoutClass(*cls);
}

bool SharingServices::connected() {
    return kit::Reachability::isInternetReachable();
}

ErrorOr<void> SharingServices::setAuthValue(const std::string& value, const std::string& key,
                                            const std::string& sharerId) {
    // The keychain takes the sharer first and the key second, the reverse of this function's
    // order. Both are strings, so a swap would compile and file the value in the wrong place.
    auto stored = kit::Keychain::setString(value, sharerId, key);
    if (!stored)
        kit::log("SharingServices: cannot store " + key + " of " + sharerId + ": " +
                 stored.error().toString());
    return stored;
}

std::optional<std::string> SharingServices::getAuthValue(const std::string& key,
                                                         const std::string& sharerId) {
    return kit::Keychain::stringForKey(sharerId, key);
}

void SharingServices::removeAuthValue(const std::string& key, const std::string& sharerId) {
    if (auto removed = kit::Keychain::removeItem(sharerId, key); !removed)
        kit::log("SharingServices: cannot remove " + key + " of " + sharerId + ": " +
                 removed.error().toString());
}

std::string SharingServices::localizedString(const std::string& key,
                                             const std::vector<std::string>& arguments) {
    auto bundle = kit::Bundle::main();
    // Without a main bundle the key itself serves as the text, and its placeholders are still
    // filled.
    const std::string text = bundle ? bundle->localizedString(key) : key;
    return fillPlaceholders(text, arguments);
}

// Works byte by byte: "a b&c" becomes "a%20b%26c", and "é", two bytes in UTF-8, becomes "%C3%A9".
std::string SharingServices::urlEncode(const std::string& text) {
    return kit::addingPercentEscapes(text, UnreservedCharacters);
}

void SharingServices::resetForTesting() {
    std::lock_guard lock(sharingState().mutex);
    sharingState().root.reset();
    sharingState().current.reset();
}

// Scans the format once and never rescans inserted text, so a "%@" inside an argument stays as it
// is. "%@ of %d" with the single argument "3" gives "3 of ", and surplus arguments are ignored.
std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // The bounds test comes before the look at the next character, so a "%" at the very end is
        // copied as plain text.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'd')) {
            if (next < arguments.size()) out += arguments[next];
            ++next;
            // Skips the placeholder's second character; the loop's own increment skips the "%".
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

}  // namespace kit::services::sharing
