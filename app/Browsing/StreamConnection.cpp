#include "app/Browsing/StreamConnection.h"

#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

using namespace kit;

KIT_DEFINE_CLASS(StreamConnection, "StreamConnection")

StreamConnection::StreamConnection(const Url& url) : m_request(std::make_shared<HttpRequest>(url)) {}

void StreamConnection::didCreate() {
    auto self = std::static_pointer_cast<StreamConnection>(shared_from_this());
    m_urlConnection = UrlConnection::create(*m_request, Weak<UrlConnectionDelegate>(self), false);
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
        m_oStream->setDelegate({});
        m_oStream->close();
    }
    auto pair = createBoundStreamPair(kBufferSize);
    pair.output->setDelegate(
        Weak<OutputStreamDelegate>(std::static_pointer_cast<StreamConnection>(shared_from_this())));
    pair.input->scheduleInRunLoop(RunLoop::current());
    pair.output->scheduleInRunLoop(RunLoop::current());
    m_finishedLoading = false;
    pair.input->open();
    pair.output->open();
    m_iStream = std::move(pair.input);
    m_oStream = std::move(pair.output);
}

void StreamConnection::attemptToWriteToStream() {
    if (m_buffer.empty()) return;
    const int64_t written = m_oStream->write(m_buffer.data(), m_buffer.size());
    if (written <= 0) return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + written);
}

void StreamConnection::stream(OutputStream&, StreamEvent event) {
    if (event != StreamEvent::HasSpaceAvailable) return;
    if (!m_buffer.empty()) {
        attemptToWriteToStream();
    } else if (m_finishedLoading) {
        m_oStream->close();
    }
}

void StreamConnection::connectionDidReceiveData(UrlConnection&, const Data& data) {
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    attemptToWriteToStream();
}

void StreamConnection::connectionDidFinishLoading(UrlConnection&) {
    m_finishedLoading = true;
    // With everything written already no has-space event may come: the end is written now.
    if (m_buffer.empty()) m_oStream->close();
}

void StreamConnection::connectionDidFailWithError(UrlConnection&, const Error& error) {
    m_finishedLoading = true;
    m_buffer.clear();
    m_oStream->closeWithError(error);
}

void StreamConnection::open() {
    m_urlConnection->start();
}
