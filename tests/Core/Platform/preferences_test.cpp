// Preference suites: shared files, atomic replacement under a lock, and the tagged values.
#include "Hearthcore/Core/Platform/Preferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "tests/Core/Platform/platform_support.h"

using namespace hearthcore;
using nlohmann::json;
using platformtest::modeOf;
using platformtest::namesIn;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void TearDown() override { hearthcore::testing::setReplaceFaultHook(nullptr); }

    platformtest::ScratchHome home;
};

TEST_F(PreferencesTest, SuitesLiveInTheConfigFolderOwnerOnly) {
    platformtest::Umask open(0);
    PreferencesSuite group = PreferencesSuite::appGroup();
    EXPECT_EQ(group.name(), "group.com.marrowind.macos.Quenlock");
    EXPECT_EQ(group.file(), home.config() / "Quenlock" / "group.com.marrowind.macos.Quenlock.json");
    EXPECT_EQ(PreferencesSuite::standard().file(), home.config() / "Quenlock" / "test_platform.json");

    ASSERT_EQ(group.set("keyringTimeout", 300), PreferencesStatus::success);
    EXPECT_EQ(modeOf(home.config() / "Quenlock"), 0700u);
    EXPECT_EQ(modeOf(group.file()), 0600u);
    EXPECT_EQ(json::parse(platformtest::readText(group.file())), (json{{"keyringTimeout", 300}}));

    // A relative XDG folder is not valid and falls back to the one below HOME.
    platformtest::ScratchHome::set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(PreferencesSuite::appGroup().file().parent_path(), home.root() / "home" / ".config" / "Quenlock");
}

TEST_F(PreferencesTest, TwoStoresOnOneFolderSeeEachOthersWrites) {
    // As the app and the helper would: separate objects, each reading the file afresh.
    const auto folder = home.config() / "Quenlock";
    PreferencesSuite app(std::string(kAppGroupSuiteName), folder);
    PreferencesSuite helper(std::string(kAppGroupSuiteName), folder);

    EXPECT_EQ(app.get("soft_login").status, PreferencesStatus::notFound);
    ASSERT_EQ(app.set("soft_login", true), PreferencesStatus::success);
    ASSERT_EQ(helper.set("keyringTimeout", 60), PreferencesStatus::success);
    EXPECT_EQ(helper.get("soft_login").value, true);
    EXPECT_EQ(app.get("keyringTimeout").value, 60);

    ASSERT_EQ(app.set("keyringTimeout", 120), PreferencesStatus::success);
    EXPECT_EQ(helper.get("keyringTimeout").value, 120);
    ASSERT_EQ(helper.remove("soft_login"), PreferencesStatus::success);
    EXPECT_EQ(app.get("soft_login").status, PreferencesStatus::notFound);
    EXPECT_EQ(app.remove("soft_login"), PreferencesStatus::success);

    // Another suite in the same folder is a separate name space.
    PreferencesSuite standard("Quenlock", folder);
    EXPECT_EQ(standard.get("keyringTimeout").status, PreferencesStatus::notFound);

    // Every JSON value comes back as stored, null included (which is not "not found").
    const json values = {{"text", "a \"quoted\" ünïcode"}, {"int", -7},      {"real", 0.25}, {"list", {1, "two"}},
                         {"obj", {{"k", {{"n", 1}}}}},     {"null", nullptr}};
    for (const auto &[key, value] : values.items()) ASSERT_EQ(app.set(key, value), PreferencesStatus::success);
    for (const auto &[key, value] : values.items()) {
        PreferenceRead read = helper.get(key);
        EXPECT_EQ(read.status, PreferencesStatus::success) << key;
        EXPECT_EQ(read.value, value) << key;
    }
}

TEST_F(PreferencesTest, ConcurrentWritersLoseNoName) {
    const auto folder = home.config() / "Quenlock";
    constexpr int kWriters = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            PreferencesSuite suite(std::string(kAppGroupSuiteName), folder);
            for (int i = 0; i < kEach; ++i) {
                std::string name("w");
                name.append(std::to_string(w)).append("-").append(std::to_string(i));
                EXPECT_EQ(suite.set(name, i), PreferencesStatus::success);
            }
        });
    }
    for (auto &t : writers) t.join();
    json all;
    ASSERT_EQ(PreferencesSuite(std::string(kAppGroupSuiteName), folder).all(all), PreferencesStatus::success);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kWriters * kEach));
}

TEST_F(PreferencesTest, ManyNamesLeaveInOneWrite) {
    PreferencesSuite suite = PreferencesSuite::appGroup();
    for (const char *name : {"a", "b", "c", "d"}) ASSERT_EQ(suite.set(name, 1), PreferencesStatus::success);
    int writes = 0;
    hearthcore::testing::setReplaceFaultHook([&](const std::filesystem::path &) { return ++writes, true; });
    ASSERT_EQ(suite.remove(std::vector<std::string>{"a", "c", "missing"}), PreferencesStatus::success);
    EXPECT_EQ(writes, 1);
    ASSERT_EQ(suite.remove(std::vector<std::string>{"missing"}), PreferencesStatus::success);
    EXPECT_EQ(writes, 1) << "nothing to remove, nothing written";
    json all;
    ASSERT_EQ(suite.all(all), PreferencesStatus::success);
    EXPECT_EQ(all, (json{{"b", 1}, {"d", 1}}));
}

