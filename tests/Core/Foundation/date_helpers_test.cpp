#include <gtest/gtest.h>
#include <time.h>
#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

using namespace std::chrono;
using testing::ScopedEnvironment;

// 2019-03-01 13:05:09 UTC.
const Date kInstant = sys_days(year(2019) / March / 1) + hours(13) + minutes(5) + seconds(9);

TEST(DateHelpersTest, DatabaseFormNamesTheSameInstantInEveryZone) {
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"}) {
        ScopedEnvironment environment;
        environment.set("TZ", zone);
        EXPECT_EQ(DateHelpers::dateFromString("2019-03-01 14:05:09 +0100"), kInstant) << zone;
        EXPECT_EQ(DateHelpers::dateFromString("2019-03-01 08:05:09 -0500"), kInstant) << zone;
        const auto written = DateHelpers::stringFromDate(kInstant + milliseconds(750));
        ASSERT_TRUE(written) << zone;
        EXPECT_EQ(DateHelpers::dateFromString(*written), kInstant) << zone << " " << *written;
    }
}

TEST(DateHelpersTest, DatabaseFormIsWrittenInTheCurrentZone) {
    struct Case {
        const char *zone;
        const char *text;
    };
    const Case cases[] = {
        {"UTC", "2019-03-01 13:05:09 +0000"},
        {"Europe/Berlin", "2019-03-01 14:05:09 +0100"},
        {"America/New_York", "2019-03-01 08:05:09 -0500"},
        {"Asia/Kolkata", "2019-03-01 18:35:09 +0530"},
        {"Pacific/Chatham", "2019-03-02 02:50:09 +1345"},
        // Rules of TZ's own syntax are the system's to read.
        {"<+0330>-3:30", "2019-03-01 16:35:09 +0330"},
        {"EST+5EDT,M3.2.0/2,M11.1.0/2", "2019-03-01 08:05:09 -0500"},
        {"EST+5EDT,M1.1.0/0,J365/25", "2019-03-01 09:05:09 -0400"},
    };
    for (const auto &c : cases) {
        ScopedEnvironment environment;
        environment.set("TZ", c.zone);
        EXPECT_EQ(DateHelpers::stringFromDate(kInstant), c.text) << c.zone;
    }
    ScopedEnvironment summer;
    summer.set("TZ", "Europe/Berlin");
    EXPECT_EQ(DateHelpers::stringFromDate(sys_days(year(2019) / July / 1) + hours(12)), "2019-07-01 14:00:00 +0200");
    EXPECT_EQ(DateHelpers::stringFromDate(std::nullopt), std::nullopt);
    // A change of TZ shows at once, without anyone asking the C library to read it again.
    ::setenv("TZ", "Asia/Kolkata", 1);
    EXPECT_EQ(DateHelpers::stringFromDate(kInstant), "2019-03-01 18:35:09 +0530");
    // Fractions of a second are dropped towards the past, also before 1970.
    summer.set("TZ", "UTC");
    EXPECT_EQ(DateHelpers::stringFromDate(Date(duration<double>(-0.5))), "1969-12-31 23:59:59 +0000");
    EXPECT_EQ(DateHelpers::stringFromDate(Date(duration<double>(59.999))), "1970-01-01 00:00:59 +0000");
}

// A date the form cannot hold is written as nothing, never as a text that reads back as another instant.
TEST(DateHelpersTest, DatesOutsideTheFormAreWrittenAsNothing) {
    ScopedEnvironment environment;
    environment.set("TZ", "UTC");
    for (double seconds :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), 1e300, -1e300, 253402300800.0, -62135596801.0 - 86400.0 * 365}) {
        EXPECT_EQ(DateHelpers::stringFromDate(Date(duration<double>(seconds))), std::nullopt) << seconds;
    }
    EXPECT_EQ(DateHelpers::stringFromDate(Date(duration<double>(253402214399.0))), "9999-12-30 23:59:59 +0000");
    // The first day that is written still reads back as the same instant.
    const Date first(duration<double>(-62135596800.0 + 86400.0));
    const auto written = DateHelpers::stringFromDate(first);
    ASSERT_TRUE(written);
    EXPECT_EQ(DateHelpers::dateFromString(*written), first) << *written;
}

