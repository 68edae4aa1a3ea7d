// A listener that writes every callback it gets into a shared log, one line per call.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "MWFSEvents/MWFileSystemEventsService.h"

namespace fseventstest {

class CallLog {
public:
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Waits (a few seconds at most) until the log holds at least `count` lines; returns the lines.
    std::vector<std::string> waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
        return lines_;
    }

    // Waits (a few seconds at most) until every one of `expected` is in the log; returns the lines.
    std::vector<std::string> waitForAll(const std::vector<std::string> &expected,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] {
            for (const auto &line : expected) {
                if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) return false;
            }
            return true;
        });
        return lines_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class RecordingListener : public mwfsevents::MWFileSystemEventsListenerDelegate {
public:
    RecordingListener(std::string name, CallLog &log) : name_(std::move(name)), log_(log) {}

    void fileAdded(const std::string &p) override { one("fileAdded", p); }
    void fileRemoved(const std::string &p) override { one("fileRemoved", p); }
    void fileMoved(const std::string &o, const std::string &n) override { two("fileMoved", o, n); }
    void fileRenamed(const std::string &o, const std::string &n) override { two("fileRenamed", o, n); }
    void directoryAdded(const std::string &p) override { one("directoryAdded", p); }
    void directoryRemoved(const std::string &p) override { one("directoryRemoved", p); }
    void directoryMoved(const std::string &o, const std::string &n) override { two("directoryMoved", o, n); }
    void directoryRenamed(const std::string &o, const std::string &n) override { two("directoryRenamed", o, n); }
    void rootChanged(const std::string &o, const std::string &n) override { two("rootChanged", o, n); }
    void watchFailed(const std::string &p, const std::error_code &e) override {
        one("watchFailed", p + " " + std::to_string(e.value()));
    }

private:
    void one(const char *call, const std::string &p) { log_.add(name_ + " " + call + " " + p); }
    void two(const char *call, const std::string &o, const std::string &n) {
        log_.add(name_ + " " + call + " " + o + " -> " + n);
    }

    std::string name_;
    CallLog &log_;
};

// A fresh folder under the system's temporary folder, removed with everything in it. Its path is as the system
// names it (no symbolic links), since moved roots are reported under their real path.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fsevents-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fseventstest
