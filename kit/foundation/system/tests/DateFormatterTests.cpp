/*
 * Checks both directions between date text and seconds since the epoch. Two tests run tables of
 * cases through a loop, and the helper gives those formatters an explicit locale and zone, so
 * their results do not lean on the shared Device. The last test leaves both unset to see what
 * comes from Device::current(), so it sets the device before building its formatter and resets it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "kit/foundation/system/DateFormatter.h"
#include "kit/foundation/system/Device.h"

namespace {

using kit::DateFormatter;
using std::nullopt;
using std::optional;

// With zzz the zone is read from the text and decides the instant: 09:49:37 GMT+01:00 and 08:49:37
// UTC both give 784111777. A case using kit::HttpDateFormat has no such freedom.
constexpr const char* ZonedHttpDateFormat = "EEE, dd MMM yyyy HH:mm:ss zzz";
constexpr double November6th1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

DateFormatter formatter(const char* pattern, const char* locale, const char* zone) {
    DateFormatter made(pattern);
    made.setLocaleIdentifier(locale);
    made.setTimeZone(zone);
    return made;
}

TEST(DateFormatter, ReadsHttpDatesAndRefusesWhatDoesNotMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        // An empty date means the text has to be refused, not read as some nearby date: 32 Nov
        // must not roll over into December, nor hour 25 into the next day.
        optional<double> date;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kit::HttpDateFormat, November6th1994},
        {"Sun, 06 Nov 1994 08:49:37 GMT", ZonedHttpDateFormat, November6th1994},
        {"Sun, 06 Nov 1994 08:49:37 UTC", ZonedHttpDateFormat, November6th1994},
        {"Sun, 06 Nov 1994 08:49:37 +0000", ZonedHttpDateFormat, November6th1994},
        {"Sun, 06 Nov 1994 09:49:37 GMT+01:00", ZonedHttpDateFormat, November6th1994},
        {"Sun, 06 Nov 1994 08:49:37 +0000", "EEE, dd MMM yyyy HH:mm:ss Z", November6th1994},
        {"Sun, 06 Nov 1994 10:49:37 +0200", "EEE, dd MMM yyyy HH:mm:ss Z", November6th1994},
        {"Thu, 29 Feb 2024 23:59:59 GMT", kit::HttpDateFormat, 1709251199},
        {"Sun, 06 Nov 1994 08:49:37 UTC", kit::HttpDateFormat, nullopt},  // the pattern wants the letters GMT
        {"Sunday, 06-Nov-94 08:49:37 GMT", kit::HttpDateFormat, nullopt},
        {"Sun Nov  6 08:49:37 1994", kit::HttpDateFormat, nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", kit::HttpDateFormat, nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", kit::HttpDateFormat, nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", kit::HttpDateFormat, nullopt},
        {"", kit::HttpDateFormat, nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.pattern);
        auto parsed = formatter(c.pattern, "en_US", "GMT").dateFromString(c.text);
        // A mismatch ends the test here, so below this line both optionals are filled or both are
        // empty, and *c.date is read only when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.date.has_value());
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->sinceEpoch, *c.date);
        }
    }
}

TEST(DateFormatter, WritesInTheGivenLocaleAndTimeZone) {
    struct Case {
        double date;
        const char* pattern;
        const char* locale;
        const char* zone;
        const char* text;
    };
    // 1700000000 is 22:13:20 UTC on 14 November 2023; Los Angeles is eight hours behind then,
    // which gives 14:13. The German row shows that day and month names follow the locale.
    const Case cases[] = {
        {November6th1994, kit::HttpDateFormat, "en_US", "GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {November6th1994, kit::HttpDateFormat, kit::PosixLocaleIdentifier, "GMT",
         "Sun, 06 Nov 1994 08:49:37 GMT"},
        // The literal GMT stays even when the clock is read in another zone.
        {November6th1994, kit::HttpDateFormat, "en_US", "Asia/Tokyo", "Sun, 06 Nov 1994 17:49:37 GMT"},
        {1700000000, "yyyy-MM-dd", "en_US", "UTC", "2023-11-14"},
        {1700000000, "yyyy-MM-dd HH:mm", "en_US", "America/Los_Angeles", "2023-11-14 14:13"},
        {November6th1994, "EEEE d MMMM", "de_DE", "GMT", "Sonntag 6 November"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DateFormatter made = formatter(c.pattern, c.locale, c.zone);
        EXPECT_EQ(made.stringFromDate(kit::Date{c.date}), c.text);
    }
}

TEST(DateFormatter, TakesTheDeviceLocaleAndTimeZoneByDefault) {
    kit::Device::current().setTimeZone("Europe/Berlin");
    // The expected fr_FR takes its language from this list and its region from the call below.
    kit::Device::current().setPreferredLanguages({"fr-FR"});
    kit::Device::current().setRegionCode("FR");
    DateFormatter made("yyyy-MM-dd HH:mm MMMM");
    EXPECT_EQ(made.localeIdentifier(), "fr_FR");
    EXPECT_EQ(made.timeZone(), "Europe/Berlin");
    // 23:30 UTC on 31 December is already the new year in Berlin.
    EXPECT_EQ(made.stringFromDate(kit::Date{1704065400}), "2024-01-01 00:30 janvier");
    // If parsing fails, value_or supplies a default date, so the comparison fails instead of an
    // empty optional being read.
    EXPECT_EQ(made.dateFromString("2024-01-01 00:30 janvier").value_or(kit::Date{}).sinceEpoch, 1704065400);
    kit::Device::current().reset();
}

}  // namespace
