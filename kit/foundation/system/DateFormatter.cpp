/*
 * Converts between dates and text through an ICU formatter built lazily from three settings:
 * pattern, locale and time zone. Changing a setting discards the formatter, and the next
 * conversion has engine() build a new one. Conversions are const yet may fill that cache without a
 * lock, so one object must not be shared between threads at the same time.
 */
#include "kit/foundation/system/DateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"

namespace kit {

namespace {

// ICU counts dates in milliseconds since the epoch, Date in seconds: 1.5 becomes 1500.
constexpr double MillisecondsPerSecond = 1000.0;

std::unique_ptr<icu::TimeZone> makeTimeZone(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // ICU answers an unknown identifier with a special zone that behaves as GMT, not with null, so
    // comparing against it is how the mistake is noticed.
    if (*zone == icu::TimeZone::getUnknown()) {
        log("DateFormatter: unknown time zone \"" + identifier + "\"; using GMT");
    }
    return zone;
}

}  // namespace

struct DateFormatter::Engine {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

// The device's settings are copied here; later changes to the device do not reach an existing
// formatter.
DateFormatter::DateFormatter()
    : m_localeIdentifier(Device::current().localeIdentifier()), m_timeZone(Device::current().timeZone()) {}

DateFormatter::DateFormatter(std::string dateFormat) : DateFormatter() {
    m_dateFormat = std::move(dateFormat);
}

// Defined here because destroying or moving the unique_ptr needs the complete Engine, which the
// header only declares.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setDateFormat(std::string dateFormat) {
    m_dateFormat = std::move(dateFormat);
    m_engine.reset();
}

void DateFormatter::setLocaleIdentifier(std::string identifier) {
    m_localeIdentifier = std::move(identifier);
    m_engine.reset();
}

void DateFormatter::setTimeZone(std::string identifier) {
    m_timeZone = std::move(identifier);
    m_engine.reset();
}

// Gives null when ICU rejects the settings. Nothing is cached then, so each further conversion
// tries and logs again until a setting is corrected.
DateFormatter::Engine* DateFormatter::engine() const {
    if (m_engine) {
        return m_engine.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(m_dateFormat),
                                                          icu::Locale(m_localeIdentifier.c_str()), status);
    if (U_FAILURE(status)) {
        log("DateFormatter: cannot use the pattern \"" + m_dateFormat + "\" in the locale " +
            m_localeIdentifier + ": " + u_errorName(status));
        return nullptr;
    }
    // ICU takes ownership of the zone, hence release().
    format->adoptTimeZone(makeTimeZone(m_timeZone).release());
    // Makes parsing refuse impossible fields, such as 32 January, instead of rolling them over to
    // 1 February.
    format->setLenient(false);
    m_engine = std::make_unique<Engine>(Engine{std::move(format)});
    return m_engine.get();
}

std::string DateFormatter::stringFromDate(Date date) const {
    Engine* active = engine();
    if (!active) {
        return {};
    }
    icu::UnicodeString text;
    active->format->format(date.sinceEpoch * MillisecondsPerSecond, text);
    std::string utf8;
    return text.toUTF8String(utf8);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    Engine* active = engine();
    if (!active) {
        return std::nullopt;
    }
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate parsed = active->format->parse(input, position);
    // The index and length both count UTF-16 units. With "yyyy-MM-dd", "2020-01-02x" stops at 10
    // of 11 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return Date{parsed / MillisecondsPerSecond};
}

}  // namespace kit
