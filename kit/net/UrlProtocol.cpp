#include "kit/net/UrlProtocol.h"

#include <algorithm>

#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlProtocol, "NSURLProtocol")

// The entries live behind shared pointers, so a lookup asks the classes outside the lock (a class's test
// may itself reach the registry) while registrations go on.
struct UrlProtocol::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<const Entry>> front;  // the most recently registered first
};

UrlProtocol::Registry& UrlProtocol::registry() {
    // Never destroyed: a loader on another thread may still ask at exit.
    static auto* all = new Registry();
    return *all;
}

bool UrlProtocol::registerEntry(Entry entry) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.front, [&](const auto& present) { return present->type == entry.type; });
    all.front.insert(all.front.begin(), std::make_shared<const Entry>(std::move(entry)));
    return true;
}

void UrlProtocol::unregisterEntry(std::type_index type) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.front, [&](const auto& present) { return present->type == type; });
}

std::shared_ptr<UrlProtocol> UrlProtocol::protocolForRequest(const HttpRequest& request,
                                                             std::shared_ptr<UrlProtocolClient> client) {
    std::vector<std::shared_ptr<const Entry>> asked;
    {
        auto& all = registry();
        std::lock_guard lock(all.mutex);
        asked = all.front;
    }
    for (const auto& entry : asked) {
        if (entry->canInit(request)) return entry->make(entry->canonical(request), std::move(client));
    }
    return nullptr;
}

}  // namespace kit
