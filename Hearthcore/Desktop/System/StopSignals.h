// The signals that ask a program to stop: SIGTERM (systemd stopping a unit, the session's end, a kill), SIGINT
// (Ctrl-C) and SIGHUP (the terminal of a foreground run went away). The programs block them in every thread
// and read them from a signalfd that their Qt loop watches, so no handler ever runs inside other code.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace hearthcore::desktop {

// Blocks the stop signals in the calling thread and in every thread it starts afterwards: call it before the
// program's first thread exists.
void blockStopSignals();
// A signalfd of the stop signals (non-blocking, closed on exec), or -1.
int openStopSignalDescriptor();
// The signal waiting on such a descriptor, or 0 when none is.
int readStopSignal(int descriptor);

// Raises `stopRequested` on its thread's Qt loop for each stop signal that arrives.
class StopSignalNotifier final : public QObject {
    Q_OBJECT

public:
    StopSignalNotifier();
    ~StopSignalNotifier() override;
    bool isReady() const { return descriptor_ >= 0; }

signals:
    void stopRequested(int signal);

private:
    int descriptor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace hearthcore::desktop
