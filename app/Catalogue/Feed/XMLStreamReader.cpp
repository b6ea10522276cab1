#include "app/Catalogue/Feed/XMLStreamReader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/Catalogue/Encryptor.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/HttpResponse.h"

namespace tunavo {

namespace {

constexpr int HttpOK = 200;
constexpr const char* ContentLengthField = "Content-Length";
constexpr const char* DateField = "Date";
// What a non-HTTP stream may tell of its length.
constexpr const char* FTPResourceSizeProperty = "kCFStreamPropertyFTPResourceSize";
constexpr const char* UncompressedDataLengthProperty = "UncompressedDataLength";

constexpr std::string_view BrokenReference = "&#x13;";
constexpr std::string_view BrokenReferenceReplacement = "[ARGH]";
// With entity substitution off, libxml2 hands "&amp;" in an attribute over in this form.
constexpr std::string_view EscapedAmpersand = "&#38;";

constexpr const char* EndOfResponseLog = "Response:\n";
constexpr const char* StreamErrorDomain = "NSStreamErrorDomain";

std::string_view text(const xmlChar* chars) {
    return chars ? std::string_view(reinterpret_cast<const char*>(chars)) : std::string_view();
}

// Writes the value with every "&#38;" turned back into "&", in one pass.
void assignAttributeValue(std::string& value, const xmlChar* begin, const xmlChar* end) {
    const std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    // Most values have no "&" at all: one look for the byte settles that.
    if (raw.empty() || !std::memchr(raw.data(), '&', raw.size())) {
        XMLAttributes::setText(value, raw);
        return;
    }
    size_t at = raw.find(EscapedAmpersand);
    if (at == std::string_view::npos) {
        XMLAttributes::setText(value, raw);
        return;
    }
    value.clear();
    size_t from = 0;
    for (; at != std::string_view::npos; at = raw.find(EscapedAmpersand, from)) {
        value.append(raw, from, at - from);
        value += '&';
        from = at + EscapedAmpersand.size();
    }
    value.append(raw, from);
}

std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void initialiseLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

struct XMLStreamReader::ParserContext {
    xmlParserCtxtPtr context = nullptr;
    bool sawError = false;  // libxml2 reported an error (not a warning) during the current chunk
    ~ParserContext() {
        if (!context) return;
        // A document type or entity declaration makes libxml2 build a document of its own to hold them,
        // even for a SAX read; freeing the context leaves that document behind.
        if (context->myDoc) {
            xmlFreeDoc(context->myDoc);
            context->myDoc = nullptr;
        }
        xmlFreeParserCtxt(context);
    }
};

// libxml2's callbacks. None lets an exception pass into libxml2's frames: it is kept, the parser stopped,
// and the exception rethrown once the chunk call has returned.
struct XMLStreamReader::Sax {
    template <class Body>
    static void guarded(void* user, Body&& body) {
        auto& self = *static_cast<XMLStreamReader*>(user);
        if (self.m_pendingException) return;
        if (self.m_aborted) {
            xmlStopParser(self.m_parser->context);  // nothing more of an aborted read reaches the delegate
            return;
        }
        try {
            if (auto* delegate = self.runningDelegate()) body(self, *delegate);
        } catch (...) {
            self.m_pendingException = std::current_exception();
            xmlStopParser(self.m_parser->context);
        }
    }

