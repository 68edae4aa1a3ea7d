#include "Hearthcore/Desktop/System/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace hearthcore::desktop {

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

void blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int openStopSignalDescriptor() {
    const sigset_t set = stopSignals();
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int readStopSignal(int descriptor) {
    signalfd_siginfo info{};
    if (::read(descriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

StopSignalNotifier::StopSignalNotifier() : descriptor_(openStopSignalDescriptor()) {
    if (descriptor_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        while (const int signal = readStopSignal(descriptor_)) emit stopRequested(signal);
    });
}

StopSignalNotifier::~StopSignalNotifier() {
    notifier_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace hearthcore::desktop
