/*
 * Passes downloaded bytes on through m_buffer, which holds whatever the output stream has not
 * accepted yet. New data is appended and written at once; what does not fit waits for a has-space
 * event, which writes the next part. A successful download closes the output end when
 * m_finishedLoading is set and the buffer is empty, which either the finish callback or a later
 * has-space event may be the one to find.
 */
#include "app/Browsing/StreamConnection.h"

#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(StreamConnection, "StreamConnection")

StreamConnection::StreamConnection(const kit::Url& url)
    : m_request(std::make_shared<kit::HttpRequest>(url)) {}

void StreamConnection::didCreate() {
    auto self = std::static_pointer_cast<StreamConnection>(shared_from_this());
    m_urlConnection = kit::UrlConnection::create(*m_request, kit::Weak<UrlConnectionDelegate>(self), false);
    m_buffer.clear();
    setupStreams();
}

StreamConnection::~StreamConnection() {
    if (m_urlConnection) m_urlConnection->cancel();
    if (m_oStream) m_oStream->setDelegate({});
}

void StreamConnection::setupStreams() {
    if (m_iStream) m_iStream->close();
    if (m_oStream) {
        // Detached before closing, so the old stream's events no longer reach this object once a
        // new pair takes over.
        m_oStream->setDelegate({});
        m_oStream->close();
    }
    auto pair = kit::createBoundStreamPair(BufferSize);
    pair.output->setDelegate(
        kit::Weak<OutputStreamDelegate>(std::static_pointer_cast<StreamConnection>(shared_from_this())));
    pair.input->scheduleInRunLoop(kit::RunLoop::current());
    pair.output->scheduleInRunLoop(kit::RunLoop::current());
    m_finishedLoading = false;
    pair.input->open();
    pair.output->open();
    m_iStream = std::move(pair.input);
    m_oStream = std::move(pair.output);
}

// The stream may take fewer bytes than offered, so just the accepted front is erased and the order
// is kept: with 10,000 bytes waiting and 4,096 taken, 5,904 stay. A result of zero or less leaves
// the buffer as it was.
void StreamConnection::attemptToWriteToStream() {
    if (m_buffer.empty()) return;
    const int64_t written = m_oStream->write(m_buffer.data(), m_buffer.size());
    if (written <= 0) return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + written);
}

void StreamConnection::stream(kit::OutputStream&, kit::StreamEvent event) {
    if (event != kit::StreamEvent::HasSpaceAvailable) return;
    if (!m_buffer.empty()) {
        attemptToWriteToStream();
    } else if (m_finishedLoading) {
        m_oStream->close();
    }
}

void StreamConnection::connectionDidReceiveData(kit::UrlConnection&, const kit::Data& data) {
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    attemptToWriteToStream();
}

void StreamConnection::connectionDidFinishLoading(kit::UrlConnection&) {
    m_finishedLoading = true;
    // With everything written already no has-space event may come: the end is written now.
    if (m_buffer.empty()) m_oStream->close();
}

void StreamConnection::connectionDidFailWithError(kit::UrlConnection&, const kit::Error& error) {
    m_finishedLoading = true;
    // Unwritten bytes are dropped, so a late has-space event finds nothing to write.
    m_buffer.clear();
    m_oStream->closeWithError(error);
}

void StreamConnection::open() {
    m_urlConnection->start();
}

}  // namespace tunavo
