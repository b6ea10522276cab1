// The streaming XML reader under the feed: reads an input stream in blocks of at most 1024 bytes on the
// running thread's run loop, hands each block to libxml2's push parser (SAX2; never a DTD, an external
// entity or the network) and reports the document, elements, text, progress and errors to its delegate.
// For an HTTP stream it checks the response (status, expected length, the server's "Date" for the signer).
// Owned by its XMLStreamParser; run() blocks on the worker thread, abort() may come from any thread.
#pragma once

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/Catalogue/Feed/XMLAttributes.h"
#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/system/InputStream.h"

namespace kit {
class RunLoop;
}

namespace tunavo {

// Errors of the push parser carry this domain and libxml2's error number.
inline constexpr const char* XMLParserErrorDomain = "NSXMLParserErrorDomain";

// What the reader reports; every call arrives on the thread that runs the reader.
class XMLStreamReaderDelegate {
public:
    virtual ~XMLStreamReaderDelegate() = default;
    virtual void readerDidStartDocument() {}
    virtual void readerDidEndDocument() {}
    // The element's local name and its attributes (empty when it has none). The delegate may take the
    // attributes by swapping them with a set of its own, whose storage the reader then reuses for the next
    // element; whatever it leaves behind is overwritten.
    virtual void readerDidStartElement(std::string_view name, XMLAttributes& attributes) = 0;
    virtual void readerDidEndElement(std::string_view name) = 0;
    virtual void readerFoundCharacters(std::string_view text) = 0;
    // A failure; absent when there is no error object to give (an HTTP status other than 200).
    virtual void readerErrorOccurred(const std::optional<kit::Error>& error) = 0;
    // The share of the input handed to the push parser so far: 0 while no length is known, at most 1.
    virtual void readerUpdateProgress(float progress) = 0;
};

class XMLStreamReader : public std::enable_shared_from_this<XMLStreamReader>, public kit::StreamDelegate {
public:
    // Bytes read from the stream and handed to the push parser at a time.
    static constexpr size_t BlockSize = 1024;
    // The longest wait of the run between looks at the complete flag.
    static constexpr double RunStepSeconds = 1.0;

    static std::shared_ptr<XMLStreamReader> create(std::shared_ptr<kit::InputStream> stream);
    ~XMLStreamReader() override;
    XMLStreamReader(const XMLStreamReader&) = delete;
    XMLStreamReader& operator=(const XMLStreamReader&) = delete;

    // Any thread.
    void setDelegate(kit::Weak<XMLStreamReaderDelegate> delegate);
    std::shared_ptr<XMLStreamReaderDelegate> delegate() const;

    // Reads the whole stream on the calling thread's run loop and returns when it has ended, failed or
    // been aborted. True when no error was recorded. An exception thrown by a delegate call is carried
    // past libxml2 and rethrown here, after the stream has been detached and closed.
    bool run();
    // Any thread: no further block is read and the run ends at its next step.
    void abort();
    bool isAborted() const { return m_aborted; }
    std::optional<kit::Error> error() const;

    void stream(kit::InputStream& stream, kit::StreamEvent event) override;

    // The block rule: the first "&#x13;" lying wholly within the block and before any zero byte becomes
    // "[ARGH]" (the feed's servers once sent that reference, which the parser refuses); the length stays.
    static void patchBlock(char* bytes, size_t length);

    // libxml2's SAX entry points land here (file-private trampolines call them).
    struct Sax;

    explicit XMLStreamReader(std::shared_ptr<kit::InputStream> stream);  // use create()

private:
    void bytesAvailable();
    void endEncountered();
    void streamFailed();
    void checkResponse();
    void pushBlock(const char* bytes, size_t length, bool final);
    void recordError(kit::Error error);
    void reportError(const std::optional<kit::Error>& error);
    float progress() const;
    void finishRun(kit::RunLoop& loop);
    XMLStreamReaderDelegate* runningDelegate();

    std::shared_ptr<kit::InputStream> m_stream;
    mutable std::mutex m_mutex;  // the delegate, the recorded error and the running loop
    kit::Weak<XMLStreamReaderDelegate> m_delegate;
    std::optional<kit::Error> m_error;
    kit::RunLoop* m_runLoop = nullptr;

    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_complete{false};
    std::atomic<uint64_t> m_delegateVersion{0};  // counts setDelegate calls

    // The running thread only.
    struct ParserContext;
    std::unique_ptr<ParserContext> m_parser;
    float m_expectedLength = 0;
    uint64_t m_bytesParsed = 0;
    bool m_responseChecked = false;
    std::exception_ptr m_pendingException;
    static constexpr uint64_t NoVersion = ~uint64_t{0};
    std::shared_ptr<XMLStreamReaderDelegate> m_runningDelegate;  // as of m_runningDelegateVersion
    uint64_t m_runningDelegateVersion = NoVersion;
    XMLAttributes m_attributes;  // refilled for every start tag
};

}  // namespace tunavo
