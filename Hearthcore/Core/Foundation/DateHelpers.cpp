#include "Hearthcore/Core/Foundation/DateHelpers.h"

#include <time.h>
#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace hearthcore {
namespace {

constexpr const char *kDatabasePattern = "yyyy-MM-dd HH:mm:ss xx";
constexpr const char *kShortPattern = "MMM dd, yyyy h:mm a";
constexpr const char *kDateAtTimePattern = "MMM dd, yyyy 'at' h:mm a";
constexpr const char *kFixedLocale = "en_US_POSIX@calendar=iso8601";

UDate toUDate(Date date) {
    return date.time_since_epoch().count() * 1000.0;
}

std::optional<Date> fromUDate(UDate udate) {
    if (!std::isfinite(udate)) return std::nullopt;
    return Date(std::chrono::duration<double>(udate / 1000.0));
}

icu::UnicodeString unicode(std::string_view text) {
    const auto length = text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(text.size());
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
}

std::string utf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The host's zone is read again on every lookup (ICU's and the system's alike), and both lookups go through
// process-wide state: ICU's shares a buffer, the system's (tzset) the C library's zone. One lock serves both.
std::mutex &zoneLookupLock() {
    static std::mutex lock;
    return lock;
}

// The device's current time zone as ICU knows it. ICU's own default zone is set up first so that ICU never runs
// the lookup itself while we do.
std::unique_ptr<icu::TimeZone> currentTimeZone() {
    static std::once_flag icuDefault;
    std::call_once(icuDefault, [] { delete icu::TimeZone::createDefault(); });
    std::lock_guard lock(zoneLookupLock());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
    return zone;
}

// The offset from UTC in seconds of the device's current time zone at the whole second `seconds`, from the
// system's zone data: tzset() reads TZ again on every call and, where TZ is not set, looks at /etc/localtime
// again (it reads the file anew once it is another file or has changed), so that a change of either shows at
// once, as with ICU's lookup. Nothing when the system cannot convert the instant.
std::optional<long> systemOffset(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    std::lock_guard lock(zoneLookupLock());
    ::tzset();
    if (::localtime_r(&time, &local) == nullptr) return std::nullopt;
    return local.tm_gmtoff;
}

void setAmPmSymbols(icu::SimpleDateFormat &format) {
    auto symbols = std::make_unique<icu::DateFormatSymbols>(*format.getDateFormatSymbols());
    const icu::UnicodeString markers[2] = {icu::UnicodeString("AM", -1, US_INV), icu::UnicodeString("PM", -1, US_INV)};
    symbols->setAmPmStrings(markers, 2);
    format.adoptDateFormatSymbols(symbols.release());
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const char *pattern, const icu::Locale &locale, bool amPm) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
    if (U_FAILURE(status)) return nullptr;
    if (amPm) setAmPmSymbols(*format);
    // The whole text must match the pattern exactly.
    format->setLenient(false);
    for (auto attribute : {UDAT_PARSE_ALLOW_WHITESPACE, UDAT_PARSE_ALLOW_NUMERIC, UDAT_PARSE_PARTIAL_LITERAL_MATCH,
                           UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH}) {
        format->setBooleanAttribute(attribute, false, status);
    }
    if (U_FAILURE(status)) return nullptr;
    return format;
}

// Each thread configures its formatters once and uses them alone, so that no other thread can change one
// between its configuration and its use.
icu::SimpleDateFormat *databaseFormat() {
    thread_local auto format = makeFormat(kDatabasePattern, icu::Locale(kFixedLocale), false);
    return format.get();
}

icu::SimpleDateFormat *shortFormat() {
    thread_local auto format = makeFormat(kShortPattern, icu::Locale(kFixedLocale), true);
    return format.get();
}

// The database form always has this shape: "yyyy-MM-dd HH:mm:ss" and a four-digit offset with its sign. ICU
// alone would also take texts with white space before a number.
bool hasDatabaseShape(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd sdddd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        switch (shape[i]) {
            case 'd':
                if (c < '0' || c > '9') return false;
                break;
            case 's':
                if (c != '+' && c != '-') return false;
                break;
            default:
                if (c != shape[i]) return false;
        }
    }
    return true;
}

std::string formatIn(icu::SimpleDateFormat &format, Date date, const icu::TimeZone &zone) {
    format.setTimeZone(zone);
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    return utf8(out);
}

}  // namespace

