/*
 * Reads a text file, posts it as one form field and passes the outcome to a weakly held delegate.
 * uploadFileAtPath settles what happens to a running request and stores the path, which
 * sendSoundRequestToUrl then reads, so the path must be set before sending. Problems found before
 * sending go through fail(), later ones through the request's callbacks. Both callbacks check that
 * their request is still the current one before they touch the shared state.
 */
#include "app/Sharing/TNVUploader.h"

#include "kit/base/Log.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/net/HttpClient.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVUploader, "TNVUploader")

namespace {

enum ErrorCode : int64_t { UnreadableFile = 1, BadAddress = 2 };

// The URL without its last path component (the client's base), and that component with the query.
std::optional<std::pair<std::string, std::string>> splitLastComponent(const kit::Url& url) {
    std::string text = url.absoluteString();
    std::string query;
    // The query comes off first so that a slash inside it is not taken for the last path
    // separator: "host/share?title=a/b" gives "host/" and "share?title=a/b".
    if (auto mark = text.find('?'); mark != std::string::npos) {
        query = text.substr(mark);
        text.resize(mark);
    }
    if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    const auto slash = text.rfind('/');
    // A text without a slash, or one ending in a slash such as "host/", has no last component to
    // post to; the caller reports it as BadAddress.
    if (slash == std::string::npos || slash + 1 >= text.size()) return std::nullopt;
    return std::make_pair(text.substr(0, slash + 1), text.substr(slash + 1) + query);
}

}  // namespace

TNVUploader::~TNVUploader() {
    stopDownload();
}

void TNVUploader::uploadFileAtPath(const std::string& path, const kit::Url& url) {
    // Seen from the main thread a request runs until its outcome has been delivered here (the transfer
    // itself may already have ended on the network thread).
    const bool running = m_requestOperation && m_inFlight;
    if (running && m_fileToUpload == path) return;
    if (running) m_requestOperation->cancel();
    // Cleared before the new attempt because sendSoundRequestToUrl can leave through fail()
    // without starting a request. A flag still true from the cancelled one would make the next
    // call for this path return at once.
    m_inFlight = false;
    m_fileToUpload = path;
    sendSoundRequestToUrl(url);
}

void TNVUploader::sendSoundRequestToUrl(const kit::Url& url) {
    auto parts = splitLastComponent(url);
    auto base = parts ? kit::Url::parse(parts->first) : std::nullopt;
    if (!base) {
        fail({ErrorDomain, BadAddress, "no upload address in " + url.absoluteString()});
        return;
    }
    // The path is empty until uploadFileAtPath has run, so a direct call before that ends as
    // UnreadableFile.
    auto bytes = m_fileToUpload
                     ? kit::FileManager::readFile(*m_fileToUpload)
                     : std::unexpected(kit::Error{ErrorDomain, UnreadableFile, "no file to upload"});
    if (!bytes) {
        fail(bytes.error());
        return;
    }
    std::string text(bytes->begin(), bytes->end());
    if (!kit::isValidUtf8(text)) {
        fail({ErrorDomain, UnreadableFile, *m_fileToUpload + " is not UTF-8 text"});
        return;
    }
    auto client = kit::HttpClient::clientWithBaseURL(*base);
    auto request = client->requestWithMethod("POST", parts->second, {{ContentField, std::move(text)}});
    if (!request) {
        fail({ErrorDomain, BadAddress, "no upload address in " + url.absoluteString()});
        return;
    }
    request->maximumBodyLength = MaxAnswerBytes;
    request->maximumDuration = MaxExchangeSeconds;
    // The callbacks hold the uploader weakly: it owns the operation, and a strong capture would
    // keep it alive, so that its destructor could not cancel the request.
    std::weak_ptr<TNVUploader> weak = std::static_pointer_cast<TNVUploader>(shared_from_this());
    m_requestOperation = client->HTTPRequestOperationWithRequest(
        std::move(*request),
        [weak](kit::HttpRequestOperation& operation, const kit::Data& body) {
            auto self = weak.lock();
            // A replaced request may have finished before its cancellation, and its late answer
            // must not be reported as the new upload's.
            if (!self || !self->isCurrent(operation)) return;
            // Cleared before the delegate is told, so that the delegate can start an upload of the
            // same path from inside its callback.
            self->m_inFlight = false;
            if (auto delegate = self->m_delegate.lock())
                delegate->itemUploadedWithString(std::string(body.begin(), body.end()));
        },
        [weak](kit::HttpRequestOperation& operation, const kit::Error& error) {
            auto self = weak.lock();
            // A request replaced by a newer upload was cancelled on purpose: the newer one reports.
            if (!self || operation.isCancelled() || !self->isCurrent(operation)) return;
            self->m_inFlight = false;
            if (auto delegate = self->m_delegate.lock()) delegate->failedToUploadItem(error);
        });
    m_inFlight = true;
    m_requestOperation->start();
}

bool TNVUploader::isCurrent(const kit::HttpRequestOperation& operation) const {
    // Compares identity, not content: two requests for the same address still count as different.
    return m_requestOperation.get() == &operation;
}

void TNVUploader::stopDownload() {
    if (m_requestOperation) m_requestOperation->cancel();
    m_inFlight = false;
}

// Nothing was sent: the delegate hears the failure now, as it would hear a failed request.
void TNVUploader::fail(const kit::Error& error) {
    kit::log("TNVUploader: " + error.toString());
    if (auto delegate = m_delegate.lock()) delegate->failedToUploadItem(error);
}

}  // namespace tunavo