// Reading the form does without the formatter where it can: every text the formatter writes reads back as its
// instant, in zones with odd offsets, over leap days, ends of months and years, and before 1970. (Before 1970
// only in UTC: the zones' old local mean times have offsets with seconds, which the form cannot write.)
TEST(DateHelpersTest, EveryWrittenDatabaseFormReadsBackAsItsInstant) {
    struct Case {
        const char *zone;
        std::vector<Date> dates;
    };
    const std::vector<Date> recent = {sys_days(year(1970) / January / 1),
                                      sys_days(year(2000) / February / 29) + hours(12),
                                      sys_days(year(2024) / February / 28) + hours(23) + seconds(1),
                                      sys_days(year(2026) / December / 31) + hours(23) + minutes(30),
                                      sys_days(year(2099) / December / 31) + hours(22)};
    const Case cases[] = {
        {"UTC",
         {sys_days(year(1700) / March / 1) + hours(5), sys_days(year(1900) / February / 28) + hours(23) + minutes(59),
          sys_days(year(1969) / December / 31) + hours(23) + minutes(59) + seconds(59),
          sys_days(year(9996) / December / 29) + hours(1)}},
        {"UTC", recent},
        {"Asia/Kolkata", recent},
        {"Pacific/Chatham", recent},
        {"America/St_Johns", recent},
        {"Pacific/Kiritimati", recent},
    };
    for (const Case &c : cases) {
        ScopedEnvironment environment;
        environment.set("TZ", c.zone);
        for (Date date : c.dates) {
            // One date every 97 days and 7 hours over about three years from each, so that many days of the year come
            // by.
            for (int step = 0; step < 12; ++step) {
                const Date instant = date + hours(24 * 97 * step + 7 * step);
                const auto written = DateHelpers::stringFromDate(instant);
                ASSERT_TRUE(written) << c.zone;
                EXPECT_EQ(DateHelpers::dateFromString(*written), instant) << c.zone << " " << *written;
            }
        }
    }
}

// The database form as ICU's formatter writes it in the zone ICU finds for the host, and that zone's offset.
class FormatterText {
public:
    FormatterText()
        : format_(icu::UnicodeString("yyyy-MM-dd HH:mm:ss xx"), icu::Locale("en_US_POSIX@calendar=iso8601"), status_) {}
    // Looks the host's zone up again (after TZ changed).
    void lookUpZone() {
        zone_.reset(icu::TimeZone::detectHostTimeZone());
        format_.setTimeZone(*zone_);
    }
    const icu::TimeZone &zone() const { return *zone_; }
    std::string operator()(double seconds) {
        icu::UnicodeString out;
        format_.format(seconds * 1000.0, out);
        std::string text;
        out.toUTF8String(text);
        return text;
    }
    long offset(double seconds) const {
        int32_t raw = 0;
        int32_t daylight = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone_->getOffset(seconds * 1000.0, false, raw, daylight, status);
        return (long{raw} + daylight) / 1000;
    }
    bool ok() const { return U_SUCCESS(status_); }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    icu::SimpleDateFormat format_;
    std::unique_ptr<icu::TimeZone> zone_;
};

// The system's offset (in seconds, TZ as set) at the whole second at or before `seconds`.
long systemOffset(double seconds) {
    const auto time = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) return std::numeric_limits<long>::min();
    return local.tm_gmtoff;
}

