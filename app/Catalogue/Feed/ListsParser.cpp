#include "app/Catalogue/Feed/ListsParser.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

#include "app/Catalogue/Feed/MarkupTag.h"
#include "app/Catalogue/Feed/MarkupValue.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(ListsParser, "ListsParser")

namespace {

constexpr const char* RootNotReceivedText = "Failed to parse root tag, received document invalid";
constexpr const char* UnknownErrorText = "Unkown parser error";
constexpr const char* MissingTypeAttributesLog = "Parser error:Missing attributes of type; Type skipped..";
constexpr const char* MissingTreeAttributesLog = "Parser error:Missing attributes of tree; Tree skipped..";
constexpr const char* NoStreamCreatorLog = "Feed read without a stream creator: nothing to read";

// The leading integer of the text: white space skipped, an optional sign, the digits up to the first other
// character; no digits give 0, and values beyond 32 bits stop at the nearest limit.
int32_t leadingInteger(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr int64_t Limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = std::min(value * 10 + (text[at] - '0'), Limit);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::optional<std::string> attribute(const XMLAttributes& attributes, const char* name) {
    const std::string* found = attributes.value(name);
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

bool isFilled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// decodeURLString straight from the attribute's value, without a copy of it: "+" to space, then percent
// escapes; absent when they are malformed or decode to a control character or to anything but UTF-8 (the
// strict check runs only when a byte is not ASCII).
std::optional<std::string> decodedText(const std::string* text) {
    if (!text) return std::nullopt;
    std::string decoded;
    decoded.reserve(text->size());
    bool ascii = true;
    for (size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            const int high = i + 2 < text->size() ? hexDigit((*text)[i + 1]) : -1;
            const int low = i + 2 < text->size() ? hexDigit((*text)[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        const auto byte = static_cast<unsigned char>(c);
        // A decoded control character (a NUL above all) would enter the store and stop every archive of it.
        if (byte < 0x20) return std::nullopt;
        ascii = ascii && byte < 0x80;
        decoded += c;
    }
    if (!ascii && !kit::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

void setAffiliateLinks(Sound& sound, const XMLAttributes& attributes) {
    auto image = decodedText(attributes.value(MarkupValue::kAffilateImageUrl()));
    auto author = decodedText(attributes.value(MarkupValue::kAffilateAuthorInfoUrl()));
    auto track = decodedText(attributes.value(MarkupValue::kAffilateTrackInfoUrl()));
    auto ringtone = decodedText(attributes.value(MarkupValue::kAffilateRingtoneUrl()));
    if (!isFilled(image) || !(isFilled(author) || isFilled(track) || isFilled(ringtone))) {
        return;
    }
    sound.setAffilateImageURL(std::move(image));
    sound.setAffilateAuthorInfoURL(std::move(author));
    sound.setAffilateSoundInfoURL(std::move(track));
    sound.setAffilateRingtoneURL(std::move(ringtone));
}

}  // namespace

ListsParser::~ListsParser() {
    wipeOutParser();
}

std::shared_ptr<ListsParser> ListsParser::self() {
    return std::static_pointer_cast<ListsParser>(shared_from_this());
}

void ListsParser::parse() {
    abortParsing();
    auto parser = XMLStreamParser::create();
    parser->setDelegate(self());
    assignParserEvents(*parser);
    m_isRootReceived = false;
    m_progressUnheard = false;
    {
        std::lock_guard lock(m_mutex);
        m_parser = parser;
    }
    parser->startParsing();
}

void ListsParser::abortParsing() {
    auto current = parser();
    if (current && current->isParsing()) {
        current->setDelegate({});
        current->abort();
    }
}

bool ListsParser::isParsing() const {
    auto current = parser();
    return current && current->isParsing();
}

void ListsParser::wipeOutParser() {
    std::shared_ptr<XMLStreamParser> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::move(m_parser);
    }
    if (dropped) dropped->setDelegate({});
}

void ListsParser::wipeOutParser(const XMLStreamParser& parser) {
    std::shared_ptr<XMLStreamParser> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_parser.get() != &parser) return;
        dropped = std::move(m_parser);
    }
    dropped->setDelegate({});
}

bool ListsParser::isCurrent(const XMLStreamParser& parser) const {
    std::lock_guard lock(m_mutex);
    return m_parser.get() == &parser;
}

void ListsParser::assignParserEvents(XMLStreamParser& parser) {
    parser.addCallback(soundTagCallback(), MarkupTag::kSound());
    parser.addCallback(typeTagCallback(), MarkupTag::kType());
    parser.addCallback(categoryTagCallback(), MarkupTag::kCategory());
    parser.addCallback(rootTagCallback(), MarkupTag::kRoot());
}

kit::Error ListsParser::createUnknownParserError() {
    return kit::Error{TNVListsParserErrorDomain, UnknownError, UnknownErrorText};
}

void ListsParser::spamDelegateError(int64_t code) {
    kit::Error error = code == RootNotReceived
                           ? kit::Error{TNVListsParserErrorDomain, RootNotReceived, RootNotReceivedText}
                           : createUnknownParserError();
    if (auto delegate = lockedDelegate()) {
        delegate->parseError(error);
    }
}

std::shared_ptr<kit::InputStream> ListsParser::getStream(XMLStreamParser&) {
    auto creator = streamCreator();
    if (!creator) {
        kit::log(NoStreamCreatorLog);
        return nullptr;
    }
    return creator();
}

void ListsParser::parseError(XMLStreamParser& parser, const std::optional<kit::Error>& error) {
    if (!isCurrent(parser)) return;
    if (auto delegate = lockedDelegate()) {
        delegate->parseError(error.value_or(createUnknownParserError()));
    }
    wipeOutParser(parser);
}

void ListsParser::startParsingDocument(XMLStreamParser& parser) {
    if (!isCurrent(parser)) return;
    if (auto delegate = lockedDelegate()) {
        delegate->startParsingDocument();
    }
}

void ListsParser::endParsingDocument(XMLStreamParser& parser) {
    if (!isCurrent(parser)) return;
    if (!m_isRootReceived) {
        spamDelegateError(RootNotReceived);
    }
    wipeOutParser(parser);
}

// Every block of the read reports here, so a delegate that does not listen costs one hand-over per read:
// its first empty answer stops the hops until the next read or the next delegate.
void ListsParser::updateProgress(XMLStreamParser& parser, float progress) {
    if (m_progressUnheard.load(std::memory_order_relaxed)) return;
    if (!isCurrent(parser)) return;
    if (auto delegate = lockedDelegate()) {
        std::optional<std::monostate> heard;
        kit::MainQueue::sync([&delegate, &heard, progress] { heard = delegate->updateProgress(progress); });
        if (!heard) m_progressUnheard = true;
    }
}

std::optional<int32_t> ListsParser::getIDFromAttributes(const XMLAttributes& attributes) {
    const std::string* text = attributes.value(MarkupValue::kId());
    return leadingInteger(text ? std::string_view(*text) : std::string_view());
}

std::optional<int32_t> ListsParser::getDurationFromAttributes(const XMLAttributes& attributes) {
    const std::string* text = attributes.value(MarkupValue::kDuration());
    return leadingInteger(text ? std::string_view(*text) : std::string_view());
}

SoundIDList ListsParser::parseValue(const std::string& value) {
    SoundIDList ids;
    std::string_view rest = value;
    const std::string_view separator = MarkupValue::kValueSeparator();
    for (size_t at = rest.find(separator); at != std::string_view::npos; at = rest.find(separator)) {
        ids.push_back(leadingInteger(rest.substr(0, at)));
        rest.remove_prefix(at + separator.size());
    }
    ids.push_back(leadingInteger(rest));
    return ids;
}

std::optional<std::string> ListsParser::decodeURLString(const std::optional<std::string>& text) {
    return decodedText(text ? &*text : nullptr);
}

std::shared_ptr<Sound> ListsParser::createSoundWithAttributes(
    const std::optional<XMLAttributes>& attributes) {
    const XMLAttributes none;
    const XMLAttributes& map = attributes ? *attributes : none;
    auto sound = Sound::create();
    sound->setTitle(decodedText(map.value(MarkupValue::kTitle())));
    sound->setInfo(decodedText(map.value(MarkupValue::kInfo())));
    sound->setInfoTranslate(decodedText(map.value(MarkupValue::kInfoTranslete())));
    sound->setID(getIDFromAttributes(map));
    sound->setUrl(attribute(map, MarkupValue::kURL()));
    sound->setType(attribute(map, MarkupValue::kCategory()));
    sound->setDuration(getDurationFromAttributes(map));
    setAffiliateLinks(*sound, map);
    return sound;
}

std::shared_ptr<Collection> ListsParser::createCollectionWithAttributes(const XMLAttributes& attributes) {
    auto collection = Collection::create();
    collection->setTitle(attribute(attributes, MarkupValue::kTitle()));
    if (auto value = attribute(attributes, MarkupValue::kValue())) {
        collection->setSoundsID(parseValue(*value));
    }
    collection->setTitleTranslate(attribute(attributes, MarkupValue::kTitleTranslate()));
    return collection;
}

XMLStreamParser::Callback ListsParser::soundTagCallback() {
    return
        [self = self()](const std::optional<XMLAttributes>& attributes, const std::optional<std::string>&) {
            auto sound = createSoundWithAttributes(attributes);
            if (auto base = self->base()) base->addSound(sound);
        };
}

XMLStreamParser::Callback ListsParser::collectionCallback(const char* tag, const char* missingAttributesLog) {
    return [self = self(), tag, missingAttributesLog](const std::optional<XMLAttributes>& attributes,
                                                      const std::optional<std::string>&) {
        if (!attributes) {
            kit::log(missingAttributesLog);
            return;
        }
        auto collection = createCollectionWithAttributes(*attributes);
        collection->setTag(std::string(tag));
        if (auto base = self->base()) base->addCollection(collection);
    };
}

XMLStreamParser::Callback ListsParser::typeTagCallback() {
    return collectionCallback(MarkupTag::kType(), MissingTypeAttributesLog);
}

XMLStreamParser::Callback ListsParser::categoryTagCallback() {
    return collectionCallback(MarkupTag::kCategory(), MissingTreeAttributesLog);
}

XMLStreamParser::Callback ListsParser::rootTagCallback() {
    return [self = self()](const std::optional<XMLAttributes>&, const std::optional<std::string>&) {
        if (auto delegate = self->lockedDelegate()) delegate->endParsingDocument();
        self->m_isRootReceived = true;
    };
}

ListsParser::StreamCreator ListsParser::streamCreator() const {
    std::lock_guard lock(m_mutex);
    return m_streamCreator;
}

void ListsParser::setStreamCreator(StreamCreator creator) {
    std::lock_guard lock(m_mutex);
    m_streamCreator = std::move(creator);
}

kit::Weak<ListsParserDelegate> ListsParser::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void ListsParser::setDelegate(kit::Weak<ListsParserDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
    m_progressUnheard = false;
}

std::shared_ptr<ListsParserDelegate> ListsParser::lockedDelegate() const {
    return delegate().lock();
}

std::shared_ptr<XMLStreamParser> ListsParser::parser() const {
    std::lock_guard lock(m_mutex);
    return m_parser;
}

std::shared_ptr<ListsBase> ListsParser::base() const {
    std::lock_guard lock(m_mutex);
    return m_base;
}

void ListsParser::setBase(std::shared_ptr<ListsBase> base) {
    std::lock_guard lock(m_mutex);
    m_base = std::move(base);
}

}  // namespace tunavo
