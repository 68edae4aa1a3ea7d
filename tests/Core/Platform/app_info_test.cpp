#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/ProcessLogger.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

// Collects the lines of the shared logger for the length of a test.
class CapturedLog {
public:
    CapturedLog() : previous_(log()) {
        auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
        logger->set_level(spdlog::level::info);
        setLog(logger);
    }
    ~CapturedLog() { setLog(previous_); }
    std::string text() const { return lines_.str(); }
    int count(std::string_view needle) const {
        int n = 0;
        const std::string all = text();
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::ostringstream lines_;
    std::shared_ptr<spdlog::logger> previous_;
};

TEST(AppInfo, ClientVersionIsMVersionSlashOSVersionAndAMissingVersionLogsTheFormatErrorOnce) {
    CapturedLog captured;
    EXPECT_EQ(AppInfo::clientVersion(Json{{"CFBundleShortVersionString", "2.1.0"}}, "10.14.6"), "m2.1.0/10.14.6");
    EXPECT_EQ(captured.count(AppInfo::kVersionFormatError), 0);

    EXPECT_EQ(AppInfo::clientVersion(Json::object(), "10.14.6"), "m/10.14.6");
    EXPECT_EQ(AppInfo::clientVersion(Json{{"CFBundleShortVersionString", 2}}, "6.1"), "m/6.1");
    EXPECT_EQ(captured.count(AppInfo::kVersionFormatError), 2);

    // This build's own version passes the check.
    const std::string own = AppInfo::getClientVersion();
    EXPECT_EQ(own, "m" + getAppVersion() + "/" + AppInfo::getOSVersion());
    EXPECT_TRUE(AppInfo::validateQLItemAPIVersion(own));
    EXPECT_EQ(captured.count(AppInfo::kVersionFormatError), 2);
}

TEST(AppInfo, VersionPatternIsSearchedUnanchoredWithLiteralDots) {
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"m2.0.0", true}, {"i1.9.8", true},  {"see m12.3.4 here", true},
        {"2.0.0", false}, {"m2x0y0", false}, {"|2.0.0", false},
        {"m2.0", false},  {"", false},       {"m1.4.0/6.1.0", true},
    };
    for (const auto &c : cases) EXPECT_EQ(AppInfo::validateQLItemAPIVersion(c.text), c.valid) << c.text;
}

TEST(AppInfo, OSVersionDropsAZeroPatchAndReadsTheLeadingNumbersOfTheRelease) {
    EXPECT_EQ(AppInfo::formatOSVersion(10, 15, 0), "10.15");
    EXPECT_EQ(AppInfo::formatOSVersion(10, 13, 6), "10.13.6");
    EXPECT_EQ(AppInfo::osVersionFromRelease("6.1.0-18-amd64"), "6.1");
    EXPECT_EQ(AppInfo::osVersionFromRelease("6.18.44-fc-v3296"), "6.18.44");
    EXPECT_EQ(AppInfo::osVersionFromRelease("5"), "5.0");
    EXPECT_EQ(AppInfo::osVersionFromRelease("garbage"), "0.0");
    EXPECT_EQ(AppInfo::osVersionFromRelease("99999999999999999999.1"), "999999999.0");
}

TEST(AppInfo, CutoffVersionIsFixedAndNeverLogs) {
    CapturedLog captured;
    EXPECT_EQ(AppInfo::get2FACutoffVersion(), "m1.4.0");
    EXPECT_EQ(captured.text(), "");
}

TEST(AppInfo, InformationTableAndEnvironment) {
    EXPECT_FALSE(getAppVersion().empty());
    EXPECT_EQ(getLongVersion(), getAppVersion() + " (" + getBuildNumber() + ")");
    EXPECT_EQ(getInfoPlistVar("CFBundleName"), Json("Quenlock"));
    EXPECT_EQ(getInfoPlistVar("NoSuchKey"), std::nullopt);

    testing::ScopedEnvironment environment;
    environment.unset("QL_APPINFO_TEST");
    EXPECT_EQ(getEnv("QL_APPINFO_TEST"), std::nullopt);
    environment.set("QL_APPINFO_TEST", "");
    EXPECT_EQ(getEnv("QL_APPINFO_TEST"), std::optional<std::string>(""));
}

TEST(LogDestinationID, RawValuesRoundTripAndOthersYieldNothing) {
    for (auto id : {LogDestinationID::iOSMainApp, LogDestinationID::iOSSafariExtension, LogDestinationID::iOSProvider})
        EXPECT_EQ(logDestinationIDFromRawValue(rawValue(id)), id);
    EXPECT_EQ(logDestinationIDFromRawValue("quenlock_iOS_app_log_fileDestination"), LogDestinationID::iOSMainApp);
    EXPECT_EQ(logDestinationIDFromRawValue("quenlock_iOS_app_log_fileDestination "), std::nullopt);
    EXPECT_EQ(logDestinationIDFromRawValue(""), std::nullopt);
}

std::string readAll(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFiles : public testing::TemporaryHome {};

TEST_F(LogFiles, ProcessFileRotatesAtItsSizeLimitKeepingFourFiles) {
    const auto path = Utils::getLogFilePath(helperLogFileName);
    auto logger = makeFileLogger(path);
    const std::string filler(1000, 'x');
    for (int i = 0; i < 3000; ++i) logger->info("{} {}", i, filler);  // about 3.2 MB: more than five files
    logger->flush();
    const std::filesystem::path p(path);
    for (int i = 1; i <= 4; ++i) {
        const auto archived = p.parent_path() / (p.stem().string() + "." + std::to_string(i) + p.extension().string());
        ASSERT_TRUE(std::filesystem::exists(archived)) << archived;
        EXPECT_LE(std::filesystem::file_size(archived), 500'000u);
    }
    EXPECT_FALSE(std::filesystem::exists(p.parent_path() / (p.stem().string() + ".5" + p.extension().string())));
    EXPECT_LE(std::filesystem::file_size(p), 500'000u);
    EXPECT_NE(readAll(p).find("2999 x"), std::string::npos) << "the newest line is in the current file";
}

TEST_F(LogFiles, APasswordPassedToALogLineIsNotWritten) {
    const auto path = Utils::getLogFilePath(helperLogFileName);
    auto previous = log();
    setLog(makeFileLogger(path));
    SecretString password("correct horse battery staple");
    QL_LOG_INFO("unlocking with password {}", password);
    QL_LOG_ERROR("retry {:>40}", password);
    log()->flush();
    setLog(previous);
    const std::string text = readAll(path);
    EXPECT_EQ(text.find("correct horse"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("unlocking with password ") + std::string(kRedactedSecret)), std::string::npos);
    EXPECT_NE(text.find("retry"), std::string::npos);
}

TEST_F(LogFiles, AddedDestinationWritesTheMainAppFileWithItsHeaderAtItsOwnLevel) {
    auto logger = std::make_shared<spdlog::logger>("");
    logger->set_level(spdlog::level::trace);
    addLogDestination(*logger, LogDestinationID::iOSMainApp, LogLevel::info);
    ASSERT_EQ(logger->sinks().size(), 1u);
    logger->debug("a debug line below the destination's level");
    logger->warn("a warning line");
    logger->flush();
    const std::string text = readAll(Utils::getLogFilePath(mainAppLogFileName));
    EXPECT_NE(text.find("- **************************************\n"), std::string::npos) << text;
    EXPECT_NE(text.find(AppInfo::getClientVersion()), std::string::npos);
    EXPECT_EQ(text.find("a debug line"), std::string::npos);
    EXPECT_NE(text.find("a warning line"), std::string::npos);
}

}  // namespace
}  // namespace hearthcore