// The instants from 1700 to 2100 where the system's offset (TZ as set) changes, at most `limit` of them: a walk
// in steps of two weeks, each change narrowed down to its second.
std::vector<double> systemTransitions(std::size_t limit) {
    std::vector<double> found;
    constexpr double kFrom = -8.52e9, kTo = 4.1e9, kStep = 86400.0 * 14;
    for (double at = kFrom; at < kTo && found.size() < limit; at += kStep) {
        if (systemOffset(at) == systemOffset(at + kStep)) continue;
        double low = at, high = at + kStep;  // the offset at `low` differs from the one at `high`
        while (high - low > 1.0) {
            const double middle = std::floor((low + high) / 2);
            (systemOffset(middle) == systemOffset(at) ? low : high) = middle;
        }
        found.push_back(high);
    }
    return found;
}

// Instants that try the writer: around each change of offset of ICU's zone and of the system's from 1700 on (the
// last second before it, the change itself, fractions of a second on both sides), the ends of days, months and
// years across the years where the Gregorian calendar began and where the writer takes its quick path, and the
// form's first and last days.
std::vector<double> instantsToTry(const icu::TimeZone &zone) {
    std::vector<double> changes = systemTransitions(120);
    if (const auto *basic = dynamic_cast<const icu::BasicTimeZone *>(&zone)) {
        icu::TimeZoneTransition transition;
        UDate from = -8.52e12;  // 1700
        for (int n = 0; n < 120 && basic->getNextTransition(from, false, transition); ++n) {
            from = transition.getTime();
            if (from > 4.1e12) break;  // 2100
            changes.push_back(from / 1000.0);
        }
    }
    std::vector<double> instants;
    for (double change : changes) {
        for (double delta : {-1.0, -0.00025, 0.0, 0.999}) instants.push_back(change + delta);
    }
    for (double year = -62135596800.0 + 86400.0; year < 253402300799.0 - 86400.0; year += 31556952.0 * 97.3) {
        instants.push_back(year);
    }
    for (double seconds = -8.6e9; seconds < -8.2e9; seconds += 86400.0 * 61 + 3599.5)
        instants.push_back(seconds);  // 1697-1710
    for (double seconds = -1.2e10; seconds < -1.2e10 + 86400.0 * 900; seconds += 86400.0 * 30.5)
        instants.push_back(seconds);
    for (double seconds = 0; seconds < 4.1e9; seconds += 86400.0 * 113 + 3600 * 7 + 0.75) instants.push_back(seconds);
    for (double seconds : {-0.5, -0.001, 0.0, 59.999, 951782399.5, 951868800.0, 1709251199.0, 253402214399.0,
                           253402214398.999, -62135596800.0 + 86400.0}) {
        instants.push_back(seconds);
    }
    return instants;
}

// Every zone the system has (its zone files) and every zone ICU knows.
std::vector<std::string> everyZone() {
    namespace fs = std::filesystem;
    std::set<std::string> zones;
    const fs::path root = "/usr/share/zoneinfo";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        const std::string name = fs::relative(it->path(), root, ec).string();
        if (it->is_directory(ec)) {
            if (name == "posix" || name == "right") it.disable_recursion_pending();
            continue;
        }
        char magic[4] = {};
        if (std::ifstream(it->path(), std::ios::binary).read(magic, 4) && std::string_view(magic, 4) == "TZif") {
            zones.insert(name);
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL, nullptr, nullptr, status));
    while (U_SUCCESS(status) && ids) {
        const char *id = ids->next(nullptr, status);
        if (id == nullptr) break;
        zones.insert(id);
    }
    return {zones.begin(), zones.end()};
}

