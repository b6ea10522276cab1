// Host routes: fixed host names that reach a server on this machine. A request for a routed name, on
// any port and through any redirect, connects to 127.0.0.1 on the route's port while its URL, its "Host"
// header and its cookies keep the name. A name under the reserved ".invalid" domain without a route fails
// at once as "cannot find host", without a lookup. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class HostRoutes {
public:
    // Names compare without regard to case; a second route for a name replaces the first.
    static void route(const std::string& host, uint16_t port);
    static void removeRoute(const std::string& host);
    static void removeAll();
    static std::optional<uint16_t> portFor(const std::string& host);

    // True for a name under ".invalid" that has no route.
    static bool isUnroutedReservedName(const std::string& host);
    // The routes in libcurl's connect-to form ("host::127.0.0.1:port"), one per route.
    static std::vector<std::string> connectToEntries();
};

}  // namespace kit
