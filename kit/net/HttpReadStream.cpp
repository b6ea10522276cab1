/*
 * Turns an HTTP transfer that pushes its data into a stream that is read on demand. openSource
 * starts the transfer, whose handlers call received, take and finished; take fills a buffer that
 * readSource drains. A full buffer pauses the transfer until reading has emptied half of it.
 * m_mutex guards the state both sides share and is released before signalling or before starting,
 * resuming or cancelling the transfer, so a callback made from there can lock it again.
 */
#include "kit/net/HttpReadStream.h"

#include <algorithm>
#include <cstring>

#include "kit/net/HttpTransfer.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(HttpReadStream, "CFHTTPReadStream")

HttpReadStream::HttpReadStream(HttpRequest request) : m_request(std::move(request)) {
    // Overrides what the given request says; setProperty can turn redirects on before opening.
    m_request.shouldFollowRedirects = false;
}

HttpReadStream::~HttpReadStream() {
    if (m_transfer) {
        m_transfer->cancel();
    }
}

std::shared_ptr<const HttpResponse> HttpReadStream::responseHeader() const {
    std::lock_guard lock(m_mutex);
    return m_response;
}

size_t HttpReadStream::bufferedByteCount() const {
    std::lock_guard lock(m_mutex);
    // Bytes before m_readAt have been read but may still sit in the buffer, so they are not
    // counted.
    return m_buffer.size() - m_readAt;
}

HttpRequest HttpReadStream::request() const {
    std::lock_guard lock(m_mutex);
    return m_request;
}

Value HttpReadStream::propertyForKey(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    if (key == kCFStreamPropertyHTTPResponseHeader && m_response) {
        return Value(std::const_pointer_cast<HttpResponse>(m_response));
    }
    if (key == kCFStreamPropertyHTTPShouldAutoredirect) {
        return Value(m_request.shouldFollowRedirects);
    }
    return Value();
}

bool HttpReadStream::setProperty(const Value& value, const std::string& key) {
    std::lock_guard lock(m_mutex);
    // The transfer is created from the request at opening, so properties are refused from then on.
    if (m_started) {
        return false;
    }
    if (key == kCFStreamPropertyHTTPProxy) {
        const Dictionary* proxy = value.dictionary();
        // An empty dictionary asks for no proxy and is accepted; one with entries, or another kind
        // of value, is refused.
        return proxy && proxy->empty();
    }
    if (key == kCFStreamPropertySSLSettings) {
        const Dictionary* settings = value.dictionary();
        if (!settings) {
            return false;
        }
        for (const auto& [name, setting] : *settings) {
            // Empty when the setting is not a boolean. An empty optional differs from both true
            // and false, so the comparisons below refuse such a setting as well. One refused
            // setting refuses the whole dictionary.
            const std::optional<bool> flag = setting.asBool();
            if (name == kCFStreamSSLValidatesCertificateChain ? flag != true
                : (name == kCFStreamSSLAllowsExpiredCertificates || name == kCFStreamSSLAllowsExpiredRoots ||
                   name == kCFStreamSSLAllowsAnyRoot)
                    ? flag != false
                : name == kCFStreamSSLPeerName ? !setting.string()
                                               : name != kCFStreamSSLLevel) {
                return false;
            }
        }
        return true;
    }
    if (key != kCFStreamPropertyHTTPShouldAutoredirect || !value.asBool()) {
        return false;
    }
    m_request.shouldFollowRedirects = *value.asBool();
    return true;
}

ErrorOr<InputStream::OpenResult> HttpReadStream::openSource() {
    // The stream owns the transfer, which is given these handlers, so strong pointers in them
    // would form a cycle and keep both alive.
    std::weak_ptr<HttpReadStream> weakSelf = std::static_pointer_cast<HttpReadStream>(shared_from_this());
    HttpTransfer::Handlers handlers;
    handlers.response = [weakSelf](std::shared_ptr<const HttpResponse> response) {
        if (auto self = weakSelf.lock()) self->received(std::move(response));
    };
    handlers.body = [weakSelf](const char* bytes, size_t length) {
        auto self = weakSelf.lock();
        // With the stream gone nobody could resume a pause, so the transfer is stopped.
        if (!self) return HttpTransfer::BodyResult::Stop;
        return self->take(bytes, length) ? HttpTransfer::BodyResult::Taken : HttpTransfer::BodyResult::Pause;
    };
    handlers.completion = [weakSelf](std::optional<Error> error) {
        if (auto self = weakSelf.lock()) self->finished(std::move(error));
    };
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
        m_transfer = HttpTransfer::create(m_request, std::move(handlers));
        transfer = m_transfer;
    }
    transfer->start();
    // Opening is completed later, by received, when the response arrives.
    return OpenResult::Pending;
}

ErrorOr<size_t> HttpReadStream::readSource(uint8_t* buffer, size_t maxLength) {
    std::shared_ptr<HttpTransfer> toResume;
    size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        // Zero when nothing is buffered, which does not mean the end; availability tells waiting
        // from ended.
        count = std::min(maxLength, m_buffer.size() - m_readAt);
        if (count > 0) {
            std::memcpy(buffer, m_buffer.data() + m_readAt, count);
        }
        m_readAt += count;
        if (m_readAt == m_buffer.size()) {
            m_buffer.clear();
            m_readAt = 0;
        }
        // Going on only once half the buffer is free keeps the pauses few.
        if (m_paused && m_buffer.size() - m_readAt <= BufferLimit / 2) {
            // Cleared under the lock, so one pause leads to one resume.
            m_paused = false;
            toResume = m_transfer;
        }
    }
    if (toResume) {
        toResume->resume();
    }
    return count;
}

InputStream::Availability HttpReadStream::availability() const {
    std::lock_guard lock(m_mutex);
    // Tested before m_complete, so the end is not reported while bytes remain unread.
    if (m_buffer.size() > m_readAt) {
        return Availability::Bytes;
    }
    return m_complete ? Availability::End : Availability::Waiting;
}

void HttpReadStream::closeSource() {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        transfer = m_transfer;
        m_buffer.clear();
        m_readAt = 0;
    }
    if (transfer) {
        transfer->cancel();
    }
}

void HttpReadStream::received(std::shared_ptr<const HttpResponse> response) {
    {
        std::lock_guard lock(m_mutex);
        // Stored before the signal, so whoever reacts to the opening finds the header.
        m_response = std::move(response);
    }
    signalOpened();
}

// Accepts a piece whole or not at all. The limit is tested before the piece is added, so the
// buffer can pass it: with BufferLimit - 1 bytes waiting, a piece of any length is still taken.
// False becomes Pause in openSource's handler.
bool HttpReadStream::take(const char* bytes, size_t length) {
    {
        std::lock_guard lock(m_mutex);
        if (m_buffer.size() - m_readAt >= BufferLimit) {
            m_paused = true;
            return false;
        }
        // The bytes already read go once they are at least as many as those left, so that each byte is
        // moved at most once on average.
        if (m_readAt > 0 && m_readAt >= m_buffer.size() - m_readAt) {
            // With 6 bytes read and 4 left, the 4 move to the front; with 3 read and 7 left,
            // nothing moves yet.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_readAt));
            m_readAt = 0;
        }
        m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    }
    signalBytesAvailable();
    return true;
}

void HttpReadStream::finished(std::optional<Error> error) {
    // m_complete stays false on an error, so availability does not present a broken transfer as a
    // normal end.
    if (error) {
        signalError(std::move(*error));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Set before signalEnd, so a reader woken by it sees the end once the buffer is empty.
        m_complete = true;
    }
    signalEnd();
}

}  // namespace kit