// Writing the form takes a quick path with the system's offset. In every zone of the system and of ICU and for odd
// values of TZ (POSIX rules, offsets, prefixes, paths, nothing set), around the zones' changes of offset:
// - every text reads back as its instant (unless the offset has seconds, which the form cannot show);
// - where ICU's zone data and the system's agree on the offset at the instant, the text is ICU's formatter's
//   byte for byte; where they differ, its offset is the system's.
TEST(DateHelpersTest, DatabaseFormIsTheFormattersTextWhereZoneDataAgree) {
    FormatterText formatter;
    ASSERT_TRUE(formatter.ok());
    std::vector<std::string> zones = {"",
                                      ":Europe/Paris",
                                      "posix/Europe/Paris",
                                      "right/Europe/Paris",
                                      "/usr/share/zoneinfo/Asia/Tokyo",
                                      "EST5EDT",
                                      "CET-1CEST",
                                      "CET-1CEST,M3.5.0,M10.5.0/3",
                                      "<+0330>-3:30",
                                      "<-0245>2:45<-0145>,M3.2.0,M11.1.0",
                                      "UTC+3",
                                      "GMT",
                                      "Nowhere/Atlantis",
                                      "Europe/Kiev"};
    const std::vector<std::string> every = everyZone();
    ASSERT_GT(every.size(), 500u);
    zones.insert(zones.end(), every.begin(), every.end());
    long agreed = 0;
    long differed = 0;
    std::map<std::string, int> differing;  // zone -> instants where the zone data differ
    for (const std::string &zone : zones) {
        ScopedEnvironment environment;
        if (zone.empty()) {
            environment.unset("TZ");
        } else {
            environment.set("TZ", zone);
        }
        formatter.lookUpZone();
        int failures = 0;
        auto fail = [&](double seconds, const std::string &what) {
            if (++failures <= 3) ADD_FAILURE() << "TZ=" << zone << " at " << std::fixed << seconds << ": " << what;
        };
        for (double seconds : instantsToTry(formatter.zone())) {
            const auto written = DateHelpers::stringFromDate(Date(duration<double>(seconds)));
            ASSERT_TRUE(written) << zone << " " << seconds;
            const long offsetBySystem = systemOffset(seconds);
            const long offsetByIcu = formatter.offset(seconds);
            if (offsetBySystem % 60 == 0 && offsetByIcu % 60 == 0 &&
                DateHelpers::dateFromString(*written) != Date(duration<double>(std::floor(seconds)))) {
                fail(seconds, *written + " reads back as another instant");
            }
            if (offsetBySystem == offsetByIcu) {
                ++agreed;
                if (const std::string expected = formatter(seconds); *written != expected) {
                    fail(seconds, *written + " against " + expected);
                }
                continue;
            }
            ++differed;
            ++differing[zone];
            // The formatter writes these, at ICU's offset: offsets with seconds and years before 1700.
            if (offsetBySystem % 60 != 0 || written->compare(0, 4, "1700") < 0) continue;
            const long minutes = (offsetBySystem < 0 ? -offsetBySystem : offsetBySystem) / 60;
            char offset[32];
            std::snprintf(offset, sizeof offset, "%c%02ld%02ld", offsetBySystem < 0 ? '-' : '+', minutes / 60,
                          minutes % 60);
            if (written->substr(20) != offset) fail(seconds, *written + " not at the system's offset " + offset);
        }
    }
    EXPECT_GT(agreed, 100000);
    std::string report;
    for (const auto &[zone, count] : differing) report += " " + zone + "(" + std::to_string(count) + ")";
    std::printf("zone data agree at %ld instants and differ at %ld in %zu zones:%s\n", agreed, differed,
                differing.size(), report.c_str());
}

TEST(DateHelpersTest, DatabaseFormRejectsOtherTexts) {
    for (const char *text :
         {"2019-03-01T14:05:09Z", "", "2019-03-01 14:05:09", "2019-03-01 14:05:09 +0100 ", " 2019-03-01 14:05:09 +0100",
          "2019-03-01 14:05:09 +0100x", "2019-13-01 14:05:09 +0100", "2019-02-30 14:05:09 +0100",
          "2019-03-01 25:05:09 +0100", "2019-03-01 14:05:09 +01:00", "2019-03-01 14:05:09 Z",
          "2019-3-01 14:05:09 +0100", "2019-03-01  4:05:09 +0100", "yesterday"}) {
        EXPECT_EQ(DateHelpers::dateFromString(text), std::nullopt) << text;
    }
}

