#include "app/Catalogue/Feed/ListsParser.h"

#include <algorithm>
#include <array>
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
    // White space and digits as the C locale has them (the only locale the program runs in), tested here
    // rather than through the library's calls: this runs for every number of the feed.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr int64_t Limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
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

// The value of each byte as a hexadecimal digit, -1 for a byte that is none.
constexpr std::array<int8_t, 256> HexDigits = [] {
    std::array<int8_t, 256> digits{};
    for (size_t byte = 0; byte < digits.size(); ++byte) {
        digits[byte] = byte >= '0' && byte <= '9'   ? static_cast<int8_t>(byte - '0')
                       : byte >= 'a' && byte <= 'f' ? static_cast<int8_t>(byte - 'a' + 10)
                       : byte >= 'A' && byte <= 'F' ? static_cast<int8_t>(byte - 'A' + 10)
                                                    : int8_t{-1};
    }
    return digits;
}();

int hexDigit(char c) {
    return HexDigits[static_cast<unsigned char>(c)];
}

// The bytes a value's decoding must look at: "+", "%", NUL and those above ASCII.
constexpr std::array<bool, 256> SpecialBytes = [] {
    std::array<bool, 256> special{};
    for (size_t byte = 0; byte < special.size(); ++byte) {
        special[byte] = byte == '+' || byte == '%' || byte == 0 || byte >= 0x80;
    }
    return special;
}();

// decodeURLString straight from the attribute's value, without a copy of it: "+" to space, then percent
// escapes; absent when they are malformed or decode to anything but UTF-8 (the strict check runs only when a
// byte is not ASCII), or to a NUL. Other control characters (a tab, a line break) are kept as they came.
std::optional<std::string> decodedText(const std::string* text) {
    if (!text) return std::nullopt;
    const char* const begin = text->data();
    const char* const end = begin + text->size();
    // Most values are plain printable ASCII, or begin so: that much is taken whole, in one copy.
    const char* plain = begin;
    while (plain != end && !SpecialBytes[static_cast<unsigned char>(*plain)]) ++plain;
    if (plain == end) return std::string(begin, end);

    // Decoding never lengthens the text: the result is written in place into a string of its size.
    bool valid = true;
    unsigned seen = 0;  // every decoded byte or-ed together: bit 7 tells of bytes above ASCII
    std::string decoded;
    decoded.resize_and_overwrite(text->size(), [&](char* out, size_t) {
        char* const first = out;
        out = std::copy(begin, plain, out);
        for (const char* at = plain; at != end; ++at) {
            auto byte = static_cast<unsigned char>(*at);
            if (SpecialBytes[byte]) {
                if (byte == '+') {
                    byte = ' ';
                } else if (byte == '%') {
                    const bool whole = end - at > 2;
                    const int high = whole ? hexDigit(at[1]) : -1;
                    const int low = whole ? hexDigit(at[2]) : -1;
                    if ((high | low) < 0) {
                        valid = false;
                        break;
                    }
                    byte = static_cast<unsigned char>(high * 16 + low);
                    at += 2;
                }
                // A NUL would enter the store and stop every archive of it: the archive's strings
                // cannot hold one.
                if (byte == 0) {
                    valid = false;
                    break;
                }
                seen |= byte;
            }
            *out++ = static_cast<char>(byte);
        }
        return static_cast<size_t>(out - first);
    });
    if (!valid || ((seen & 0x80) != 0 && !kit::isValidUtf8(decoded))) return std::nullopt;
    return decoded;
}

