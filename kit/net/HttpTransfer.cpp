#include "kit/net/HttpTransfer.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/HostRoutes.h"
#include "kit/net/HttpCookieStorage.h"
#include "kit/net/NetworkThread.h"
#include "kit/net/Reachability.h"
#include "kit/net/UrlError.h"

namespace kit {

namespace {

constexpr long MaximumRedirects = 16;
// The body is handed on in pieces of up to this size (libcurl's own is 16 KB): a large download then takes
// a sixteenth of the calls and writes, as the curl tool does with its 100 KB.
constexpr long ReceiveBufferBytes = 256 * 1024;
constexpr const char* AllowedProtocols = "http,https";
// What a transfer without a size limit holds for a paused receiver before libcurl holds the rest itself.
constexpr size_t UnlimitedHoldBytes = 4 * 1024 * 1024;

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

URLErrorCode codeFor(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return URLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLErrorCannotConnectToHost;
        case CURLE_URL_MALFORMAT:
            return URLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLErrorUnsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLErrorHTTPTooManyRedirects;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return URLErrorNetworkConnectionLost;
        case CURLE_WRITE_ERROR:
            return URLErrorCannotWriteToFile;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return URLErrorBadServerResponse;
        default:
            return URLErrorUnknown;
    }
}

}  // namespace

std::shared_ptr<HttpTransfer> HttpTransfer::create(HttpRequest request, Handlers handlers) {
    return std::make_shared<HttpTransfer>(std::move(request), std::move(handlers));
}

HttpTransfer::HttpTransfer(HttpRequest request, Handlers handlers)
    : m_request(std::move(request)), m_handlers(std::move(handlers)) {}

HttpTransfer::~HttpTransfer() {
    if (m_easy) {
        curl_easy_cleanup(m_easy);
    }
    curl_slist_free_all(m_headerList);
    curl_slist_free_all(m_connectTo);
}

void HttpTransfer::start() {
    if (m_started.exchange(true)) {
        return;
    }
    if (m_request.maximumDuration) {
        // On the global queues' timer, so that the time runs out whether or not the main loop turns. It is
        // set before the network thread has the transfer: the request may be out, and its server answering,
        // before this thread runs again, and the time counts from before the request, not from whenever
        // this thread gets a processor back.
        std::weak_ptr<HttpTransfer> weak = shared_from_this();
        const double seconds = *m_request.maximumDuration;
        GlobalQueue::after(QueuePriority::Default, seconds, [weak, seconds] {
            auto self = weak.lock();
            if (!self || self->m_cancelled) return;
            NetworkThread::shared().perform([self, seconds] { self->expire(seconds); });
        });
    }
    NetworkThread::shared().start(shared_from_this());
}

void HttpTransfer::expire(double seconds) {
    if (m_cancelled || m_finished) {
        return;
    }
    NetworkThread::shared().remove(*this);
    complete(urlError(URLErrorTimedOut, format("the answer took longer than %g s", seconds)));
}

void HttpTransfer::begin() {
    if (m_cancelled || m_finished) {  // finished: its time ran out before the network thread took it
        return;
    }
    // A name of the reserved ".invalid" domain has no server unless a route gives it one: no lookup is
    // made for it (the resolver might ask a network the device is not on).
    if (auto host = m_request.url.host(); host && HostRoutes::isUnroutedReservedName(*host)) {
        complete(urlError(URLErrorCannotFindHost, *host + " has no route"));
        return;
    }
    if (!Reachability::isInternetReachable()) {
        complete(urlError(URLErrorNotConnectedToInternet));
        return;
    }
    if (!configure()) {
        didComplete(CURLE_FAILED_INIT);
        return;
    }
    NetworkThread::shared().add(shared_from_this());
}

void HttpTransfer::cancel() {
    if (m_cancelled.exchange(true)) {
        return;
    }
    auto self = shared_from_this();
    NetworkThread::shared().perform([self] { NetworkThread::shared().remove(*self); });
}

void HttpTransfer::resume() {
    auto self = shared_from_this();
    NetworkThread::shared().perform([self] { self->handOnHeld(); });
}