    static void startDocument(void* user) {
        guarded(user, [](XMLStreamReader&, XMLStreamReaderDelegate& delegate) {
            delegate.readerDidStartDocument();
        });
    }
    static void endDocument(void* user) {
        guarded(user,
                [](XMLStreamReader&, XMLStreamReaderDelegate& delegate) { delegate.readerDidEndDocument(); });
    }
    static void startElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                             const xmlChar** attributes) {
        guarded(user, [&](XMLStreamReader& self, XMLStreamReaderDelegate& delegate) {
            XMLAttributes& map = self.m_attributes;
            map.clear();
            for (int i = 0; i < namespaceCount; ++i) {
                const xmlChar* prefix = namespaces[2 * i];
                auto& pair = map.append(prefix ? "xmlns:" : "xmlns");
                if (prefix) pair.first.append(text(prefix));
                pair.second.assign(text(namespaces[2 * i + 1]));
            }
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar** attribute = attributes + 5 * i;  // local name, prefix, URI, value, value end
                auto& pair = map.append(attribute[1] ? text(attribute[1]) : text(attribute[0]));
                if (attribute[1]) pair.first.append(":").append(text(attribute[0]));
                assignAttributeValue(pair.second, attribute[3], attribute[4]);
            }
            // Left in the order of arrival: the set orders itself if the delegate asks for the order.
            delegate.readerDidStartElement(text(localName), map);
        });
    }
    static void endElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*) {
        guarded(user, [&](XMLStreamReader&, XMLStreamReaderDelegate& delegate) {
            delegate.readerDidEndElement(text(localName));
        });
    }
    static void characters(void* user, const xmlChar* chars, int length) {
        guarded(user, [&](XMLStreamReader&, XMLStreamReaderDelegate& delegate) {
            delegate.readerFoundCharacters(
                std::string_view(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)));
        });
    }
    static void error(void* user, xmlErrorPtr error) {
        if (!error || error->level == XML_ERR_WARNING) return;
        static_cast<XMLStreamReader*>(user)->m_parser->sawError = true;
        kit::Error reported{XMLParserErrorDomain, error->code,
                            kit::format("%s (line %d, column %d)", trimmedMessage(error->message).c_str(),
                                        error->line, error->int2)};
        guarded(user, [&](XMLStreamReader& self, XMLStreamReaderDelegate&) { self.reportError(reported); });
    }

    static xmlSAXHandler handler() {
        // Only these callbacks: no entity declarations are kept and no external subset or entity is
        // resolved, so the document cannot pull anything in from outside.
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startDocument = &startDocument;
        sax.endDocument = &endDocument;
        sax.startElementNs = &startElement;
        sax.endElementNs = &endElement;
        sax.characters = &characters;
        sax.ignorableWhitespace = &characters;
        sax.cdataBlock = &characters;
        sax.serror = &error;
        return sax;
    }
};

void XMLStreamReader::patchBlock(char* bytes, size_t length) {
    const void* zero = std::memchr(bytes, 0, length);
    size_t limit = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
    size_t at = std::string_view(bytes, limit).find(BrokenReference);
    if (at != std::string_view::npos) {
        std::memcpy(bytes + at, BrokenReferenceReplacement.data(), BrokenReferenceReplacement.size());
    }
}

std::shared_ptr<XMLStreamReader> XMLStreamReader::create(std::shared_ptr<kit::InputStream> stream) {
    return std::make_shared<XMLStreamReader>(std::move(stream));
}

XMLStreamReader::XMLStreamReader(std::shared_ptr<kit::InputStream> stream) : m_stream(std::move(stream)) {}

XMLStreamReader::~XMLStreamReader() = default;

void XMLStreamReader::setDelegate(kit::Weak<XMLStreamReaderDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
    m_delegateVersion.fetch_add(1, std::memory_order_release);
}

// Every parser event asks for the delegate: the running thread keeps the one it last found and looks again
// only when setDelegate has run since, which spares a lock per event.
XMLStreamReaderDelegate* XMLStreamReader::runningDelegate() {
    const uint64_t version = m_delegateVersion.load(std::memory_order_acquire);
    if (version != m_runningDelegateVersion) {
        m_runningDelegate = delegate();
        m_runningDelegateVersion = version;
    }
    return m_runningDelegate.get();
}

std::shared_ptr<XMLStreamReaderDelegate> XMLStreamReader::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::optional<kit::Error> XMLStreamReader::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool XMLStreamReader::run() {
    if (!m_stream || m_aborted) {
        return false;
    }
    initialiseLibxml();
    xmlSAXHandler sax = Sax::handler();
    m_parser = std::make_unique<ParserContext>();
    m_parser->context = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!m_parser->context) {
        recordError(kit::Error{XMLParserErrorDomain, XML_ERR_NO_MEMORY, "Cannot create the XML push parser"});
        return false;
    }
    xmlCtxtUseOptions(m_parser->context, XML_PARSE_NONET);

    kit::RunLoop& loop = kit::RunLoop::current();
    {
        std::lock_guard lock(m_mutex);
        m_runLoop = &loop;
    }
    m_stream->setDelegate(weak_from_this());
    m_stream->scheduleInRunLoop(loop);
    m_stream->open();
    while (!m_complete) {
        loop.runOnce(kit::Clock::now() + RunStepSeconds);
    }
    finishRun(loop);
    if (auto pending = std::exchange(m_pendingException, nullptr)) {
        std::rethrow_exception(pending);
    }
    return !error();
}

void XMLStreamReader::finishRun(kit::RunLoop& loop) {
    {
        std::lock_guard lock(m_mutex);
        m_runLoop = nullptr;
    }
    m_stream->removeFromRunLoop(loop);
    m_stream->setDelegate({});
    m_stream->close();
    m_parser.reset();
    m_runningDelegate.reset();
    m_runningDelegateVersion = NoVersion;
}

