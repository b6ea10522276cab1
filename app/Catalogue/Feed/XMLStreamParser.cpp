#include "app/Catalogue/Feed/XMLStreamParser.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(XMLStreamParser, "XMLStreamParser")

namespace {

constexpr const char* ParserErrorLog = "Parser error occured %s";
constexpr const char* WhiteSpace = " \t\n\r\v\f";

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(WhiteSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(WhiteSpace) - first + 1);
}

// The exception's name: a named exception's own, otherwise its type.
std::string exceptionName(const std::exception& exception) {
    if (auto* named = dynamic_cast<const kit::Exception*>(&exception)) {
        return named->name();
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(exception).name();
    std::free(demangled);
    return name;
}

}  // namespace

XMLStreamParser::~XMLStreamParser() {
    if (m_xmlParser) {
        m_xmlParser->setDelegate({});
    }
}

void XMLStreamParser::addCallback(Callback callback, const std::optional<std::string>& tag) {
    if (!callback || !tag) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_callbacksForTag[*tag].push_back(std::move(callback));
}

kit::Weak<XMLStreamParserProtocol> XMLStreamParser::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void XMLStreamParser::setDelegate(kit::Weak<XMLStreamParserProtocol> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<XMLStreamParserProtocol> XMLStreamParser::lockedDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<kit::InputStream> XMLStreamParser::stream() const {
    std::lock_guard lock(m_mutex);
    return m_stream;
}

std::shared_ptr<XMLStreamReader> XMLStreamParser::xmlParser() const {
    std::lock_guard lock(m_mutex);
    return m_xmlParser;
}

void XMLStreamParser::startParsing() {
    m_isParsing = true;
    std::shared_ptr<kit::InputStream> stream;
    if (auto delegate = lockedDelegate()) {
        stream = delegate->getStream(*this);
    }
    auto reader = XMLStreamReader::create(stream);
    reader->setDelegate(std::static_pointer_cast<XMLStreamParser>(shared_from_this()));
    {
        std::lock_guard lock(m_mutex);
        m_stream = std::move(stream);
        m_xmlParser = reader;
    }
    if (m_aborted) {
        reader->abort();
    }
    auto self = std::static_pointer_cast<XMLStreamParser>(shared_from_this());
    kit::GlobalQueue::async(kit::QueuePriority::Default, [self] { self->runRead(); });
}

void XMLStreamParser::runRead() {
    struct EndOfRead {
        XMLStreamParser& parser;
        ~EndOfRead() { parser.endRead(); }
    } endOfRead{*this};
    {
        // The worker's own copy, looked up at every element's end without a lock or a copy.
        std::lock_guard lock(m_mutex);
        m_readCallbacks = m_callbacksForTag;
        m_endedTagKnown = false;
    }
    try {
        if (!xmlParser()->run()) {
            if (auto delegate = lockedDelegate()) {
                delegate->parseError(*this, std::nullopt);
            }
        }
    } catch (const std::exception& exception) {
        kit::logf("Feed read ended by exception %s: %s", exceptionName(exception).c_str(), exception.what());
    }
}

// The callbacks hold their clients (the feed reader holds this parser in turn): dropping them when the
// read ends breaks that cycle.
void XMLStreamParser::endRead() {
    {
        std::map<std::string, std::vector<Callback>, std::less<>> callbacks;
        {
            std::lock_guard lock(m_mutex);
            callbacks.swap(m_callbacksForTag);
        }
        m_readCallbacks.clear();
        m_endedTagKnown = false;
        m_endedCallbacks = nullptr;
    }  // let go of before the read counts as over, so a client that sees it over finds itself released
    m_openElements.clear();
    m_openCount = 0;
    m_tagValue.reset();
    m_isParsing = false;
}

void XMLStreamParser::abort() {
    m_aborted = true;
    if (auto reader = xmlParser()) {
        reader->abort();
    }
}

void XMLStreamParser::readerDidStartDocument() {
    if (auto delegate = lockedDelegate()) {
        delegate->startParsingDocument(*this);
    }
}

void XMLStreamParser::readerDidEndDocument() {
    if (auto delegate = lockedDelegate()) {
        delegate->endParsingDocument(*this);
    }
}

void XMLStreamParser::readerDidStartElement(std::string_view name, XMLAttributes& attributes) {
    m_tagValue.reset();
    if (m_openCount == m_openElements.size()) m_openElements.emplace_back();
    OpenElement& open = m_openElements[m_openCount++];
    open.name.assign(name);
    open.attributes->swap(attributes);
}

void XMLStreamParser::readerFoundCharacters(std::string_view text) {
    if (!m_tagValue) {
        m_tagValue.emplace();
    }
    m_tagValue->append(text);
}

void XMLStreamParser::readerDidEndElement(std::string_view name) {
    // The latest open element of that name (the last one open, in a well-formed document) is taken off
    // before the callbacks run, also when one throws, so an enclosing element keeps its own entry. Its
    // storage stays where it is until the next element starts, which is after the callbacks.
    static const std::optional<XMLAttributes> none;
    const std::optional<XMLAttributes>* attributes = &none;
    for (size_t at = m_openCount; at-- > 0;) {
        if (m_openElements[at].name != name) continue;
        // Out of order only in a malformed document: the entry moves to the top, the others keep theirs.
        std::rotate(m_openElements.begin() + static_cast<std::ptrdiff_t>(at),
                    m_openElements.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                    m_openElements.begin() + static_cast<std::ptrdiff_t>(m_openCount));
        const OpenElement& closed = m_openElements[--m_openCount];
        if (!closed.attributes->empty()) attributes = &closed.attributes;
        break;
    }
    // Elements of one name mostly end one after another (a feed's sounds): the last name's callbacks are
    // kept and the map is looked up only when the name changes.
    if (!m_endedTagKnown || m_endedTag != name) {
        auto found = m_readCallbacks.find(name);
        m_endedCallbacks = found != m_readCallbacks.end() ? &found->second : nullptr;
        m_endedTag.assign(name);
        m_endedTagKnown = true;
    }
    if (!m_endedCallbacks) return;
    const std::vector<Callback>& callbacks = *m_endedCallbacks;
    try {
        std::optional<std::string> text;
        if (m_tagValue) text = trimmed(*m_tagValue);
        for (const auto& callback : callbacks) {
            if (m_aborted) return;
            callback(*attributes, text);
        }
    } catch (...) {
        // A failing callback costs only the rest of this element's callbacks; the read goes on.
    }
}

void XMLStreamParser::readerErrorOccurred(const std::optional<kit::Error>& error) {
    std::shared_ptr<XMLStreamReader> reader = xmlParser();
    reader->setDelegate({});
    kit::logf(ParserErrorLog, error ? error->description.c_str() : "(null)");
    if (auto delegate = lockedDelegate()) {
        delegate->parseError(*this, error);
    }
    reader->abort();
}

void XMLStreamParser::readerUpdateProgress(float progress) {
    if (auto delegate = lockedDelegate()) {
        delegate->updateProgress(*this, progress);
    }
}

}  // namespace tunavo
