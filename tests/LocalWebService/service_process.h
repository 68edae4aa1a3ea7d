// The service as its own program, so that it can be killed outright and its memory read.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LocalWebService/LocalService.h"
#include "tests/support/local_service_client.h"

namespace lwstest {

class ServiceProcess {
public:
    // `log_file`: the service logs its requests there (its standard error).
    explicit ServiceProcess(const std::string &data_dir, std::string log_file = "")
        : data_dir_(data_dir), log_file_(std::move(log_file)) {}
    ~ServiceProcess() { kill(); }

    void start() {
        std::filesystem::remove(localservice::service_file_path(data_dir_));
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            if (!log_file_.empty()) {
                if (!freopen(log_file_.c_str(), "w", stderr)) _exit(126);
                execl(QL_LOCAL_SERVICE_BINARY, QL_LOCAL_SERVICE_BINARY, "--data", data_dir_.c_str(), "--threads", "4",
                      "--log-requests", static_cast<char *>(nullptr));
            }
            execl(QL_LOCAL_SERVICE_BINARY, QL_LOCAL_SERVICE_BINARY, "--data", data_dir_.c_str(), "--threads", "4",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        // The service file appears once the port is bound and listening.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        Json file;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(localservice::service_file_path(data_dir_));
            std::string text(std::istreambuf_iterator<char>(in), {});
            if (!text.empty()) {
                file = Json::parse(text, nullptr, false);
                if (!file.is_discarded()) break;
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the service ended early";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(file.is_object()) << "the service did not start";
        const std::string root = file["api_root"];
        port_ = std::stoi(root.substr(root.rfind(':') + 1));
        ca_file_ = file["ca_file"];
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::unique_ptr<ServiceClient> client() const { return std::make_unique<ServiceClient>(port_, ca_file_); }
    int port() const { return port_; }
    const std::string &ca_file() const { return ca_file_; }

    // The most memory the running service has held so far (VmHWM), in KiB; 0 when it cannot be read.
    long peak_memory_kib() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

private:
    std::string data_dir_, log_file_, ca_file_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lwstest