namespace {

// The instant of a text of the database shape whose fields all lie in their ranges, computed without the
// formatter (a sync reads thousands of them); nothing when a field is out of range or the year is one where the
// formatter's calendar is not the Gregorian one, which the formatter then decides.
std::optional<Date> quickDatabaseDate(std::string_view text) {
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int offsetHours = number(21, 2), offsetMinutes = number(23, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1700 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
        hour > 23 || minute > 59 || second > 59 || offsetHours > 18 || offsetMinutes > 59) {
        return std::nullopt;
    }
    // Days from 1970-01-01 to the date (the proleptic Gregorian calendar).
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
    const int offset = (text[20] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return Date(std::chrono::duration<double>(static_cast<double>(seconds)));
}

// The database form of the whole second `seconds` at `offset` seconds from UTC, written as the formatter writes
// it but without the formatter (every change to the vault stamps the time): the local fields of the proleptic
// Gregorian calendar. Nothing when the local year is one where the formatter's calendar is not the Gregorian
// one, or when the offset has seconds, which the form cannot show; the formatter then decides.
std::optional<std::string> quickDatabaseText(std::int64_t seconds, long offset) {
    if (offset % 60 != 0 || offset <= -100 * 3600L || offset >= 100 * 3600L) return std::nullopt;
    constexpr std::int64_t kDay = 86400;
    const std::int64_t local = seconds + offset;
    const std::int64_t days = (local >= 0 ? local : local - (kDay - 1)) / kDay;
    const std::int64_t secondsInDay = local - days * kDay;
    // The civil date of a count of days since 1970-01-01 (the proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1700 || year > 9999) return std::nullopt;
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    std::string text(25, ' ');
    auto put = [&](std::size_t at, int64_t value, std::size_t digits) {
        for (std::size_t i = digits; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    put(11, secondsInDay / 3600, 2);
    text[13] = ':';
    put(14, secondsInDay / 60 % 60, 2);
    text[16] = ':';
    put(17, secondsInDay % 60, 2);
    text[20] = offset < 0 ? '-' : '+';
    put(21, offsetMinutes / 60, 2);
    put(23, offsetMinutes % 60, 2);
    return text;
}

}  // namespace

std::optional<Date> DateHelpers::dateFromString(std::string_view text) {
    if (!hasDatabaseShape(text)) return std::nullopt;
    if (std::optional<Date> quick = quickDatabaseDate(text)) return quick;
    icu::SimpleDateFormat *format = databaseFormat();
    if (format == nullptr) return std::nullopt;
    const icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    const UDate parsed = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromUDate(parsed);
}

std::optional<std::string> DateHelpers::stringFromDate(std::optional<Date> date) {
    if (!date) return std::nullopt;
    // The form has room for the years 1 to 9999 only; a date outside them (or not finite) has no text that
    // dateFromString would read back as the same instant. A day of margin keeps every time zone's offset inside.
    constexpr double kFirst = -62135596800.0 + 86400.0;  // 0001-01-02 00:00:00 UTC
    constexpr double kLast = 253402300799.0 - 86400.0;   // 9999-12-30 23:59:59 UTC
    const double seconds = date->time_since_epoch().count();
    if (!std::isfinite(seconds) || seconds < kFirst || seconds > kLast) return std::nullopt;
    // The quick path follows the system's zone data (tzdata under /usr/share/zoneinfo, and TZ as the C library
    // reads it), which may be newer than ICU's own copy; the formatter, for what the quick path leaves, follows
    // ICU's. The quick path's text names the instant given: its local fields are written at the offset it shows.
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    if (const std::optional<long> offset = systemOffset(whole)) {
        if (std::optional<std::string> quick = quickDatabaseText(whole, *offset)) return quick;
    }
    icu::SimpleDateFormat *format = databaseFormat();
    if (format == nullptr) return std::nullopt;
    std::string text = formatIn(*format, *date, *currentTimeZone());
    if (!hasDatabaseShape(text)) return std::nullopt;
    return text;
}

std::string DateHelpers::stringMMMddyyyy(Date date) {
    icu::SimpleDateFormat *format = shortFormat();
    if (format == nullptr) return {};
    return formatIn(*format, date, *currentTimeZone());
}

long DateHelpers::daysSince(Date lastDate, Date now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(currentTimeZone().release(), status);
    if (U_FAILURE(status)) return 0;
    calendar.setTime(toUDate(now), status);
    const int32_t days = calendar.fieldDifference(toUDate(lastDate), UCAL_DATE, status);
    if (U_FAILURE(status)) return 0;
    return -static_cast<long>(days);
}

std::string formatAsDateAtTime(Date date, std::string_view localeId) {
    const icu::Locale locale =
        localeId.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(localeId).c_str());
    auto format = makeFormat(kDateAtTimePattern, locale, true);
    if (!format) return {};
    return formatIn(*format, date, *currentTimeZone());
}

}  // namespace hearthcore