std::optional<std::string> copied(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The attributes a sound reads, found in one pass over the element's attributes.
struct SoundAttributes {
    const std::string* id = nullptr;
    const std::string* duration = nullptr;
    const std::string* title = nullptr;
    const std::string* info = nullptr;
    const std::string* category = nullptr;  // both the type and the translated info
    const std::string* url = nullptr;
    const std::string* affilateImage = nullptr;
    const std::string* affilateAuthorInfo = nullptr;
    const std::string* affilateTrackInfo = nullptr;
    const std::string* affilateRingtone = nullptr;

    explicit SoundAttributes(const XMLAttributes& attributes) {
        static_assert(std::string_view(MarkupValue::kInfoTranslete()) == MarkupValue::kCategory());
        // In any order: a name given twice is met twice, the last meeting holding, as in a lookup.
        attributes.forEachPair([this](const std::string& name, const std::string& value) {
            if (const std::string* SoundAttributes::*field = fieldNamed(name)) this->*field = &value;
        });
    }

    using Field = const std::string* SoundAttributes::*;
    struct NamedField {
        std::string_view name;
        Field field;
    };
    static constexpr NamedField Fields[] = {
        {MarkupValue::kId(), &SoundAttributes::id},
        {MarkupValue::kDuration(), &SoundAttributes::duration},
        {MarkupValue::kTitle(), &SoundAttributes::title},
        {MarkupValue::kInfo(), &SoundAttributes::info},
        {MarkupValue::kCategory(), &SoundAttributes::category},  // also the translated info
        {MarkupValue::kURL(), &SoundAttributes::url},
        {MarkupValue::kAffilateImageUrl(), &SoundAttributes::affilateImage},
        {MarkupValue::kAffilateAuthorInfoUrl(), &SoundAttributes::affilateAuthorInfo},
        {MarkupValue::kAffilateTrackInfoUrl(), &SoundAttributes::affilateTrackInfo},
        {MarkupValue::kAffilateRingtoneUrl(), &SoundAttributes::affilateRingtone},
    };

    // The field an attribute's name fills, or null. Most of a sound's names are one byte long: those are
    // looked up in a table by that byte, as this runs for every attribute of every sound.
    static Field fieldNamed(std::string_view name) {
        static constexpr std::array<Field, 256> OneByteNames = [] {
            std::array<Field, 256> table{};
            for (const NamedField& named : Fields) {
                if (named.name.size() == 1) table[static_cast<unsigned char>(named.name[0])] = named.field;
            }
            return table;
        }();
        if (name.size() == 1) return OneByteNames[static_cast<unsigned char>(name[0])];
        for (const NamedField& named : Fields) {
            if (name.size() == named.name.size() && name == named.name) return named.field;
        }
        return nullptr;
    }
};

void setAffiliateLinksFromFeed(Sound& sound, const SoundAttributes& attributes) {
    auto image = decodedText(attributes.affilateImage);
    if (!isFilled(image)) return;
    auto author = decodedText(attributes.affilateAuthorInfo);
    auto track = decodedText(attributes.affilateTrackInfo);
    auto ringtone = decodedText(attributes.affilateRingtone);
    if (!(isFilled(author) || isFilled(track) || isFilled(ringtone))) {
        return;
    }
    sound.setAffilateImageURL(std::move(image));
    sound.setAffilateAuthorInfoURL(std::move(author));
    sound.setAffilateSoundInfoURL(std::move(track));
    sound.setAffilateRingtoneURL(std::move(ringtone));
}

int32_t leadingIntegerOf(const std::string* text) {
    return leadingInteger(text ? std::string_view(*text) : std::string_view());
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
    return leadingIntegerOf(attributes.value(MarkupValue::kId()));
}

std::optional<int32_t> ListsParser::getDurationFromAttributes(const XMLAttributes& attributes) {
    return leadingIntegerOf(attributes.value(MarkupValue::kDuration()));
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
    static const XMLAttributes none;
    const SoundAttributes found(attributes ? *attributes : none);
    auto sound = Sound::create();
    sound->setTitle(decodedText(found.title));
    sound->setInfo(decodedText(found.info));
    sound->setInfoTranslate(decodedText(found.category));
    sound->setID(leadingIntegerOf(found.id));
    sound->setUrl(copied(found.url));
    sound->setType(copied(found.category));
    sound->setDuration(leadingIntegerOf(found.duration));
    setAffiliateLinksFromFeed(*sound, found);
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
