/*
 * Keeps one program-wide table of protocols by name, which define() fills and named() searches
 * under the same mutex. Entries are never removed, so the references and pointers handed out stay
 * valid. A protocol's methods do not change after construction, so methodDescription() reads them
 * without the lock.
 */
#include "kit/runtime/Protocol.h"

#include <map>
#include <mutex>

namespace kit::runtime {
namespace {

std::mutex g_mutex;
// Never destroyed: protocols are used until the program ends.
std::map<std::string, const Protocol*, std::less<>>& protocols() {
    static auto* all = new std::map<std::string, const Protocol*, std::less<>>;
    return *all;
}

}  // namespace

Protocol::Protocol(std::string name, std::vector<MethodDescription> methods)
    : m_name(std::move(name)), m_methods(std::move(methods)) {}

const Protocol& Protocol::define(std::string name, std::vector<MethodDescription> methods) {
    std::lock_guard lock(g_mutex);
    auto it = protocols().find(name);
    // The first definition of a name wins; a later call's methods are dropped.
    if (it != protocols().end()) return *it->second;
    // Protocols live as long as the program, like classes.
    auto* protocol = new Protocol(name, std::move(methods));
    protocols().emplace(std::move(name), protocol);
    return *protocol;
}

const Protocol* Protocol::named(std::string_view name) {
    std::lock_guard lock(g_mutex);
    auto it = protocols().find(name);
    return it == protocols().end() ? nullptr : it->second;
}

std::optional<MethodDescription> Protocol::methodDescription(std::string_view selector, bool required,
                                                             bool instance) const {
    // All three must match: a selector listed only as optional gives nullopt when asked for as
    // required.
    for (const auto& method : m_methods)
        if (method.selector == selector && method.required == required && method.instance == instance)
            return method;
    return std::nullopt;
}

}  // namespace kit::runtime
