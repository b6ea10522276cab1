// A read stream over an HTTP request (GET, HTTP/1.1): open starts the transfer on the network thread, the
// body arrives in a bounded buffer (the transfer pauses while the reader lags), events reach the delegate
// on the loop the stream is scheduled on, and close cancels the transfer. The final response's header is
// the property kCFStreamPropertyHTTPResponseHeader (an HttpResponse); redirects are followed when the
// property kCFStreamPropertyHTTPShouldAutoredirect is set before open. Owned by its reader; read and
// closed on the scheduled loop's thread, the network thread only fills the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/foundation/system/InputStream.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"

namespace kit {

class HttpTransfer;

inline constexpr const char* kCFStreamPropertyHTTPShouldAutoredirect =
    "kCFStreamPropertyHTTPShouldAutoredirect";
inline constexpr const char* kCFStreamPropertyHTTPResponseHeader = "kCFStreamPropertyHTTPResponseHeader";
// A dictionary of proxy settings; there is no system proxy here, so only an empty one (no proxy) is taken.
inline constexpr const char* kCFStreamPropertyHTTPProxy = "kCFStreamPropertyHTTPProxy";
// A dictionary of TLS settings. The platform's default checks always apply: settings that would turn a
// check off (kCFStreamSSLValidatesCertificateChain false, kCFStreamSSLAllowsExpired*,
// kCFStreamSSLAllowsAnyRoot true, a null kCFStreamSSLPeerName) are refused.
inline constexpr const char* kCFStreamPropertySSLSettings = "kCFStreamPropertySSLSettings";
inline constexpr const char* kCFStreamSSLValidatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
inline constexpr const char* kCFStreamSSLAllowsExpiredCertificates = "kCFStreamSSLAllowsExpiredCertificates";
inline constexpr const char* kCFStreamSSLAllowsExpiredRoots = "kCFStreamSSLAllowsExpiredRoots";
inline constexpr const char* kCFStreamSSLAllowsAnyRoot = "kCFStreamSSLAllowsAnyRoot";
inline constexpr const char* kCFStreamSSLPeerName = "kCFStreamSSLPeerName";
inline constexpr const char* kCFStreamSSLLevel = "kCFStreamSSLLevel";

class HttpReadStream final : public InputStream {
    KIT_OBJECT(HttpReadStream, InputStream)

public:
    // Bytes received ahead of the reader before the transfer pauses.
    static constexpr size_t BufferLimit = 256 * 1024;

    // Redirects are not followed unless asked for. The request's time-out holds (the platform's default
    // unless the caller chose another): a server silent that long ends the stream in URLErrorTimedOut,
    // while a transfer paused for a lagging reader is not silent. The request's size limit holds too.
    ~HttpReadStream() override;

    // The final response's header; null until it has arrived (the open event comes with it).
    std::shared_ptr<const HttpResponse> responseHeader() const;
    // Bytes received and not yet read; any thread.
    size_t bufferedByteCount() const;
    // The request as the stream sends it (its properties applied); any thread.
    HttpRequest request() const;

    Value propertyForKey(const std::string& key) const override;
    // Takes kCFStreamPropertyHTTPShouldAutoredirect (a boolean), kCFStreamPropertyHTTPProxy and
    // kCFStreamPropertySSLSettings (see above) until the stream is opened.
    bool setProperty(const Value& value, const std::string& key) override;

protected:
    explicit HttpReadStream(HttpRequest request);
    ErrorOr<OpenResult> openSource() override;
    ErrorOr<size_t> readSource(uint8_t* buffer, size_t maxLength) override;
    Availability availability() const override;
    void closeSource() override;

private:
    // Network thread.
    void received(std::shared_ptr<const HttpResponse> response);
    bool take(const char* bytes, size_t length);
    void finished(std::optional<Error> error);

    mutable std::mutex m_mutex;
    HttpRequest m_request;
    bool m_started = false;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::shared_ptr<const HttpResponse> m_response;
    // Bytes received and not yet read: those of m_buffer from m_readAt on, in one run, so that a read is
    // one copy and taking a body chunk one append.
    std::vector<uint8_t> m_buffer;
    size_t m_readAt = 0;
    bool m_paused = false;
    bool m_complete = false;
};

}  // namespace kit