// The receiver had refused a piece: what is held goes to it first, in pieces of the usual size, then the
// transfer goes on (or ends, when it ended meanwhile).
void HttpTransfer::handOnHeld() {
    if (m_cancelled || m_finished) {
        return;
    }
    while (m_heldAt < m_held.size()) {
        const size_t length = std::min(m_held.size() - m_heldAt, size_t(ReceiveBufferBytes));
        const BodyResult result =
            m_handlers.body ? m_handlers.body(m_held.data() + m_heldAt, length) : BodyResult::Taken;
        if (result == BodyResult::Pause) {
            return;  // still held; the next resume() goes on from here
        }
        if (result == BodyResult::Stop) {
            NetworkThread::shared().remove(*this);
            complete(errorFor(CURLE_WRITE_ERROR));
            return;
        }
        m_heldAt += length;
        m_bodyInTurn = true;
    }
    m_held.clear();
    m_heldAt = 0;
    m_holding = false;
    turnEnded();
    if (m_endWhileHolding) {
        didComplete(*m_endWhileHolding);
        return;
    }
    if (m_networkPaused && m_easy) {
        m_networkPaused = false;
        curl_easy_pause(m_easy, CURLPAUSE_CONT);  // may hand on what libcurl held, and be refused again
        pauseWhileHolding();
    }
}

// libcurl reads nothing more once its turn is over: a paused transfer holds back the network.
void HttpTransfer::pauseWhileHolding() {
    if (m_holding && !m_networkPaused && m_easy && !m_finished) {
        curl_easy_pause(m_easy, CURLPAUSE_RECV);
        m_networkPaused = true;
    }
}

void HttpTransfer::releaseHandle() {
    if (m_easy) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
}

void HttpTransfer::abandon() {
    releaseHandle();
    m_handlers = {};
}

bool HttpTransfer::configure() {
    m_easy = curl_easy_init();
    if (!m_easy) {
        return false;
    }
    CURL* easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_URL, m_request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, AllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, AllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_request.shouldFollowRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaximumRedirects);
    // Requests go straight to their server: proxy settings of the environment are not the device's.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // what the platform accepts, decoded
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    HttpCookieStorage::sharedStorage().attach(easy);
    if (m_request.timeoutInterval && *m_request.timeoutInterval > 0) {
        long seconds = std::max(1L, static_cast<long>(*m_request.timeoutInterval));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (m_request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (m_request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body.data());
        if (m_request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_request.method.c_str());
        }
    }
    for (const auto& [name, value] : m_request.headerFields) {
        m_headerList = curl_slist_append(m_headerList, (name + ": " + value).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList);
    // Routed names connect to this machine, also after a redirect; the URL keeps the name.
    for (const auto& entry : HostRoutes::connectToEntries()) {
        curl_slist* grown = curl_slist_append(m_connectTo, entry.c_str());
        if (!grown) return false;
        m_connectTo = grown;
    }
    if (m_connectTo && curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_connectTo) != CURLE_OK) {
        log("HttpTransfer: this libcurl cannot route host names");
        return false;
    }
    return true;
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->headerLine(std::string(data, size * count));
    return size * count;
}

// Each response of a redirect chain starts with its status line: the fields gathered so far belonged to
// an earlier response and go.
void HttpTransfer::headerLine(std::string line) {
    if (line.starts_with("HTTP/")) {
        m_statusLine = trimmed(line);
        m_fields.clear();
        size_t space = m_statusLine.find(' ');
        m_statusCode = space == std::string::npos ? 0 : std::atoi(m_statusLine.c_str() + space + 1);
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') {
        return;  // the blank line ending a header, or a folded line the servers here never send
    }
    m_fields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
}

