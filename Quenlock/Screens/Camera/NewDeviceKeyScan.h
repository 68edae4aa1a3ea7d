// The scan behind the camera screen, without a display: frames from a source (the camera, or scripted ones in
// tests) are searched for a QR code one at a time; a code found holds the search (one code is judged at a time)
// while its text is judged on the main queue. A code that does not hold a login's details is refused with its
// reason and the search goes on; an accepted one stops the source and is handed over once. The source is
// stopped while the window is minimised or hidden and while the computer sleeps, and started again after.
//
// An owner that shows the code first (its outline glides to the code's corners) asks for the `found` report:
// the scan then waits in `capturing` until judgeFound(). Thirty seconds after a start without a code the owner
// hears `timedOut` once, and the scan goes on.
//
// Frames may come on any thread; everything the owner hears comes on the main queue.
#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"
#include "Quenlock/Screens/Camera/CapturedNewDeviceKey.h"

namespace quenlock {

class NewDeviceKeyScan : public std::enable_shared_from_this<NewDeviceKeyScan> {
public:
    enum class State { idle, scanning, paused, capturing, accepted, failed, noCamera };
    static constexpr double kTimeout = 30.0;

    struct Handlers {
        std::function<void(const CapturedNewDeviceKey &)> accepted;
        std::function<void(CaptureRefusal)> refused;
        std::function<void(hearthcore::screens::FrameSource::Error)> failed;
        // The newest frame, to be shown; frames that come faster than the main queue takes them are skipped,
        // and none comes while a code is held.
        std::function<void(const QImage &)> preview;
        // A code was found in `frame`; it is judged on judgeFound(). Without this report, at once.
        std::function<void(const hearthcore::screens::FoundQRCode &code, const QImage &frame)> found;
        std::function<void()> timedOut;
    };

    // No source: no camera, which start() reports as the state noCamera. The time-out is timed on `clock`.
    static std::shared_ptr<NewDeviceKeyScan> create(std::unique_ptr<hearthcore::screens::FrameSource> source,
                                                    Handlers handlers,
                                                    std::shared_ptr<hearthcore::Clock> clock = nullptr);
    ~NewDeviceKeyScan();

    // Starts the source and the time-out; a paused scan resumes instead. Nothing once a code was accepted.
    void start();
    // Minimised, hidden or asleep: the camera is let go (and a held code dropped); resume() takes it again.
    void pause();
    void resume();
    void stop();
    // Judges the code reported by `found`.
    void judgeFound();

    State state() const { return state_; }
    int framesSearched() const { return framesSearched_; }

private:
    NewDeviceKeyScan(std::unique_ptr<hearthcore::screens::FrameSource> source, Handlers handlers,
                     std::shared_ptr<hearthcore::Clock> clock);
    void startSource();
    void stopSource();
    void frame(const QImage &image);
    void showNewest();
    void judge(const std::string &text);
    void dropHeld();

    std::unique_ptr<hearthcore::screens::FrameSource> source_;
    Handlers handlers_;
    State state_ = State::idle;
    hearthcore::Timer timeout_;
    // Set while a found code is being judged: the frames meanwhile are passed over.
    std::atomic<bool> holding_{false};
    std::atomic<int> framesSearched_{0};
    // Whether frames are wanted at all (a frame that arrives as the source stops is dropped).
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(false);
    // The newest frame not yet shown, and whether its showing is queued.
    std::mutex newestMutex_;
    QImage newest_;
    bool showQueued_ = false;
    std::optional<std::string> held_;
};

}  // namespace quenlock
