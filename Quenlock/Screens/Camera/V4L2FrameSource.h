// The computer's camera as a source of frames, through the kernel's video capture interface (V4L2): the device
// is opened, asked for 640×480 frames in YUYV, four memory-mapped buffers are queued and streamed, and every
// frame is handed on as an 8-bit grey picture (the brightness alone, which is all a QR decoder reads) from a
// reading thread of the source's own. A device that cannot be opened, is no capture device or stops answering
// is reported once as `failed`; a device the user may not open as `permissionDenied`.
#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Screens/Scan/CodeScanController.h"

namespace quenlock {

struct CameraDevice {
    std::string path;  // "/dev/video0"
    QString name;      // what the driver calls it
};

// The capture devices of /dev (video0 … video63) that stream video, in their order.
std::vector<CameraDevice> availableCameras(const std::filesystem::path &folder = "/dev");

// Whether this user may use a camera: one of the capture devices opens; a device there that may not be opened
// (EACCES: the user is not in the group that owns it) is `denied`; no device at all is `noCamera`.
enum class CameraAccess { authorised, denied, noCamera };
CameraAccess cameraAccess(const std::filesystem::path &folder = "/dev");

// One YUYV frame as a grey picture; a null picture when `bytes` is shorter than the frame needs.
QImage greyFromYuyv(std::span<const std::uint8_t> bytes, int width, int height, int bytesPerLine);

class V4L2FrameSource final : public hearthcore::screens::FrameSource {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    // The device that takes longer than this to give a frame is reported as failed.
    static constexpr int kStallMilliseconds = 5000;

    explicit V4L2FrameSource(std::string devicePath);
    ~V4L2FrameSource() override;

    void start(FrameSink frames, ErrorSink error) override;
    // The whole picture is read; the rectangle is the screen source's.
    void setCaptureRect(std::optional<QRect>) override {}
    void stop() override;

private:
    void run(FrameSink frames, ErrorSink error);

    std::string path_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace quenlock
