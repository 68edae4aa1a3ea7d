// The local web service as a child process for tests of Hearthcore (which cannot link it): started on a free port
// in a fresh folder, with any further options, and stopped (by its process id) when the object goes. The
// program is found at QL_LOCAL_SERVICE, or where the build puts it (QL_LOCAL_SERVICE_BINARY).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/WebService/ServiceSettings.h"
#include "tests/support/test_pki.h"

#ifndef QL_LOCAL_SERVICE_BINARY
#define QL_LOCAL_SERVICE_BINARY ""
#endif

namespace testsupport {

inline std::string localServiceBinary() {
    if (const char *named = std::getenv("QL_LOCAL_SERVICE"); named != nullptr && *named != '\0') return named;
    return QL_LOCAL_SERVICE_BINARY;
}

inline bool localServiceBuilt() {
    const std::string binary = localServiceBinary();
    return !binary.empty() && ::access(binary.c_str(), X_OK) == 0;
}

class LocalServiceProcess {
public:
    explicit LocalServiceProcess(const std::vector<std::string> &options = {}) {
        if (!localServiceBuilt()) return;
        const std::string binary = localServiceBinary();
        const std::string data = dir_.file("data");
        std::vector<std::string> args{binary, "--data", data, "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (auto &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        const std::string &file = serviceFile_ = data + "/service.json";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(file)) {
                hearthcore::Result<hearthcore::ServiceSettings> s = hearthcore::ServiceSettings::fromFile(file);
                if (s.isSuccess()) {
                    settings_ = s.value();
                    return;
                }
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LocalServiceProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LocalServiceProcess(const LocalServiceProcess &) = delete;
    LocalServiceProcess &operator=(const LocalServiceProcess &) = delete;

    // The service file it wrote, once it serves; nothing when it did not start.
    const std::optional<hearthcore::ServiceSettings> &settings() const { return settings_; }
    const std::string &serviceFile() const { return serviceFile_; }
    pid_t pid() const { return pid_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string serviceFile_;
    std::optional<hearthcore::ServiceSettings> settings_;
};

// A fixture with one run of the service per test; skipped when the service has not been built.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
        service_ = std::make_unique<LocalServiceProcess>();
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
    }
    const hearthcore::ServiceSettings &settings() const { return *service_->settings(); }

private:
    std::unique_ptr<LocalServiceProcess> service_;
};

}  // namespace testsupport
