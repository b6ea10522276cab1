// Turns the streaming XML reader's events into per-element callbacks: a client registers callbacks by
// element name, supplies the stream through its delegate and starts the read, which runs on a
// default-priority global queue worker; each callback receives the element's attributes and text when the
// element ends. One read per parser. Made and started on the client's thread (the main thread for the feed);
// abort, isParsing and the delegate may be used from any thread; everything else runs on the worker.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Catalogue/Feed/XMLStreamParserProtocol.h"
#include "app/Catalogue/Feed/XMLStreamReader.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class XMLStreamParser : public kit::Object, public XMLStreamReaderDelegate {
    KIT_OBJECT(XMLStreamParser, kit::Object)
public:
    // The element's attributes (absent when it had none) and its trimmed text (absent when no characters
    // arrived since the last element start).
    using Callback = std::function<void(const std::optional<XMLAttributes>& attributes,
                                        const std::optional<std::string>& text)>;

    ~XMLStreamParser() override;

    // Appends the callback to those of the element name; ignored when either is missing. Before
    // startParsing.
    void addCallback(Callback callback, const std::optional<std::string>& tag);
    // Asks the delegate for the stream on this thread, then reads on a worker and returns at once. The
    // callbacks are dropped when the read ends, so whatever they hold is let go.
    void startParsing();
    // Any thread: the read stops; no element callback starts after this returns, and no error follows.
    void abort();

    bool isParsing() const { return m_isParsing; }
    kit::Weak<XMLStreamParserProtocol> delegate() const;
    void setDelegate(kit::Weak<XMLStreamParserProtocol> delegate);
    std::shared_ptr<kit::InputStream> stream() const;
    std::shared_ptr<XMLStreamReader> xmlParser() const;

    // The reader's events; on the worker.
    void readerDidStartDocument() override;
    void readerDidEndDocument() override;
    void readerDidStartElement(std::string_view name, XMLAttributes& attributes) override;
    void readerDidEndElement(std::string_view name) override;
    void readerFoundCharacters(std::string_view text) override;
    void readerErrorOccurred(const std::optional<kit::Error>& error) override;
    void readerUpdateProgress(float progress) override;

protected:
    XMLStreamParser() = default;

private:
    void runRead();
    void endRead();
    std::shared_ptr<XMLStreamParserProtocol> lockedDelegate() const;

    std::atomic<bool> m_isParsing{false};
    std::atomic<bool> m_aborted{false};

    mutable std::mutex m_mutex;  // the fields below up to the worker's own
    kit::Weak<XMLStreamParserProtocol> m_delegate;
    std::shared_ptr<kit::InputStream> m_stream;
    std::shared_ptr<XMLStreamReader> m_xmlParser;
    std::map<std::string, std::vector<Callback>, std::less<>> m_callbacksForTag;

    // The worker's own: the callbacks as the read began, the text and the attributes of open elements.
    std::map<std::string, std::vector<Callback>, std::less<>> m_readCallbacks;
    // The name of the element that ended last and its entry in m_readCallbacks (null: none for it).
    std::string m_endedTag;
    const std::vector<Callback>* m_endedCallbacks = nullptr;
    bool m_endedTagKnown = false;
    std::optional<std::string> m_tagValue;
    // Open elements are the first m_openCount entries, the innermost last; the entries after them are
    // kept for their storage, so the elements of a feed open and close without allocating.
    struct OpenElement {
        std::string name;
        std::optional<XMLAttributes> attributes{std::in_place};
    };
    std::vector<OpenElement> m_openElements;
    size_t m_openCount = 0;
};

}  // namespace tunavo
