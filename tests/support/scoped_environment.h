// Environment settings for one test, undone when it ends, and a private home with its XDG folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hearthcore::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
        ::tzset();
    }

    void set(const std::string &name, const std::string &value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        ::tzset();
    }
    void unset(const std::string &name) {
        remember(name);
        ::unsetenv(name.c_str());
        ::tzset();
    }

private:
    void remember(const std::string &name) {
        const char *old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder standing in for the user's home, with every XDG variable pointing inside it.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        environment.set("HOME", home.string());
        environment.set("XDG_DATA_HOME", (home / "data").string());
        environment.set("XDG_CONFIG_HOME", (home / "config").string());
        environment.set("XDG_STATE_HOME", (home / "state").string());
        environment.set("XDG_CACHE_HOME", (home / "cache").string());
        environment.set("XDG_RUNTIME_DIR", (home / "runtime").string());
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::permissions(home, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(home, error);
    }

    std::filesystem::path home;
    ScopedEnvironment environment;
};

}  // namespace hearthcore::testing
