#define ZX_USE_UTF8 1
#include "Hearthcore/Screens/Scan/CodeScanController.h"

#include <ZXing/ReadBarcode.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using namespace desktop;

FrameSource::~FrameSource() = default;
CodeScanDelegate::~CodeScanDelegate() = default;

namespace {

double mediaTime() {
    return std::chrono::duration<double>(uiClock()->now().time_since_epoch()).count();
}

QImage grabScreen(QScreen &screen, const QRect &local) {
    return screen.grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
}

// Grabs the rectangle from the screen at 20 frames a second on a thread of its own. Which screen holds the
// rectangle, and where on it the rectangle lies, is worked out on the main thread, which owns the screens; the
// grabbing thread is handed just that screen and the rectangle in its coordinates.
class ScreenGrabFrameSource final : public FrameSource {
public:
    explicit ScreenGrabFrameSource(ScreenGrab grab) : grab_(grab ? std::move(grab) : ScreenGrab(grabScreen)) {
        if (!qGuiApp) return;
        for (QScreen *screen : QGuiApplication::screens()) follow(screen);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context_, [this](QScreen *added) {
            follow(added);
            retarget();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context_, [this](QScreen *gone) { forget(gone); });
    }
    ~ScreenGrabFrameSource() override { stop(); }

    void start(FrameSink frames, ErrorSink error) override {
        if (QGuiApplication::platformName().startsWith("wayland")) {
            // A Wayland session lets no program read other windows; the desktop's answer is a refusal.
            Queue::main()->async([error] { error(Error::permissionDenied); });
            return;
        }
        stopping_ = false;
        worker_ = std::thread([this, frames = std::move(frames), error = std::move(error)] { run(frames, error); });
    }

    void setCaptureRect(std::optional<QRect> rect) override {
        wanted_ = rect;
        retarget();
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

private:
    struct Target {
        QScreen *screen;
        QRect local;
    };

    // A screen that moves, or changes its size or scale, under a window that stays put changes the rectangle.
    void follow(QScreen *screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &context_, [this](const QRect &) { retarget(); });
    }

    // Main thread: the screen under the wanted rectangle's centre, and the rectangle relative to it.
    void retarget() {
        std::optional<Target> target;
        if (wanted_ && !wanted_->isEmpty()) {
            if (QScreen *screen = QGuiApplication::screenAt(wanted_->center()))
                target = Target{screen, wanted_->translated(-screen->geometry().topLeft())};
        }
        std::lock_guard lock(mutex_);
        target_ = target;
    }

    // Main thread, before a screen is deleted: it is no longer grabbed, and a grab of it under way is let finish.
    void forget(QScreen *gone) {
        {
            std::unique_lock lock(mutex_);
            if (target_ && target_->screen == gone) target_.reset();
            idle_.wait(lock, [&] { return grabbing_ != gone; });
        }
        retarget();
    }

    void run(const FrameSink &frames, const ErrorSink &error) {
        const auto period = std::chrono::milliseconds(int(1000 / kFramesPerSecond));
        auto next = std::chrono::steady_clock::now();
        int failedInARow = 0;
        bool reported = false;
        for (;;) {
            std::optional<Target> target;
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
                target = target_;
                if (target) grabbing_ = target->screen;
            }
            next += period;
            // A slow grab skips the frames it overran rather than queueing them.
            if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now() + period;
            if (!target) continue;
            QImage frame = grab_(*target->screen, target->local);
            {
                std::lock_guard lock(mutex_);
                grabbing_ = nullptr;
            }
            idle_.notify_all();
            if (frame.isNull()) {
                // A grab that keeps failing is reported, once; grabbing goes on in case the screen comes back.
                if (!reported && ++failedInARow >= kFailedGrabsReported && error) {
                    reported = true;
                    error(Error::failed);
                }
                continue;
            }
            failedInARow = 0;
            frames(std::move(frame));
        }
    }

    const ScreenGrab grab_;
    QObject context_;              // the screen notices' receiver; main thread
    std::optional<QRect> wanted_;  // main thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Target> target_;
    QScreen *grabbing_ = nullptr;  // the screen being grabbed now
    bool stopping_ = false;
    std::thread worker_;
};

