// A point in time: seconds since 1970-01-01 00:00:00 UTC, as a double. now() reads the kit clock, so dates
// follow the manual clock in tests. Formatting and parsing live in system/DateFormatter.h.
#pragma once

#include <compare>

namespace kit {

struct Date {
    // Seconds between 1970 and the platform's reference date, 2001-01-01 00:00:00 UTC.
    static constexpr double ReferenceDateOffset = 978307200.0;

    double sinceEpoch = 0;

    static Date now();
    static Date fromReferenceDate(double seconds) { return Date{seconds + ReferenceDateOffset}; }
    double sinceReferenceDate() const { return sinceEpoch - ReferenceDateOffset; }
    Date adding(double seconds) const { return Date{sinceEpoch + seconds}; }
    double since(const Date& other) const { return sinceEpoch - other.sinceEpoch; }

    auto operator<=>(const Date&) const = default;
};

}  // namespace kit
