// Dates as the vault database stores them and as the screens show them.
//
// Forms:
//   database form  "yyyy-MM-dd HH:mm:ss xx"    ISO 8601 calendar, locale en_US_POSIX  2019-03-01 14:05:09 +0100
//   short form     "MMM dd, yyyy h:mm a"        ISO 8601 calendar, locale en_US_POSIX  Mar 01, 2019 2:05 PM
//   date at time   "MMM dd, yyyy 'at' h:mm a"   the locale's calendar and names        Mar 01, 2019 at 2:05 PM
// Texts are written in the device's current time zone, read again on every call (TZ, else /etc/localtime), so a change
// of zone shows at once. The database form takes its offset from the system's zone data (the C library's reading of TZ
// and /etc/localtime) for the years 1700 to 9999 at whole-minute offsets; the other forms, and the database form of the
// rest, from ICU's. The AM/PM markers are always "AM" and "PM". Every operation is safe to call from any thread: each
// thread keeps formatters of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// A point in time with sub-second precision, seconds since 1970 in floating point (the same type as the keyed
// archive's dates). system_clock::now() converts to it.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

class HEARTHCORE_EXPORT DateHelpers {
public:
    DateHelpers() = delete;

    // The instant a database-form text names (its offset field says from which zone). Nothing when the whole
    // text does not have exactly the pattern's shape: the offset is a sign and four digits (+0100); "+01:00",
    // "Z" and white space anywhere else are refused.
    static std::optional<Date> dateFromString(std::string_view text);

    // The database form of the date in the device's current time zone (fractions of a second dropped);
    // nothing for nothing, and nothing for a date that is not finite or lies outside the years 1 to 9999.
    static std::optional<std::string> stringFromDate(std::optional<Date> date);

    // The short form in the device's current time zone; month names are English whatever the user's language.
    static std::string stringMMMddyyyy(Date date);

    // Whole days from `lastDate` to `now` in the Gregorian calendar of the device's time zone: positive for a
    // date in the past, negative for one in the future.
    static long daysSince(Date lastDate, Date now = Date(std::chrono::system_clock::now()));
};

// The date-at-time form in the device's time zone, with the month names and calendar of `localeId` (an ICU
// or POSIX locale name such as "fr_FR"), or of the user's locale when it is empty.
HEARTHCORE_EXPORT std::string formatAsDateAtTime(Date date, std::string_view localeId = {});

inline bool before(Date date, Date other) {
    return date < other;
}
inline bool after(Date date, Date other) {
    return date > other;
}
inline bool equal(Date date, Date other) {
    return date == other;
}

}  // namespace hearthcore
