/*
 * Keeps one process-wide table from lower-cased host name to local port, guarded by a single
 * mutex. Storing, removing and looking up a name all use the same lower-casing, so the caller's
 * spelling does not matter. The table is read either one name at a time or as a full list of
 * connect-to strings.
 */
#include "kit/net/HostRoutes.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kit {

namespace {

constexpr const char* ReservedSuffix = ".invalid";
constexpr const char* ReservedName = "invalid";
constexpr const char* LoopbackAddress = "127.0.0.1";

struct Routes {
    std::mutex mutex;
    std::map<std::string, uint16_t> ports;  // by lower-case name
};

Routes& routes() {
    static Routes shared;
    return shared;
}

// Maps just A to Z, so the result does not depend on the locale and bytes from 0x80 up pass
// unchanged.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

}  // namespace

void HostRoutes::route(const std::string& host, uint16_t port) {
    std::lock_guard lock(routes().mutex);
    routes().ports[lowercased(host)] = port;
}

void HostRoutes::removeRoute(const std::string& host) {
    std::lock_guard lock(routes().mutex);
    routes().ports.erase(lowercased(host));
}

void HostRoutes::removeAll() {
    std::lock_guard lock(routes().mutex);
    routes().ports.clear();
}

std::optional<uint16_t> HostRoutes::portFor(const std::string& host) {
    std::lock_guard lock(routes().mutex);
    auto found = routes().ports.find(lowercased(host));
    if (found == routes().ports.end()) return std::nullopt;
    return found->second;
}

bool HostRoutes::isUnroutedReservedName(const std::string& host) {
    std::string name = lowercased(host);
    if (!name.empty() && name.back() == '.') name.pop_back();  // the fully qualified spelling
    // The suffix includes its dot, so "a.invalid" matches and "notinvalid" does not.
    bool reserved = name == ReservedName || name.ends_with(ReservedSuffix);
    // portFor locks the mutex itself, and std::mutex is not recursive, so it must not be held
    // here.
    return reserved && !portFor(name);
}

std::vector<std::string> HostRoutes::connectToEntries() {
    std::lock_guard lock(routes().mutex);
    std::vector<std::string> entries;
    for (const auto& [host, port] : routes().ports) {
        entries.push_back(host + "::" + LoopbackAddress + ":" + std::to_string(port));
    }
    return entries;
}

}  // namespace kit
