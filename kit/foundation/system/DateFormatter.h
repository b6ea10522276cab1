// Formats dates as text and reads them back with a pattern in the platform's date-pattern syntax
// ("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'"), a locale and a time zone, through ICU. A new formatter takes the
// device's locale and time zone. One formatter is used by one thread at a time; make one per thread (or
// per call) when several threads format.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/data/Date.h"

namespace kit {

// The preferred form of dates in HTTP headers ("Sun, 06 Nov 1994 08:49:37 GMT").
inline constexpr const char* HttpDateFormat = "EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'";
// A locale whose formats never change with the user's settings.
inline constexpr const char* PosixLocaleIdentifier = "en_US_POSIX";

class DateFormatter {
public:
    DateFormatter();
    explicit DateFormatter(std::string dateFormat);
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    const std::string& dateFormat() const { return m_dateFormat; }
    void setDateFormat(std::string dateFormat);
    const std::string& localeIdentifier() const { return m_localeIdentifier; }
    void setLocaleIdentifier(std::string identifier);  // "en_US", "en_US_POSIX", ...
    const std::string& timeZone() const { return m_timeZone; }
    void setTimeZone(std::string identifier);  // "GMT", "UTC", "Europe/Berlin", ...

    std::string stringFromDate(Date date) const;
    // Absent unless the whole text matches the pattern (no leniency: a wrong field or trailing text fails).
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    struct Engine;
    Engine* engine() const;  // made on first use after a change of the settings

    std::string m_dateFormat;
    std::string m_localeIdentifier;
    std::string m_timeZone;
    mutable std::unique_ptr<Engine> m_engine;
};

}  // namespace kit