void HttpTransfer::deliverResponse() {
    if (m_responseDelivered) {
        return;
    }
    m_responseDelivered = true;
    if (m_handlers.response && !m_cancelled) {
        m_handlers.response(HttpResponse::create(m_statusCode, m_statusLine, m_fields));
    }
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* opaque) {
    auto* self = static_cast<HttpTransfer*>(opaque);
    size_t length = size * count;
    if (self->m_cancelled) {
        return 0;  // ends the transfer
    }
    self->deliverResponse();
    if (length == 0) {
        return length;
    }
    if (!self->fitsLimit(length)) {
        return 0;  // ends the transfer; the completion tells why
    }
    if (self->m_holding) {
        return self->hold(data, length);
    }
    if (!self->m_handlers.body) {
        self->m_bodyBytes += length;
        return length;
    }
    switch (self->m_handlers.body(data, length)) {
        case BodyResult::Taken:
            self->m_bodyBytes += length;
            self->m_bodyInTurn = true;
            return length;
        case BodyResult::Pause:
            self->m_holding = true;
            return self->hold(data, length);
        case BodyResult::Stop:
            break;
    }
    return 0;
}

// libcurl pauses a transfer only between its reads: the rest of a read it has begun keeps coming, and a
// compressed read goes on expanding (a megabyte of a gzip flood is a gigabyte). Refused with
// CURL_WRITEFUNC_PAUSE, those bytes would wait in libcurl's own buffer, uncounted, until it fails at 64 MB
// as out of memory. Held here, each is counted against the size limit first, and the transfer pauses once
// the turn is over.
size_t HttpTransfer::hold(const char* bytes, size_t length) {
    if (!m_request.maximumBodyLength && m_held.size() - m_heldAt >= UnlimitedHoldBytes) {
        m_networkPaused = true;
        return CURL_WRITEFUNC_PAUSE;  // libcurl hands this piece on again after resume()
    }
    m_held.append(bytes, length);
    m_bodyBytes += length;
    return length;
}

bool HttpTransfer::fitsLimit(size_t length) {
    const auto& limit = m_request.maximumBodyLength;
    if (!limit) return true;
    // The announced length is judged before the first byte is taken: a server announcing more than the
    // limit is not read up to it.
    if (m_bodyBytes == 0) {
        if (auto announced = announcedLength(); announced && *announced > *limit) {
            m_overLimit =
                format("the answer announces %llu bytes, more than the limit of %llu",
                       static_cast<unsigned long long>(*announced), static_cast<unsigned long long>(*limit));
            return false;
        }
    }
    if (length > *limit - m_bodyBytes) {
        m_overLimit = format("the answer brings more than the limit of %llu bytes",
                             static_cast<unsigned long long>(*limit));
        return false;
    }
    return true;
}

// A compressed answer announces its compressed length, which says nothing of what it expands to: only
// an answer without a content coding is judged by its announcement.
std::optional<uint64_t> HttpTransfer::announcedLength() const {
    std::optional<uint64_t> length;
    for (const auto& [name, value] : m_fields) {
        if (strcasecmp(name.c_str(), "Content-Encoding") == 0 && strcasecmp(value.c_str(), "identity") != 0)
            return std::nullopt;
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
            if (errno == 0 && end != value.c_str() && *end == '\0' && value[0] != '-') length = parsed;
        }
    }
    return length;
}

void HttpTransfer::turnEnded() {
    pauseWhileHolding();
    if (!m_bodyInTurn) return;
    m_bodyInTurn = false;
    if (m_handlers.drained && !m_cancelled) m_handlers.drained();
}

void HttpTransfer::didComplete(CURLcode result) {
    if (m_cancelled || m_finished) {
        return;
    }
    if (m_overLimit.empty() && m_heldAt < m_held.size()) {
        m_endWhileHolding = result;  // the receiver has the held bytes first
        return;
    }
    std::optional<Error> error;
    if (!m_overLimit.empty()) {
        error = urlError(URLErrorDataLengthExceedsMaximum, m_overLimit);
    } else if (result == CURLE_OK) {
        deliverResponse();
    } else {
        error = errorFor(result);
    }
    complete(std::move(error));
}

void HttpTransfer::complete(std::optional<Error> error) {
    if (m_finished || m_cancelled) {
        return;
    }
    m_finished = true;
    m_held.clear();
    m_heldAt = 0;
    if (m_handlers.completion) {
        m_handlers.completion(std::move(error));
    }
}

Error HttpTransfer::errorFor(CURLcode result) const {
    std::string detail = m_errorText[0] != '\0' ? std::string(m_errorText) : curl_easy_strerror(result);
    return urlError(codeFor(result), detail);
}

}  // namespace kit