// One corner mark: three points, in the corner view's own y-up space.
QPainterPath cornerPath(int index) {
    static const QPointF points[4][3] = {
        {{5, 5}, {5, 55}, {55, 55}},   // top-left
        {{55, 5}, {55, 55}, {5, 55}},  // top-right
        {{55, 5}, {5, 5}, {5, 55}},    // bottom-left
        {{5, 5}, {55, 5}, {55, 55}},   // bottom-right
    };
    QPainterPath path;
    path.moveTo(points[index][0]);
    path.lineTo(points[index][1]);
    path.lineTo(points[index][2]);
    return path;
}

constexpr int kCorner = 60;

// Centres the window on the main screen, then makes it key and brings it to the front.
void centreAndShow(QWidget &window) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
}
constexpr int kPanelHeight = 40;

}  // namespace

std::unique_ptr<FrameSource> makeScreenFrameSource(ScreenGrab grab) {
    return std::make_unique<ScreenGrabFrameSource>(std::move(grab));
}

std::optional<FoundQRCode> findQRCode(const QImage &frame) {
    if (frame.isNull()) return std::nullopt;
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                          static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid() || result.text().empty()) return std::nullopt;
    FoundQRCode found{result.text(), {}, grey.size()};
    const auto &position = result.position();
    const ZXing::PointI points[] = {position.topLeft(), position.topRight(), position.bottomRight(),
                                    position.bottomLeft()};
    for (int i = 0; i < 4; ++i) found.corners[i] = QPointF(points[i].x, grey.height() - points[i].y);
    return found;
}

std::optional<std::string> decodeQRCode(const QImage &frame) {
    auto found = findQRCode(frame);
    if (!found) return std::nullopt;
    return std::move(found->text);
}

const QColor &CodeScanController::errorColor() {
    static const QColor red = QColor::fromRgbF(226 / 255.0, 72 / 255.0, 41 / 255.0, 1);
    return red;
}

CodeScanController::CodeScanController(std::weak_ptr<CodeScanDelegate> delegate, std::unique_ptr<FrameSource> source)
    : delegate_(std::move(delegate)),
      source_(source ? std::move(source) : makeScreenFrameSource()),
      qrProcessingQueue_(SerialQueue::create("QRCodeProcessingQueue")) {
    capture_->delegate = delegate_;
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window_ = window;
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowTitle(QString());
    window->resize(kWindowWidth, kWindowHeight);
    window->installEventFilter(this);
    labelBackground_ = new QLView(window);
    labelBackground_->layer().cornerRadius = 15;
    labelBackground_->layer().backgroundColor = QColor::fromRgbF(0.9, 0.9, 0.9, 0.9);
    labelBackground_->setGeometry(20, kWindowHeight - kPanelHeight - 12, kWindowWidth - 40, kPanelHeight);
    messageLabel_ = new QLabel(labelBackground_);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setGeometry(labelBackground_->rect());
    // The panel is light in both appearances: its message is dark in both.
    QPalette message = messageLabel_->palette();
    message.setColor(QPalette::WindowText, QColor("#202020"));
    messageLabel_->setPalette(message);
    const QPoint origins[4] = {{0, 0},
                               {kWindowWidth - kCorner, 0},
                               {0, kWindowHeight - kCorner},
                               {kWindowWidth - kCorner, kWindowHeight - kCorner}};
    QRegion shape(labelBackground_->geometry());
    for (int i = 0; i < 4; ++i) {
        auto *corner = new QLView(window);
        corner->setGeometry(QRect(origins[i], QSize(kCorner, kCorner)));
        auto mark = std::make_shared<Layer>();
        mark->setFrame(QRectF(0, 0, kCorner, kCorner));
        mark->path = cornerPath(i);
        mark->lineWidth = 5;
        mark->fillColor = QColor();
        corner->layer().addSublayer(mark);
        corners_.push_back(corner);
        shape += corner->geometry();
    }
    // Only the corners and the message belong to the window: the screen under the rest is what is read, so
    // the window never hides the code from its own capture, with or without a compositor.
    window->setMask(shape);
    clearError();

    std::weak_ptr<Capture> capture = capture_;
    auto queue = qrProcessingQueue_;
    QPointer<CodeScanController> self(this);
    source_->start(
        [capture, queue, self](QImage frame) {
            auto state = capture.lock();
            if (!state) return;
            {
                std::lock_guard lock(state->mutex);
                if (state->stopped || state->busy) return;  // late frames are dropped, not queued
                state->busy = true;
            }
            queue->async([capture, self, frame = std::move(frame)] {
                // The controller itself is not touched here: only the shared capture state.
                if (auto current = capture.lock()) CodeScanController::analyseOn(current, frame, self);
            });
        },
        [self](FrameSource::Error error) {
            Queue::main()->async([self, error] {
                if (self) self->permissionError(error);
            });
        });
}

