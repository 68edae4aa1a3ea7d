// One helper per vault: the helper holds an exclusive lock on a file in the private folder beside the vault
// database (the user's data folder) for as long as it runs. A second helper finds the lock taken and refuses to start; a helper that was killed leaves
// the file behind, but its lock ends with the process, so the next one starts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quenlockhelper {

class InstanceLock {
public:
    // The lock at `path` (its folder must be the user's own private folder); nothing, with the reason, when
    // another helper holds it or the file cannot be used.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path &path, std::string &error);
    // Removes the file, then lets the lock go.
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    InstanceLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_;
};

}  // namespace quenlockhelper
