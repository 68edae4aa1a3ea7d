// The scan behind the camera screen, without a display: frames from a source (the camera, or scripted ones in
// tests) are searched for a QR code one at a time; a code found holds the search (one code is judged at a time)
// while its text is judged on the main queue. A code that does not hold a login's details is refused with its
// reason and the search goes on; an accepted one stops the source and is handed over once. The source is
// stopped while the window is minimised or hidden and while the computer sleeps, and started again after.
//
// Frames may come on any thread; everything the owner hears comes on the main queue.
#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Hearthcore/Screens/Scan/CodeScanController.h"
#include "Quenlock/Screens/Camera/CapturedNewDeviceKey.h"

namespace quenlock {

class NewDeviceKeyScan : public std::enable_shared_from_this<NewDeviceKeyScan> {
public:
    enum class State { idle, scanning, paused, accepted, failed, noCamera };

    struct Handlers {
        std::function<void(const CapturedNewDeviceKey &)> accepted;
        std::function<void(CaptureRefusal)> refused;
        std::function<void(hearthcore::screens::FrameSource::Error)> failed;
    };

    // No source: no camera, which start() reports as the state noCamera.
    static std::shared_ptr<NewDeviceKeyScan> create(std::unique_ptr<hearthcore::screens::FrameSource> source,
                                                    Handlers handlers);
    ~NewDeviceKeyScan();

    void start();
    // Minimised, hidden or asleep: the camera is let go; resume() takes it again.
    void pause();
    void resume();
    void stop();

    State state() const { return state_; }
    int framesSearched() const { return framesSearched_; }

private:
    NewDeviceKeyScan(std::unique_ptr<hearthcore::screens::FrameSource> source, Handlers handlers);
    void startSource();
    void frame(const QImage &image);
    void judge(const std::string &text);

    std::unique_ptr<hearthcore::screens::FrameSource> source_;
    Handlers handlers_;
    State state_ = State::idle;
    // Set while a found code is being judged: the frames meanwhile are passed over.
    std::atomic<bool> holding_{false};
    std::atomic<int> framesSearched_{0};
    // Whether frames are wanted at all (a frame that arrives as the source stops is dropped).
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quenlock