void XMLStreamReader::abort() {
    m_aborted = true;
    m_complete = true;
    std::lock_guard lock(m_mutex);
    if (m_runLoop) {
        m_runLoop->perform([] {});  // wakes the waiting run so that it sees the flag
    }
}

void XMLStreamReader::stream(kit::InputStream&, kit::StreamEvent event) {
    if (m_aborted || m_complete) {
        return;  // events already queued when the read ended
    }
    try {
        switch (event) {
            case kit::StreamEvent::HasBytesAvailable:
                bytesAvailable();
                break;
            case kit::StreamEvent::EndEncountered:
                endEncountered();
                break;
            case kit::StreamEvent::ErrorOccurred:
                streamFailed();
                break;
            default:
                break;
        }
    } catch (...) {
        // A delegate call outside the parser threw: the run ends and rethrows it.
        m_pendingException = std::current_exception();
        m_complete = true;
    }
}

void XMLStreamReader::bytesAvailable() {
    if (m_expectedLength == 0) {
        checkResponse();
    }
    if (m_aborted || m_complete) {
        return;
    }
    char block[BlockSize];
    int64_t count = m_stream->read(reinterpret_cast<uint8_t*>(block), BlockSize);
    if (count <= 0) {
        return;  // nothing now, or a failure whose error event follows
    }
    auto length = static_cast<size_t>(count);
    patchBlock(block, length);
    pushBlock(block, length, false);
    if (m_complete) {
        return;
    }
    m_bytesParsed += length;
    if (auto* delegate = runningDelegate()) {
        delegate->readerUpdateProgress(progress());
    }
}

void XMLStreamReader::endEncountered() {
    // A response with an empty body is checked here, so an error status is never taken for a document.
    if (!m_responseChecked) {
        checkResponse();
        if (m_complete) return;
    }
    // Always told, so that a document cut short reports its error and a complete one its end.
    pushBlock(nullptr, 0, true);
    m_complete = true;
    if (!m_pendingException) {
        kit::log(EndOfResponseLog);
    }
}

void XMLStreamReader::streamFailed() {
    auto failure = m_stream->streamError().value_or(kit::Error{StreamErrorDomain, -1, "The stream failed"});
    recordError(failure);
    reportError(failure);
    m_complete = true;
}

void XMLStreamReader::checkResponse() {
    m_responseChecked = true;
    // A stream without a length is asked again at every block: the keys are made once.
    static const std::string headerKey = kit::kCFStreamPropertyHTTPResponseHeader;
    static const std::string lengthKeys[] = {FTPResourceSizeProperty, UncompressedDataLengthProperty};
    auto header = m_stream->propertyForKey(headerKey).objectAs<kit::HttpResponse>();
    if (!header) {
        for (const std::string& key : lengthKeys) {
            if (auto length = m_stream->propertyForKey(key).asReal()) {
                m_expectedLength = static_cast<float>(*length);
                return;
            }
        }
        return;
    }
    if (header->statusCode() != HttpOK) {
        kit::logf("Feed response refused: %s", header->statusLine().c_str());
        reportError(std::nullopt);
        m_complete = true;
        return;
    }
    if (auto length = header->headerField(ContentLengthField)) {
        m_expectedLength = std::strtof(length->c_str(), nullptr);
    }
    if (auto date = header->headerField(DateField)) {
        Encryptor::setDateFromHTMLHeader(*date);
    }
}

void XMLStreamReader::pushBlock(const char* bytes, size_t length, bool final) {
    m_parser->sawError = false;
    int result = xmlParseChunk(m_parser->context, bytes, static_cast<int>(length), final ? 1 : 0);
    if (m_pendingException) {
        m_complete = true;
        return;
    }
    if (result != 0 && m_parser->sawError) {
        xmlErrorPtr last = xmlCtxtGetLastError(m_parser->context);
        std::string message = last ? trimmedMessage(last->message) : "unknown error";
        kit::logf("XML push parser failed with error %d: %s", result, message.c_str());
        recordError(kit::Error{XMLParserErrorDomain, result, message});
        m_complete = true;
    }
}

void XMLStreamReader::recordError(kit::Error error) {
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

void XMLStreamReader::reportError(const std::optional<kit::Error>& error) {
    if (auto* delegate = runningDelegate()) {
        delegate->readerErrorOccurred(error);
    }
}

float XMLStreamReader::progress() const {
    if (m_expectedLength <= 0) {
        return 0;
    }
    return std::min(1.0f, static_cast<float>(static_cast<double>(m_bytesParsed) / m_expectedLength));
}

}  // namespace tunavo
