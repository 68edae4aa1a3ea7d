// A file descriptor that is closed when it goes: the one owner of a socket, pidfd or file until it is released.
#pragma once

#include <unistd.h>

#include <utility>

namespace hearthcore {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }
    // Hands the descriptor on; this object no longer closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace hearthcore
