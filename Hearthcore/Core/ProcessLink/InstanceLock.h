// One running instance: a process holds an exclusive lock on a file in a private folder of the user's for as
// long as it runs. A second process finds the lock taken and is told so; a process that was killed leaves the
// file behind, but its lock ends with the process, so the next one takes it. Who holds a lock the kernel tells
// anyone who asks (its lock table), which names the instance without any right over its process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::link {

class HEARTHCORE_EXPORT InstanceLock {
public:
    // The lock at `path` (its folder must be the user's own private folder, and is made so when missing);
    // nothing when it cannot be had, with the reason in `error`: `busyReason` and the path when another process
    // holds it (and `busy` set), else what failed.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path &path, std::string &error,
                                                 std::string_view busyReason = "another process holds the lock",
                                                 bool *busy = nullptr);
    // The process that holds the lock at `path` now, as the kernel's lock table names it; nothing when the file
    // is missing or nobody holds it (or the holder is outside this process's view of the processes).
    static std::optional<pid_t> holder(const std::filesystem::path &path);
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

}  // namespace hearthcore::link
