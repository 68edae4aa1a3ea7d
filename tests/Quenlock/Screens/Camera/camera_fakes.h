// What the camera route's tests and gallery share: scripted cameras that hand over the frames a test shows
// them, frames holding a QR code drawn by the app's own QR writer, and a main window that records what the
// route asks of it.
#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyCameraScreens.h"

namespace quenlock::testing {

using hearthcore::screens::FrameSource;

// The cameras of a test, by path: which ones run and what they were started with.
struct ScriptedCameras {
    struct Camera {
        int starts = 0, stops = 0;
        bool running = false;
        FrameSource::FrameSink frames;
        FrameSource::ErrorSink error;
    };
    std::vector<CameraDevice> devices;
    std::map<std::string, std::shared_ptr<Camera>> byPath;
    CameraAccess access = CameraAccess::authorised;

    explicit ScriptedCameras(int count = 1) {
        for (int i = 0; i < count; ++i)
            devices.push_back({"/dev/video" + std::to_string(i), QStringLiteral("Camera %1").arg(i + 1)});
    }

    std::shared_ptr<Camera> camera(const std::string &path) {
        auto &c = byPath[path];
        if (!c) c = std::make_shared<Camera>();
        return c;
    }
    // The one camera running now, if any.
    std::shared_ptr<Camera> running() {
        for (auto &[path, c] : byPath)
            if (c->running) return c;
        return nullptr;
    }

    CameraRouteServices services() {
        CameraRouteServices s;
        s.access = [this] { return access; };
        s.cameras = [this] { return devices; };
        s.makeSource = [this](const CameraDevice &device) -> std::unique_ptr<FrameSource> {
            class Source final : public FrameSource {
            public:
                explicit Source(std::shared_ptr<Camera> camera) : camera_(std::move(camera)) {}
                void start(FrameSink frames, ErrorSink error) override {
                    ++camera_->starts;
                    camera_->running = true;
                    camera_->frames = std::move(frames);
                    camera_->error = std::move(error);
                }
                void setCaptureRect(std::optional<QRect>) override {}
                void stop() override {
                    if (camera_->running) ++camera_->stops;
                    camera_->running = false;
                }

            private:
                std::shared_ptr<Camera> camera_;
            };
            return std::make_unique<Source>(camera(device.path));
        };
        return s;
    }
};

// A camera frame, 640 × 480, a little noisy, with the code of `text` at (x, y) from the top left.
inline QImage codeFrame(const std::string &text, QPoint at = {170, 90}, int side = 300) {
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(0x8a, 0x93, 0x9b));
    QPainter painter(&frame);
    painter.fillRect(QRect(40, 300, 220, 160), QColor(0x5c, 0x4a, 0x3f));
    painter.fillRect(QRect(at - QPoint(16, 16), QSize(side + 32, side + 32)), Qt::white);
    if (!text.empty())
        if (const auto qr = hearthcore::desktop::qrCodeImage(QString::fromStdString(text), {side, side}))
            painter.drawImage(at, *qr);
    return frame;
}

inline const std::string kGoodPayload = R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})";

class RecordingCameraWindow final : public QObject, public NewDeviceKeyCameraDelegate {
public:
    int pops = 0, manualEntries = 0, shakes = 0;
    std::vector<std::shared_ptr<ViewController>> pushed;
    std::vector<std::pair<QString, std::string>> captured;

    void popViewController() override { ++pops; }
    void pushCameraRouteScreen(const std::shared_ptr<ViewController> &screen) override { pushed.push_back(screen); }
    void newDeviceKeyCameraControllerDidChooseManualEntry() override { ++manualEntries; }
    void newDeviceKeyCameraControllerDidCapture(const CapturedNewDeviceKey &details) override {
        captured.emplace_back(details.email, std::string(details.newDeviceKey.begin(), details.newDeviceKey.end()));
    }
    void shakeMainWindow(double) override { ++shakes; }
};

}  // namespace quenlock::testing
