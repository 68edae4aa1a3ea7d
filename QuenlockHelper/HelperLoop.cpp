#include "HelperLoop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Core/Foundation/Queue.h"
#include "MWHTTP/Types.h"

namespace quenlockhelper {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void HelperLoop::blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

HelperLoop::HelperLoop() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const sigset_t set = stopSignals();
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

HelperLoop::~HelperLoop() {
    hearthcore::Queue::main()->setPoster({});
    if (wake_ >= 0) ::close(wake_);
    if (signals_ >= 0) ::close(signals_);
}

void HelperLoop::wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    (void)!::write(wake_, &one, sizeof one);
}

void HelperLoop::attachMainQueue() {
    hearthcore::Queue::main()->setPoster([this] { wake(); });
    mwhttp::setDefaultDeliveryExecutor(
        [](std::function<void()> task) { hearthcore::Queue::main()->async(std::move(task)); });
    // Tasks queued before the poster existed.
    wake();
}

void HelperLoop::stop() {
    stopRequested_ = true;
    wake();
}

int HelperLoop::run() {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {signals_, POLLIN, 0}};
    while (!stopRequested_) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                return static_cast<int>(info.ssi_signo);
            }
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
            hearthcore::Queue::main()->runPending();
        }
    }
    return 0;
}

}  // namespace quenlockhelper
