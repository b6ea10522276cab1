// URL protocols: classes registered here answer requests in place of the network. A loader asks the
// registry before it goes to the network; the registered classes are asked, the most recently registered
// first, whether they take the request (they see its URL and its main document's URL), and the first that
// does makes a protocol object for it, which answers its client: a response, the data, then finished (or
// failed). A request no class takes goes to the network. The registry may be used from any thread; a
// protocol calls its client from one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"

namespace kit {

class UrlProtocol;

enum class UrlCacheStoragePolicy { Allowed, AllowedInMemoryOnly, NotAllowed };

// What a protocol answers to: the loader that asked the registry.
class UrlProtocolClient {
public:
    virtual ~UrlProtocolClient() = default;
    virtual void didReceiveResponse(UrlProtocol& protocol, std::shared_ptr<const HttpResponse> response,
                                    UrlCacheStoragePolicy policy) = 0;
    virtual void didLoadData(UrlProtocol& protocol, const Data& data) = 0;
    virtual void didFinishLoading(UrlProtocol& protocol) = 0;
    virtual void didFailWithError(UrlProtocol& protocol, const Error& error) = 0;
};

class UrlProtocol : public Object {
    KIT_OBJECT(UrlProtocol, Object)
public:
    // A protocol class P gives `static bool canInitWithRequest(const HttpRequest&)`,
    // `static HttpRequest canonicalRequestForRequest(const HttpRequest&)` and is made by
    // `P::create(HttpRequest, std::shared_ptr<UrlProtocolClient>)`. Registering a class again moves it to
    // the front; answers whether the class is registered.
    template <class P>
    static bool registerClass() {
        return registerEntry(
            {std::type_index(typeid(P)), &P::canInitWithRequest, &P::canonicalRequestForRequest,
             [](HttpRequest request, std::shared_ptr<UrlProtocolClient> client) {
                 return std::shared_ptr<UrlProtocol>(P::create(std::move(request), std::move(client)));
             }});
    }
    template <class P>
    static void unregisterClass() {
        unregisterEntry(std::type_index(typeid(P)));
    }
    // The protocol object of the first registered class that takes the request (made with its canonical
    // form of the request, not started), or null: the request is the network's.
    static std::shared_ptr<UrlProtocol> protocolForRequest(const HttpRequest& request,
                                                           std::shared_ptr<UrlProtocolClient> client);

    const HttpRequest& request() const { return m_request; }
    const std::shared_ptr<UrlProtocolClient>& client() const { return m_client; }
    // Starts answering the client; stopLoading asks the protocol to stop (its client may hear no more).
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

protected:
    UrlProtocol(HttpRequest request, std::shared_ptr<UrlProtocolClient> client)
        : m_request(std::move(request)), m_client(std::move(client)) {}

private:
    struct Entry {
        std::type_index type;
        std::function<bool(const HttpRequest&)> canInit;
        std::function<HttpRequest(const HttpRequest&)> canonical;
        std::function<std::shared_ptr<UrlProtocol>(HttpRequest, std::shared_ptr<UrlProtocolClient>)> make;
    };
    struct Registry;
    static Registry& registry();
    static bool registerEntry(Entry entry);
    static void unregisterEntry(std::type_index type);

    HttpRequest m_request;
    std::shared_ptr<UrlProtocolClient> m_client;
};

}  // namespace kit
