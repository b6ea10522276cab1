/*
 * A product lookup is sent over HTTP and its outcome is posted to the main queue.
 * loadProductWithParameters goes through the runtime's invoke to the body StoreProductMethods
 * registers, which calls load. load journals the request, then either fails early for want of a
 * server, an item or a valid address, or starts a transfer; each of these paths ends in
 * completeOnMain. The server address is shared by all controllers and has its own mutex.
 */
#include "kit/services/StoreProductViewController.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/CharacterSet.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpTransfer.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {
constexpr const char* LookupPath = "/lookup?id=";
constexpr int64_t UnknownError = 0;
constexpr int OkStatus = 200;

std::mutex g_serverMutex;
std::optional<std::string> g_server;

// Returns a copy, so load works with one address throughout and holds no lock while it does.
std::optional<std::string> server() {
    std::lock_guard lock(g_serverMutex);
    return g_server;
}

// Posts the completion even for early failures, so callers meet the same order whether or not a
// transfer was started. An error is logged even when there is no completion to hear it.
void completeOnMain(StoreProductViewController::Completion completion, std::optional<kit::Error> error) {
    if (error)
        kit::logf("StoreProductViewController: the product did not load: %s", error->toString().c_str());
    kit::MainQueue::async([completion = std::move(completion), error] {
        if (completion) completion(!error, error);
    });
}
}  // namespace

// A friend of the controller, which lets the registered body reach the private load.
struct StoreProductMethods {
    static void registerMethods(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<LoadProductWithParameters>(
            cls, [](StoreProductViewController& self, const kit::Dictionary& parameters,
                    StoreProductViewController::Completion completion) {
                self.load(parameters, std::move(completion));
            });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(StoreProductViewController, "SKStoreProductViewController",
                              &StoreProductMethods::registerMethods)
KIT_DEFINE_CLASS(SocialStoreProductViewController, SocialStoreProductViewController::ClassName)

void StoreProductViewController::setStoreServerURL(std::optional<std::string> url) {
    std::lock_guard lock(g_serverMutex);
    g_server = std::move(url);
}

void StoreProductViewController::loadProductWithParameters(const kit::Dictionary& parameters,
                                                           Completion completion) {
    // Calling load directly here would bypass a hook placed on the operation.
    kit::runtime::invoke<LoadProductWithParameters>(*this, parameters, std::move(completion));
}

void StoreProductViewController::finish() {
    Journal::shared().record(StoreSheetService, "finish", {{"class", objectClass().name()}});
    // Locking the weak reference keeps the delegate alive during the call; if it is already gone,
    // the closing is only journaled.
    if (auto delegate = m_delegate.lock()) delegate->productViewControllerDidFinish(*this);
}

void StoreProductViewController::load(const kit::Dictionary& parameters, Completion completion) {
    // The class comes first, so a query for "class" finds it even when a parameter has that name.
    // It also tells the social SDK's sheet from the plain one.
    Fields fields{{"class", objectClass().name()}};
    for (const auto& [key, value] : parameters) fields.emplace_back(key, value);
    Journal::shared().record(StoreSheetService, "loadProduct", std::move(fields));
    auto base = server();
    // The key is checked before at() is used; a missing item and one that has no text form both
    // end in the failure below.
    auto item = parameters.contains(StoreProductParameterITunesItemIdentifier)
                    ? parameters.at(StoreProductParameterITunesItemIdentifier).asString()
                    : std::nullopt;
    if (!base || !item) {
        completeOnMain(std::move(completion),
                       kit::Error{ErrorDomain, UnknownError, "no store server or no item"});
        return;
    }
    // Escaping all but alphanumerics keeps the item a single query value: "12&x" is sent as
    // "12%26x".
    auto url = kit::Url::parse(*base + LookupPath +
                               kit::addingPercentEscapes(*item, kit::CharacterSet::alphanumerics()));
    if (!url) {
        completeOnMain(std::move(completion),
                       kit::Error{ErrorDomain, UnknownError, "bad store server address"});
        return;
    }
    // Shared by the response and completion handlers. It stays 0 until a response arrives, so a
    // transfer that ends without one and without an error still fails the check against OkStatus.
    auto status = std::make_shared<int>(0);
    kit::HttpTransfer::Handlers handlers;
    handlers.response = [status](std::shared_ptr<const kit::HttpResponse> response) {
        *status = response->statusCode();
    };
    handlers.body = [](const char*, size_t) { return kit::HttpTransfer::BodyResult::Taken; };
    // Mutable because the completion is moved out when the transfer ends, so this handler can pass
    // it on only once.
    handlers.completion = [status,
                           completion = std::move(completion)](std::optional<kit::Error> error) mutable {
        // A transfer's own error is kept in preference to one made from the status.
        if (!error && *status != OkStatus)
            error = kit::Error{ErrorDomain, UnknownError, kit::format("the store answered %d", *status)};
        completeOnMain(std::move(completion), std::move(error));
    };
    kit::HttpRequest request(*url);
    request.maximumBodyLength = MaxAnswerBytes;
    request.maximumDuration = MaxLoadSeconds;
    // The handlers hold the status and the completion but not the controller, so the sheet may be
    // gone before the answer comes.
    kit::HttpTransfer::create(std::move(request), std::move(handlers))->start();
}

}  // namespace kit::services
