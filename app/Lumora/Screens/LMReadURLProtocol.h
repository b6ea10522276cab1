// The URL protocol that answers the wall's content-read requests from the caches: registered with the URL
// protocols once the content read agent is made, it takes the requests its partner (the agent) says it
// handles and answers each at once with status 200, the two no-cache fields "Cache-Control" and "Pragma",
// the partner's data (empty when it has none) and the end. Without a partner it takes nothing. Any thread.
#pragma once

#include <memory>
#include <optional>

#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"
#include "kit/net/UrlProtocol.h"

namespace tunavo {

class ILMReadURLProtocolPartner {
public:
    virtual ~ILMReadURLProtocolPartner() = default;
    virtual bool shouldHandleURLRequest(const kit::HttpRequest& request) const = 0;
    virtual std::optional<kit::Data> proxyResourceDataForRequest(const kit::HttpRequest& request) const = 0;
};

class LMReadURLProtocol : public kit::UrlProtocol {
    KIT_OBJECT(LMReadURLProtocol, kit::UrlProtocol)
public:
    static bool canInitWithRequest(const kit::HttpRequest& request);
    static kit::HttpRequest canonicalRequestForRequest(const kit::HttpRequest& request) { return request; }
    static void setPartner(kit::Weak<const ILMReadURLProtocolPartner> partner);
    static std::shared_ptr<const ILMReadURLProtocolPartner> partner();

    void startLoading() override;
    // The answer is complete before it could be stopped.
    void stopLoading() override {}

protected:
    LMReadURLProtocol(kit::HttpRequest request, std::shared_ptr<kit::UrlProtocolClient> client)
        : kit::UrlProtocol(std::move(request), std::move(client)) {}
};

}  // namespace tunavo
