// The QR code scanner: a small floating window the user drags over a QR code anywhere on the screen. Frames of
// the screen under the window come from a FrameSource; each frame is decoded off the main thread, the delegate
// is asked once per text whether it is acceptable, an accepted text is handed over and the scanner closes.
//
// Threads: the window, the corner colours and the message belong to the main thread. Frames arrive and are
// decoded on the scanner's own serial queue, where the delegate's isValidCode() is called too; its answer is
// handled on the main queue. The capture state shared between the two (the text being handled and when a code
// was last seen) is kept under a lock.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

class QLabel;
class QScreen;
class QWidget;

namespace hearthcore::desktop {
class QLView;
class UrlOpener;
}  // namespace hearthcore::desktop

namespace hearthcore::screens {

// Where the scanner's frames come from. start() and setCaptureRect() are called on the main thread; frames and
// the error may be delivered on any thread.
class FrameSource {
public:
    enum class Error { permissionDenied, failed };
    using FrameSink = std::function<void(QImage)>;
    using ErrorSink = std::function<void(Error)>;
    static constexpr double kFramesPerSecond = 20;

    virtual ~FrameSource();
    virtual void start(FrameSink frames, ErrorSink error) = 0;
    // The rectangle to capture, in global screen coordinates (device independent); none captures nothing.
    virtual void setCaptureRect(std::optional<QRect> rect) = 0;
    // No frame is delivered once stop() has returned.
    virtual void stop() = 0;
};

// One grab of a screen: the rectangle in that screen's own coordinates. A null image is a failed grab.
using ScreenGrab = std::function<QImage(QScreen &screen, const QRect &local)>;
// Grabs that fail one after another before the capture is reported as failed (half a second's worth).
constexpr int kFailedGrabsReported = 10;

// The screen itself: on X11 (and XWayland) a grab of the rectangle at 20 frames a second on a worker thread of
// its own, which reports the error `failed` once when kFailedGrabsReported grabs in a row fail; on a Wayland
// session, where other windows cannot be read, the permission error at once. Without a grab, the screen's own.
std::unique_ptr<FrameSource> makeScreenFrameSource(ScreenGrab grab = {});

// Decodes the first QR code of a frame; none without one, or when the frame is empty.
std::optional<std::string> decodeQRCode(const QImage &frame);

// A QR code found in a frame: its text and its corners (top left, top right, bottom right, bottom left as the
// code reads), in the frame's pixels with the origin at the bottom left.
struct FoundQRCode {
    std::string text;
    std::array<QPointF, 4> corners;
    QSize frameSize;
};
std::optional<FoundQRCode> findQRCode(const QImage &frame);

class CodeScanDelegate {
public:
    virtual ~CodeScanDelegate();
    // An accepted text; on the main thread.
    virtual void didCaptureQRCode(const std::string &code) = 0;
    // Called on the scanner's queue; true accepts the text.
    virtual Future<bool> isValidCode(const std::string &code) = 0;
    // The scanner has closed its window; on the main thread.
    virtual void resumeFocus() = 0;
};

class CodeScanController final : public QObject, public desktop::QLMainWindowDelegate {
    Q_OBJECT

public:
    static constexpr int kWindowWidth = 350;
    static constexpr int kWindowHeight = 360;
    static constexpr double kErrorHold = 0.2;
    static constexpr double kErrorRecheck = 0.1;
    static constexpr int kMaxTextBytes = 4096;  // a QR code holds at most about 3 KB

    static const QColor &errorColor();

    // Sets up the window (not shown) and starts the source; the delegate is held weakly. Without a source the
    // screen's own is used.
    explicit CodeScanController(std::weak_ptr<CodeScanDelegate> delegate,
                                std::unique_ptr<FrameSource> source = nullptr);
    ~CodeScanController() override;

    // Centres the window and brings it to the front.
    void present();
    // Closes the scanner: stops the source, closes the window and tells the delegate resumeFocus(). The work is
    // queued on the main queue, so any thread may call it; every call queues it again.
    void dismiss();
    // QLMainWindowDelegate: the host's main window became active again, which closes the scanner; its moves
    // change nothing.
    void windowDidBecomeActive() override { dismiss(); }
    void windowFrameDidChange() override {}

    QWidget *window() const { return window_; }
    QString message() const;
    // The corners' stroke colour as last set.
    QColor cornerColor() const { return cornerColor_; }
    std::vector<const desktop::QLView *> overlayCorners() const;
    std::optional<std::string> codeCapturedString() const;
    bool isDismissed() const { return dismissed_; }
    // Frames decoded so far (dropped ones not counted).
    int framesAnalysed() const;

    // The capture went wrong: on Wayland or a refused capture the permission prompt and dismissal; otherwise
    // red corners and a message that stays.
    void permissionError(FrameSource::Error error);

private:
    struct Capture;
    // Decodes one frame on the processing queue; it reads and writes only the shared capture state.
    static void analyseOn(const std::shared_ptr<Capture> &state, const QImage &frame,
                          QPointer<CodeScanController> self);
    void handleValidation(const std::string &text, bool valid);
    void setError();
    void clearError();
    void changeOverlayColor(const QColor &color);
    void followWindow();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::weak_ptr<CodeScanDelegate> delegate_;
    std::unique_ptr<FrameSource> source_;
    QPointer<QWidget> window_;
    QLabel *messageLabel_ = nullptr;
    desktop::QLView *labelBackground_ = nullptr;
    std::vector<desktop::QLView *> corners_;
    QColor cornerColor_;
    std::shared_ptr<SerialQueue> qrProcessingQueue_;
    // Shared with the processing queue.
    struct Capture {
        std::mutex mutex;
        std::weak_ptr<CodeScanDelegate> delegate;
        std::optional<std::string> codeCapturedString;
        double lastTimeCaptured = -std::numeric_limits<double>::infinity();  // never
        bool busy = false;  // a frame is being decoded; later ones are dropped
        int analysed = 0;
        bool stopped = false;
    };
    std::shared_ptr<Capture> capture_ = std::make_shared<Capture>();
    bool dismissed_ = false;
    bool captureFailed_ = false;  // the failure message stays
};

// The prompt shown when the screen cannot be read: it explains that the desktop refused the capture and offers
// to open the system's screen-sharing settings.
class ScanPermissionsController final {
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 380;
    static const char *const kSettingsAddress;

    // Where "Take me there" sends the address; the desktop's own handlers when none was set.
    static void setUrlOpener(std::shared_ptr<desktop::UrlOpener> opener);
    // Builds and shows a new prompt window (each call makes another); it deletes itself when closed.
    static QWidget *showPermissionsPopup();
    // The prompt's content; "Close" runs `cancel`, "Take me there" `enable`.
    static QWidget *makeView(std::function<void()> cancel, std::function<void()> enable);
};

}  // namespace hearthcore::screens