TEST_F(PreferencesTest, WriteInterruptedBeforeTheRenameLeavesTheOldFileIntact) {
    PreferencesSuite suite = PreferencesSuite::appGroup();
    ASSERT_EQ(suite.set("length", 20), PreferencesStatus::success);
    const std::string before = platformtest::readText(suite.file());

    hearthcore::testing::setReplaceFaultHook([](const std::filesystem::path &) { return false; });
    EXPECT_EQ(suite.set("length", 32), PreferencesStatus::unavailable);
    hearthcore::testing::setReplaceFaultHook(nullptr);

    EXPECT_EQ(platformtest::readText(suite.file()), before);
    EXPECT_EQ(suite.get("length").value, 20);

    // The interrupted write left its temporary file; a second, partial one as from a crash mid-write. Neither is
    // read, and the next write goes through.
    const auto folder = suite.file().parent_path();
    platformtest::writeText(folder / (std::string(files::kTemporaryPrefix) + suite.file().filename().string() + "-x"),
                            "{\"length\": 9");
    int temporaries = 0;
    for (const auto &name : namesIn(folder)) temporaries += name.starts_with(files::kTemporaryPrefix);
    EXPECT_EQ(temporaries, 2);
    EXPECT_EQ(suite.get("length").value, 20);
    ASSERT_EQ(suite.set("length", 32), PreferencesStatus::success);
    EXPECT_EQ(suite.get("length").value, 32);
}

// Storing the value a name already holds writes no file; any other value, or the same one under a new name, does.
TEST_F(PreferencesTest, AValueStoredAgainAsItStandsWritesNoFile) {
    PreferencesSuite suite = PreferencesSuite::appGroup();
    int replacements = 0;
    hearthcore::testing::setReplaceFaultHook([&](const std::filesystem::path &) { return ++replacements, true; });
    const json record = {{"first_sync", {{"date", 1.5e9}, {"seen", true}}}};
    ASSERT_EQ(suite.set("completed", record), PreferencesStatus::success);
    ASSERT_EQ(suite.set("completed", record), PreferencesStatus::success);
    EXPECT_EQ(replacements, 1);
    ASSERT_EQ(suite.set("completed", json{{"first_sync", {{"date", 1.5e9}, {"seen", false}}}}),
              PreferencesStatus::success);
    ASSERT_EQ(suite.set("revealed", record), PreferencesStatus::success);
    EXPECT_EQ(replacements, 3);
    EXPECT_EQ(suite.get("revealed").value, record);
}

TEST_F(PreferencesTest, UnreadableOrDamagedFilesAreNotEmptySuites) {
    PreferencesSuite suite = PreferencesSuite::appGroup();
    const auto folder = suite.file().parent_path();

    // A damaged file reads as unavailable; the next write keeps it aside instead of dropping what it held.
    std::filesystem::create_directories(folder);
    platformtest::writeText(suite.file(), "{\"length\": 20, trunc");
    EXPECT_EQ(suite.get("length").status, PreferencesStatus::unavailable);
    ASSERT_EQ(suite.set("digits", 3), PreferencesStatus::success);
    EXPECT_EQ(platformtest::readText(folder / (suite.file().filename().string() + ".corrupt")),
              "{\"length\": 20, trunc");
    EXPECT_EQ(suite.get("digits").value, 3);

    // A value that is no valid JSON text is refused and changes nothing.
    EXPECT_EQ(suite.set("separator", std::string("\xFF\xFE")), PreferencesStatus::invalidValue);
    EXPECT_EQ(suite.get("separator").status, PreferencesStatus::notFound);
    EXPECT_EQ(suite.get("digits").value, 3);

    // A file where the folder belongs: nothing can be read or written.
    std::filesystem::remove_all(folder);
    platformtest::writeText(folder, "");
    EXPECT_EQ(suite.get("digits").status, PreferencesStatus::unavailable);
    EXPECT_EQ(suite.set("digits", 4), PreferencesStatus::unavailable);
    EXPECT_EQ(suite.remove("digits"), PreferencesStatus::unavailable);
    json all;
    EXPECT_EQ(suite.all(all), PreferencesStatus::unavailable);
}

TEST(PreferenceValues, BytesAndDatesRoundTripAsTaggedObjects) {
    const std::vector<std::vector<std::uint8_t>> blobs = {{}, {0}, {0xFF, 0x00, 0x7F}, {'b', 'p', 'l', 'i', 's', 't'}};
    for (const auto &blob : blobs) {
        const json value = preferenceData(blob);
        EXPECT_EQ(value["$type"], "data");
        EXPECT_EQ(dataFromPreference(json::parse(value.dump())), blob);
    }
    EXPECT_EQ(preferenceData(std::vector<std::uint8_t>{0xFF, 0x00, 0x7F})["base64"], "/wB/");

    const auto date = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766000000123));
    const auto back = dateFromPreference(json::parse(preferenceDate(date).dump()));
    ASSERT_TRUE(back);
    EXPECT_LT(std::chrono::abs(*back - date), std::chrono::microseconds(1));

    const std::vector<json> notTagged = {
        json("AAAA"),
        json::object(),
        json{{"$type", "data"}},
        json{{"$type", 1}, {"base64", "AAAA"}},
        json{{"$type", "data"}, {"base64", "AAA"}},
        json{{"$type", "data"}, {"base64", "A=AA"}},
        json{{"$type", "data"}, {"base64", "AAAA"}, {"more", 1}},
        json{{"$type", "date"}, {"base64", "AAAA"}},
        json{{"$type", "date"}, {"seconds", "12"}},
        json{{"$type", "date"}, {"seconds", 1e300}},
    };
    for (const auto &value : notTagged) {
        EXPECT_FALSE(dataFromPreference(value)) << value;
        EXPECT_FALSE(dateFromPreference(value)) << value;
    }
}

}  // namespace
