/*
 * Answers URL requests with data from a partner that is held weakly in a single slot guarded by a
 * mutex. The partner is looked up afresh by canInitWithRequest and again by startLoading, so it
 * may go away in between; the request is then still answered and finished, with empty data.
 */
#include "app/Lumora/Screens/LMReadURLProtocol.h"

#include <mutex>

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMReadURLProtocol, "LMReadURLProtocol")

namespace {

struct PartnerSlot {
    std::mutex mutex;
    kit::Weak<const ILMReadURLProtocolPartner> partner;
};

PartnerSlot& slot() {
    // Never destroyed: the loaders may ask on their threads at exit.
    static auto* shared = new PartnerSlot();
    return *shared;
}

}  // namespace

void LMReadURLProtocol::setPartner(kit::Weak<const ILMReadURLProtocolPartner> partner) {
    std::lock_guard lock(slot().mutex);
    slot().partner = std::move(partner);
}

// The weak reference is locked under the mutex and a strong one handed out, so the partner stays
// alive while the caller uses it without holding the mutex.
std::shared_ptr<const ILMReadURLProtocolPartner> LMReadURLProtocol::partner() {
    std::lock_guard lock(slot().mutex);
    return slot().partner.lock();
}

bool LMReadURLProtocol::canInitWithRequest(const kit::HttpRequest& request) {
    auto answering = partner();
    return answering && answering->shouldHandleURLRequest(request);
}

void LMReadURLProtocol::startLoading() {
    auto response = kit::HttpResponse::create(
        200, std::string("HTTP/1.1 200 OK"),
        kit::HttpResponse::Fields{{"Cache-Control", "no-cache, must-revalidate"}, {"Pragma", "no-cache"}});
    client()->didReceiveResponse(*this, response, kit::UrlCacheStoragePolicy::NotAllowed);
    std::optional<kit::Data> data;
    if (auto answering = partner()) data = answering->proxyResourceDataForRequest(request());
    // A resource the cache lacks is a finished, empty answer.
    client()->didLoadData(*this, data.value_or(kit::Data{}));
    client()->didFinishLoading(*this);
}

}  // namespace tunavo
