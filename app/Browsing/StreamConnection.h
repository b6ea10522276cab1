// Turns one download into an input stream: a URL connection writes the bytes it receives into the output
// end of a bound stream pair (4,096 bytes), and a consumer reads the input end. The input end reaches its
// end once every received byte has been written and the download has finished; a failed download closes
// it with an error. Made and driven on one thread with a run loop (the streams and the connection report
// there). Nothing in the application creates it.
#pragma once

#include <memory>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/OutputStream.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/UrlConnection.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class StreamConnection final : public kit::Object,
                               public kit::OutputStreamDelegate,
                               public kit::UrlConnectionDelegate {
    KIT_OBJECT(StreamConnection, kit::Object)

public:
    static constexpr size_t BufferSize = 4096;

    ~StreamConnection() override;  // dealloc

    void setupStreams();
    void attemptToWriteToStream();
    // stream:handleEvent:
    void stream(kit::OutputStream& stream, kit::StreamEvent event) override;
    // connection:didReceiveData:, connectionDidFinishLoading:, connection:didFailWithError:
    void connectionDidReceiveData(kit::UrlConnection& connection, const kit::Data& data) override;
    void connectionDidFinishLoading(kit::UrlConnection& connection) override;
    void connectionDidFailWithError(kit::UrlConnection& connection, const kit::Error& error) override;
    void open();

    const std::shared_ptr<kit::InputStream>& iStream() const { return m_iStream; }
    const std::shared_ptr<kit::OutputStream>& oStream() const { return m_oStream; }
    const std::shared_ptr<kit::HttpRequest>& request() const { return m_request; }
    const std::shared_ptr<kit::UrlConnection>& urlConnection() const { return m_urlConnection; }
    const kit::Data& buffer() const { return m_buffer; }
    bool finishedLoading() const { return m_finishedLoading; }

protected:
    explicit StreamConnection(const kit::Url& url);
    void didCreate();  // the connection, with this as its delegate, and the streams

private:
    std::shared_ptr<kit::InputStream> m_iStream;
    std::shared_ptr<kit::OutputStream> m_oStream;
    std::shared_ptr<kit::HttpRequest> m_request;
    std::shared_ptr<kit::UrlConnection> m_urlConnection;
    kit::Data m_buffer;
    bool m_finishedLoading = false;
};

}  // namespace tunavo
