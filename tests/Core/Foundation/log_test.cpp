#include "Hearthcore/Core/Foundation/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Hearthcore/Core/Platform/ProcessLogger.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProcessLoggerTest : public testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        previous = log();
    }
    void TearDown() override {
        setLog(previous);
        TemporaryHome::TearDown();
    }
    std::shared_ptr<spdlog::logger> previous;
};

int evaluations = 0;
std::string counted(const char *text) {
    ++evaluations;
    return text;
}

TEST_F(ProcessLoggerTest, WritesInfoAndAboveToTheProcessFileAndBuildsNothingBelow) {
    const auto path = setupProcessLogger(helperLogFileName);
    EXPECT_EQ(path, home / "state/Quenlock/logs/helper.txt");

    evaluations = 0;
    QL_LOG_DEBUG("debug line {}", counted("hidden"));
    QL_LOG_VERBOSE("verbose line {}", counted("hidden"));
    EXPECT_EQ(evaluations, 0);
    QL_LOG_INFO("info line {}", counted("shown"));
    QL_LOG_ERROR("error line");
    EXPECT_EQ(evaluations, 1);

    const std::string text = readFile(path);
    EXPECT_EQ(text.find("debug line"), std::string::npos);
    EXPECT_EQ(text.find("verbose line"), std::string::npos);
    EXPECT_NE(text.find("[info]"), std::string::npos);
    // Level, file, line and function are on every line.
    EXPECT_NE(text.find("info line shown"), std::string::npos);
    EXPECT_NE(text.find("[error]"), std::string::npos);
    EXPECT_NE(text.find("log_test.cpp:"), std::string::npos);
    EXPECT_NE(text.find("TestBody"), std::string::npos);
}

TEST_F(ProcessLoggerTest, KeepsTheCurrentLoggerWhenTheFileCannotBeOpened) {
    auto before = log();
    std::filesystem::create_directories(home / "state/Quenlock/logs/quenlock.txt");  // a folder in the way
    EXPECT_EQ(setupProcessLogger(mainAppLogFileName), std::filesystem::path());
    EXPECT_EQ(log(), before);
}

}  // namespace
}  // namespace hearthcore