CodeScanController::~CodeScanController() {
    {
        std::lock_guard lock(capture_->mutex);
        capture_->stopped = true;
    }
    if (source_) source_->stop();
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
}

void CodeScanController::analyseOn(const std::shared_ptr<Capture> &state, const QImage &frame,
                                   QPointer<CodeScanController> self) {
    struct Done {
        Capture &c;
        ~Done() {
            std::lock_guard lock(c.mutex);
            c.busy = false;
            ++c.analysed;
        }
    } done{*state};
    // Frames of any size are read: a grab at a fractional scale is often an odd number of pixels wide.
    const auto text = decodeQRCode(frame);
    if (!text || text->size() > std::size_t(kMaxTextBytes)) return;
    std::shared_ptr<CodeScanDelegate> delegate;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopped) return;
        state->lastTimeCaptured = mediaTime();
        // A text is asked about once while it stays under the window.
        if (state->codeCapturedString == *text) return;
        state->codeCapturedString = *text;
        delegate = state->delegate.lock();
    }
    if (!delegate) return;
    const std::string code = *text;
    // A check that fails counts as a code that is not valid, so that the scan goes on and shows why.
    delegate->isValidCode(code).onComplete(ExecutionContext::immediate(), [self, code](const Result<bool> &checked) {
        const bool valid = checked.isSuccess() && checked.value();
        Queue::main()->async([self, code, valid] {
            if (self) self->handleValidation(code, valid);
        });
    });
}

void CodeScanController::handleValidation(const std::string &text, bool valid) {
    if (dismissed_) return;
    if (valid) {
        if (auto delegate = delegate_.lock()) delegate->didCaptureQRCode(text);
        dismiss();
    } else {
        setError();
    }
}

void CodeScanController::present() {
    if (!window_) return;
    centreAndShow(*window_);
    followWindow();
}

void CodeScanController::followWindow() {
    if (!window_ || !window_->isVisible()) {
        source_->setCaptureRect(std::nullopt);
        return;
    }
    source_->setCaptureRect(QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()));
}