TEST(DateHelpersTest, ShortFormIsEnglishTwelveHourInTheCurrentZone) {
    ScopedEnvironment environment;
    environment.set("LANG", "fr_FR.UTF-8");
    environment.set("TZ", "Europe/Berlin");
    EXPECT_EQ(DateHelpers::stringMMMddyyyy(kInstant), "Mar 01, 2019 2:05 PM");
    environment.set("TZ", "America/New_York");
    EXPECT_EQ(DateHelpers::stringMMMddyyyy(kInstant), "Mar 01, 2019 8:05 AM");
    environment.set("TZ", "UTC");
    EXPECT_EQ(DateHelpers::stringMMMddyyyy(sys_days(year(2019) / December / 9) + minutes(7)), "Dec 09, 2019 12:07 AM");
    EXPECT_EQ(DateHelpers::stringMMMddyyyy(sys_days(year(2019) / December / 9) + hours(12)), "Dec 09, 2019 12:00 PM");
}

TEST(DateHelpersTest, DateAtTimeUsesTheLocaleButFixedMarkers) {
    ScopedEnvironment environment;
    environment.set("TZ", "Europe/Berlin");
    EXPECT_EQ(formatAsDateAtTime(kInstant, "en_US"), "Mar 01, 2019 at 2:05 PM");
    EXPECT_EQ(formatAsDateAtTime(kInstant, "de_DE"), "M\xC3\xA4rz 01, 2019 at 2:05 PM");
    EXPECT_FALSE(formatAsDateAtTime(kInstant).empty());
}

TEST(DateHelpersTest, DaysSinceCountsWholeCalendarDays) {
    ScopedEnvironment environment;
    for (const char *zone : {"UTC", "America/New_York"}) {
        environment.set("TZ", zone);
        const Date now = kInstant;
        EXPECT_EQ(DateHelpers::daysSince(now - hours(36), now), 1) << zone;
        EXPECT_EQ(DateHelpers::daysSince(now, now), 0) << zone;
        EXPECT_EQ(DateHelpers::daysSince(now - hours(23), now), 0) << zone;
        EXPECT_EQ(DateHelpers::daysSince(now + hours(48), now), -2) << zone;
        EXPECT_EQ(DateHelpers::daysSince(now - days(400), now), 400) << zone;
    }
    // Across the spring change of clocks a calendar day has 23 hours.
    environment.set("TZ", "Europe/Berlin");
    const Date afterChange = sys_days(year(2019) / March / 31) + hours(10);  // 12:00 local, summer time
    EXPECT_EQ(DateHelpers::daysSince(afterChange - hours(23), afterChange), 1);
}

TEST(DateHelpersTest, Comparisons) {
    EXPECT_FALSE(before(kInstant, kInstant));
    EXPECT_FALSE(after(kInstant, kInstant));
    EXPECT_TRUE(equal(kInstant, kInstant));
    EXPECT_TRUE(before(kInstant, kInstant + milliseconds(1)));
    EXPECT_TRUE(after(kInstant + seconds(1), kInstant));
}

TEST(DateHelpersTest, FormsCanBeUsedFromSeveralThreadsAtOnce) {
    ScopedEnvironment environment;
    environment.set("TZ", "Europe/Berlin");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                const Date date = kInstant + minutes(i * 37 + t);
                const auto text = DateHelpers::stringFromDate(date);
                if (!text || DateHelpers::dateFromString(*text) != Date(floor<seconds>(date))) ++failures[t];
                if (DateHelpers::stringMMMddyyyy(date).substr(0, 3) != "Mar") ++failures[t];
            }
        });
    }
    for (auto &thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace hearthcore
