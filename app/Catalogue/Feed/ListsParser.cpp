#include "app/Catalogue/Feed/ListsParser.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

#include "app/Catalogue/Feed/MarkupTag.h"
#include "app/Catalogue/Feed/MarkupValue.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Url.h"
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
    auto found = attributes.find(name);
    return found == attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
}

bool isFilled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

void setAffiliateLinks(Sound& sound, const XMLAttributes& attributes) {
    auto image = ListsParser::decodeURLString(attribute(attributes, MarkupValue::kAffilateImageUrl()));
    auto author = ListsParser::decodeURLString(attribute(attributes, MarkupValue::kAffilateAuthorInfoUrl()));
    auto track = ListsParser::decodeURLString(attribute(attributes, MarkupValue::kAffilateTrackInfoUrl()));
    auto ringtone = ListsParser::decodeURLString(attribute(attributes, MarkupValue::kAffilateRingtoneUrl()));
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

void ListsParser::updateProgress(XMLStreamParser& parser, float progress) {
    if (!isCurrent(parser)) return;
    if (auto delegate = lockedDelegate()) {
        kit::MainQueue::sync([&delegate, progress] { delegate->updateProgress(progress); });
    }
}

std::optional<int32_t> ListsParser::getIDFromAttributes(const XMLAttributes& attributes) {
    return leadingInteger(attribute(attributes, MarkupValue::kId()).value_or(""));
}

std::optional<int32_t> ListsParser::getDurationFromAttributes(const XMLAttributes& attributes) {
    return leadingInteger(attribute(attributes, MarkupValue::kDuration()).value_or(""));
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
    if (!text) return std::nullopt;
    std::string spaced = *text;
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    // A decoded control character (a NUL above all) would enter the store and stop every archive of it.
    return kit::removingPercentEncodingToText(spaced);
}

std::shared_ptr<Sound> ListsParser::createSoundWithAttributes(
    const std::optional<XMLAttributes>& attributes) {
    const XMLAttributes none;
    const XMLAttributes& map = attributes ? *attributes : none;
    auto sound = Sound::create();
    sound->setTitle(decodeURLString(attribute(map, MarkupValue::kTitle())));
    sound->setInfo(decodeURLString(attribute(map, MarkupValue::kInfo())));
    sound->setInfoTranslate(decodeURLString(attribute(map, MarkupValue::kInfoTranslete())));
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