bool CodeScanController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                followWindow();
                break;
            case QEvent::Close:
                // The window's own close button: the scanner ends as if dismissed.
                if (!dismissed_) {
                    event->ignore();
                    dismiss();
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CodeScanController::dismiss() {
    // At once, so that a validation already queued behind this one captures nothing more.
    dismissed_ = true;
    QPointer<CodeScanController> self(this);
    Queue::main()->async([self] {
        if (!self) return;
        {
            std::lock_guard lock(self->capture_->mutex);
            self->capture_->stopped = true;
        }
        self->source_->stop();
        if (self->window_) self->window_->hide();
        if (auto delegate = self->delegate_.lock()) delegate->resumeFocus();
    });
}

QString CodeScanController::message() const {
    return messageLabel_->text();
}

std::vector<const QLView *> CodeScanController::overlayCorners() const {
    return {corners_.begin(), corners_.end()};
}

int CodeScanController::framesAnalysed() const {
    std::lock_guard lock(capture_->mutex);
    return capture_->analysed;
}

std::optional<std::string> CodeScanController::codeCapturedString() const {
    std::lock_guard lock(capture_->mutex);
    return capture_->codeCapturedString;
}

void CodeScanController::changeOverlayColor(const QColor &color) {
    cornerColor_ = color;
    for (auto *corner : corners_) {
        for (const auto &mark : corner->layer().sublayers()) {
            Animation fade = Animation::basic("strokeColor", std::nullopt, color, 0.2);
            mark->add(std::move(fade), "strokeColor");
            mark->strokeColor = color;
        }
        corner->update();
    }
}

void CodeScanController::setError() {
    changeOverlayColor(errorColor());
    messageLabel_->setText(localized("Invalid code"));
    clearError();
}

void CodeScanController::clearError() {
    if (captureFailed_) return;
    bool cleared = false;
    {
        std::lock_guard lock(capture_->mutex);
        if (mediaTime() - capture_->lastTimeCaptured > kErrorHold) {
            capture_->codeCapturedString.reset();
            cleared = true;
        }
    }
    if (cleared) {
        changeOverlayColor(Qt::white);
        messageLabel_->setText(localized("Move this window over the code"));
        return;
    }
    QPointer<CodeScanController> self(this);
    Queue::main()->asyncLater(
        kErrorRecheck,
        [self] {
            if (self && !self->dismissed_) self->clearError();
        },
        uiClock());
}

void CodeScanController::permissionError(FrameSource::Error error) {
    if (dismissed_) return;
    if (error == FrameSource::Error::permissionDenied) {
        ScanPermissionsController::showPermissionsPopup();
        dismiss();
        return;
    }
    captureFailed_ = true;
    changeOverlayColor(errorColor());
    messageLabel_->setText(localized("Something went wrong while trying to scan"));
}

// ---- the permission prompt

const char *const ScanPermissionsController::kSettingsAddress = "settings://privacy/screen-sharing";

namespace {
std::shared_ptr<UrlOpener> &promptOpener() {
    static std::shared_ptr<UrlOpener> opener;
    return opener;
}
}  // namespace

void ScanPermissionsController::setUrlOpener(std::shared_ptr<UrlOpener> opener) {
    promptOpener() = std::move(opener);
}

QWidget *ScanPermissionsController::makeView(std::function<void()> cancel, std::function<void()> enable) {
    auto *view = new QWidget;
    view->setObjectName("ScanPermissionsControllerView");
    view->setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 20);
    auto *picture = new AnimatedImage("screen_record_permission_", kScreenRecordPermissionFrames, 25,
                                      AnimatedImage::RepeatBehaviour::loopForever, view);
    picture->setObjectName("animation");
    picture->setFixedSize(kWidth, 200);
    auto *title = new QLabel(localized("Permission needed to scan"), picture);
    title->setObjectName("title");
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPixelSize(17);
    title->setFont(headline);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setGeometry(0, 8, kWidth, 30);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addStretch();
    auto *explanation = new QLabel(
        localized("Scanning QR codes needs permission to record the screen, which this desktop did not give. Allow "
                  "screen sharing for this program in the system settings."),
        view);
    explanation->setObjectName("explanation");
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setContentsMargins(16, 0, 16, 0);
    column->addWidget(explanation);
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addStretch();
    auto *close = new QLButton(QLButtonStyle::secondary, localized("Close"), {}, view);
    close->setObjectName("close");
    auto *enableButton = new QLButton(QLButtonStyle::primary, localized("Take me there"), {}, view);
    enableButton->setObjectName("enable");
    close->setFixedSize(80, 30);
    enableButton->setFixedSize(130, 30);
    row->addWidget(close);
    row->addWidget(enableButton);
    column->addLayout(row);
    QObject::connect(close, &QAbstractButton::clicked, view, [cancel] { cancel(); });
    QObject::connect(enableButton, &QAbstractButton::clicked, view, [enable] { enable(); });
    return view;
}

QWidget *ScanPermissionsController::showPermissionsPopup() {
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName("ScanPermissionsWindow");
    QPointer<QWidget> guard(window);
    auto *view = makeView(
        [guard] {
            if (guard) guard->close();
        },
        [guard] {
            auto opener = promptOpener();
            if (!opener) opener = std::make_shared<QtUrlOpener>();
            opener->open(kSettingsAddress);  // the window closes whatever the desktop answered
            if (guard) guard->close();
        });
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->adjustSize();
    centreAndShow(*window);
    return window;
}

}  // namespace hearthcore::screens
