// The local web service for end-to-end tests, started on a free port in a fresh folder and stopped by its process
// id. It is found at QL_LOCAL_SERVICE, or where the build puts it; the tests are skipped when it has not been built.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "Core/WebService/ServiceSettings.h"
#include "support/test_pki.h"

namespace wstest {

using namespace hearthcore;

#ifndef QL_LOCAL_SERVICE_BINARY
#define QL_LOCAL_SERVICE_BINARY ""
#endif

inline std::string serviceBinary() {
    if (const char *named = std::getenv("QL_LOCAL_SERVICE"); named != nullptr && *named != '\0') return named;
    return QL_LOCAL_SERVICE_BINARY;
}

// One run of the service; stopped (by its process id) when the object goes.
class LocalService {
public:
    // `arguments` go to the service after its folder and port.
    explicit LocalService(std::vector<std::string> arguments = {}) {
        const std::string binary = serviceBinary();
        if (binary.empty() || ::access(binary.c_str(), X_OK) != 0) return;
        const std::string data = dir_.file("data");
        // The arguments are ready before the fork: the child only calls exec.
        std::vector<std::string> all = {binary, "--data", data, "--port", "0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        const std::string file = data + "/service.json";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(file)) {
                Result<ServiceSettings> s = ServiceSettings::fromFile(file);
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
    ~LocalService() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::optional<ServiceSettings> &settings() const { return settings_; }
    const testsupport::TempDir &dir() const { return dir_; }

private:
    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    std::optional<ServiceSettings> settings_;
};

class LocalServiceEndToEnd : public ::testing::Test {
protected:
    virtual std::vector<std::string> arguments() const { return {}; }
    void SetUp() override {
        if (serviceBinary().empty() || ::access(serviceBinary().c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the local web service is not built";
        }
        service_ = std::make_unique<LocalService>(arguments());
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
    }
    const ServiceSettings &settings() const { return *service_->settings(); }

    const testsupport::TempDir &dir() const { return service_->dir(); }

    std::unique_ptr<LocalService> service_;
};

}  // namespace wstest
