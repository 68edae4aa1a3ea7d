#include "Quenlock/Screens/Camera/NewDeviceKeyCameraScreens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QWindow>
#include <cstdlib>

#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/Camera/FileFrameSource.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::FrameSource;
using hearthcore::screens::localized;

NewDeviceKeyCameraDelegate::~NewDeviceKeyCameraDelegate() = default;

CameraRouteServices appCameraRouteServices(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                                           std::shared_ptr<AppAudioPlayer> audio) {
    CameraRouteServices services;
    services.orvenelService = std::move(orvenelService);
    services.audio = std::move(audio);
    const char *frames = std::getenv("QUENLOCK_CAMERA_FRAMES");
    if (frames && *frames) {
        const std::filesystem::path folder = frames;
        services.access = [] { return CameraAccess::authorised; };
        services.cameras = [folder] {
            return std::vector<CameraDevice>{{folder.string(), QStringLiteral("Pictures in a folder")}};
        };
        services.makeSource = [](const CameraDevice &device) { return std::make_unique<FileFrameSource>(device.path); };
    }
    return services;
}

namespace {

constexpr int kColumnWidth = 460;
constexpr QSize kScreenSize{800, 560};

// A phone showing a QR code to a laptop's camera.
const char *const kPictureSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="130" viewBox="0 0 240 130">
<rect x="18" y="8" width="130" height="86" rx="6" fill="#2f3a45"/>
<rect x="24" y="14" width="118" height="74" rx="2" fill="#dfe8f0"/>
<circle cx="83" cy="11" r="1.6" fill="#8fd0ff"/>
<path d="M6 98 h160 l-8 10 h-144 z" fill="#56636f"/>
<rect x="160" y="24" width="58" height="100" rx="9" fill="#2f3a45"/>
<rect x="165" y="34" width="48" height="80" rx="3" fill="#ffffff"/>
<g fill="#1d2227">
<rect x="170" y="52" width="12" height="12"/><rect x="196" y="52" width="12" height="12"/>
<rect x="170" y="80" width="12" height="12"/><rect x="186" y="68" width="6" height="6"/>
<rect x="196" y="82" width="6" height="6"/><rect x="204" y="74" width="4" height="8"/>
<rect x="186" y="56" width="4" height="8"/><rect x="186" y="84" width="8" height="4"/>
</g>
<g fill="#ffffff"><rect x="173" y="55" width="6" height="6"/><rect x="199" y="55" width="6" height="6"/>
<rect x="173" y="83" width="6" height="6"/></g>
<g stroke="#50bbff" stroke-width="3" fill="none">
<path d="M60 36 v-8 h8"/><path d="M98 28 h8 v8"/><path d="M106 66 v8 h-8"/><path d="M68 74 h-8 v-8"/>
</g>
<path d="M132 50 q14 -6 26 4" stroke="#50bbff" stroke-width="2" fill="none" stroke-dasharray="3 3"/>
</svg>)";

class PictureView final : public QLView {
public:
    explicit PictureView(QWidget *parent) : QLView(parent) {
        setObjectName("picture");
        setAccessibleName(QObject::tr("A phone showing its QR code to this computer's camera"));
        setFixedSize(240, 130);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QLView::paintEvent(event);
        QPainter painter(this);
        painter.setOpacity(std::clamp(layer().presentation().opacity, 0.0, 1.0));
        painter.drawImage(rect(), svgImage(kPictureSvg, size(), devicePixelRatioF()));
    }
};

// The camera and the chevron of the camera chooser, drawn.
QImage cameraGlyph(bool chevron, QColor color, qreal ratio) {
    const QSize size = chevron ? QSize(10, 16) : QSize(18, 16);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (chevron) {
        painter.drawPolyline(QPolygonF({{2, 6}, {5, 10}, {8, 6}}));
    } else {
        painter.drawRoundedRect(QRectF(1, 4, 16, 11), 2, 2);
        painter.drawRect(QRectF(6, 2, 6, 2));
        painter.drawEllipse(QPointF(9, 9.5), 3, 3);
    }
    return image;
}

QString refusalText(CaptureRefusal why) {
    switch (why) {
        case CaptureRefusal::invalidEmail:
            return localized(
                QStringLiteral("This QR code's e-mail address cannot be used. Show the QR code that "
                               "Quenlock on your other device shows."));
        case CaptureRefusal::invalidKey:
            return localized(
                QStringLiteral("This QR code holds no valid New Device Key. Show the QR code that "
                               "Quenlock on your other device shows."));
        case CaptureRefusal::tooLong:
        case CaptureRefusal::notJson:
        case CaptureRefusal::notAnObjectOfStrings:
            break;
    }
    return localized(
        QStringLiteral("This QR code does not hold a New Device Key. Show the QR code that Quenlock on "
                       "your other device shows."));
}

}  // namespace

// ---- before the camera

std::unique_ptr<QLView> NewDeviceKeyLoginWithCameraController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyLoginWithCamera", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Scan the QR code with this computer's camera")), column, layout);
    flowParagraph(localized(QStringLiteral("On your phone or tablet, open Quenlock and choose to add a new device. "
                                           "Then hold the QR code it shows up to this computer's camera.")),
                  "explanation", column, layout);
    layout->addSpacing(14);
    picture_ = new PictureView(column);
    layout->addWidget(picture_, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    next_ = flowButton(QLButtonStyle::primary, localized(QStringLiteral("Next")), "next", column, layout);
    layout->addSpacing(6);
    withoutCamera_ = flowButton(QLButtonStyle::transparentBordered, localized(QStringLiteral("Add without camera")),
                                "addWithoutCamera", column, layout);
    back_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addSpacing(10);
    permission_ = flowParagraph(QString(), "permission", column, layout);
    styleErrorLine(*permission_);
    permission_->setAccessibleName(localized(QStringLiteral("Camera permission")));
    permission_->hide();
    layout->addStretch();
    QWidget::setTabOrder(next_, withoutCamera_);
    QWidget::setTabOrder(withoutCamera_, back_);
    connect(next_, &QLButton::clicked, this, [this] { nextPressed(); });
    connect(withoutCamera_, &QLButton::clicked, this, [this] { addWithoutCameraPressed(); });
    connect(back_, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyLoginWithCameraController::viewDidLoad() {
    CameraRouteScreen::viewDidLoad();
    // Unseen until the push has ended.
    picture_->layer().opacity = 0.0;
    if (services().orvenelService)
        (void)services().orvenelService->viewedStage(hearthcore::OVStageName::preScanQR, false, true);
}

void NewDeviceKeyLoginWithCameraController::transitionDidAppear() {
    CameraRouteScreen::transitionDidAppear();
    if (picture_) hearthcore::desktop::fadeIn(*picture_, kFadeInDuration, 1.0);
}

void NewDeviceKeyLoginWithCameraController::backPressed() {
    if (auto *window = delegate()) window->popViewController();
}

void NewDeviceKeyLoginWithCameraController::addWithoutCameraPressed() {
    if (auto *window = delegate()) window->newDeviceKeyCameraControllerDidChooseManualEntry();
}

void NewDeviceKeyLoginWithCameraController::nextPressed() {
    permission_->hide();
    switch (services().access ? services().access() : CameraAccess::noCamera) {
        case CameraAccess::authorised:
            pushNext<NewDeviceKeyCameraController>("NewDeviceKeyCameraController");
            return;
        case CameraAccess::noCamera:
            pushNext<NewDeviceKeyNoCameraController>("NewDeviceKeyNoCameraController");
            return;
        case CameraAccess::denied:
            // The screen stays as it is: next again once access is given, or the typed entry.
            permission_->setText(
                localized(QStringLiteral("Grr! Quenlock doesn't have permission to use the camera")) + "\n" +
                localized(QStringLiteral("Your user may not open this computer's camera. Ask for access to the video "
                                         "devices (the \"video\" group), log in again, and try once more.")));
            permission_->show();
            return;
    }
}

// ---- no camera

std::unique_ptr<QLView> NewDeviceKeyNoCameraController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyNoCamera", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("This computer has no camera")), column, layout);
    flowParagraph(localized(QStringLiteral("No camera was found on this computer. Type the New Device Key instead: "
                                           "Quenlock on your other device shows it as text too.")),
                  "explanation", column, layout);
    layout->addSpacing(20);
    typeKey_ = flowButton(QLButtonStyle::primary, localized(QStringLiteral("Type the key instead")), "typeKey", column,
                          layout);
    layout->addSpacing(6);
    back_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addStretch();
    QWidget::setTabOrder(typeKey_, back_);
    connect(typeKey_, &QLButton::clicked, this, [this] {
        if (auto *window = delegate()) window->newDeviceKeyCameraControllerDidChooseManualEntry();
    });
    connect(back_, &QLButton::clicked, this, [this] {
        if (auto *window = delegate()) window->popViewController();
    });
    setContentView(frame.content);
    return root;
}

// ---- the camera

struct NewDeviceKeyCameraController::MenuDelegate final : PopupMenuDelegate {
    QPointer<NewDeviceKeyCameraController> owner;
    void popupMenuDidSelect(const PopupMenuItem &item) override {
        if (owner) owner->selectCamera(item);
    }
    bool popupMenuIsSelected(const PopupMenuItem &item) override {
        return owner && owner->selectedCameraID_ && item.id.toStdString() == *owner->selectedCameraID_;
    }
};

NewDeviceKeyCameraController::NewDeviceKeyCameraController(CameraRouteServices services)
    : CameraRouteScreen(std::move(services)) {}

NewDeviceKeyCameraController::~NewDeviceKeyCameraController() {
    if (scan_) scan_->stop();
}

std::unique_ptr<QLView> NewDeviceKeyCameraController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyCamera", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    title_ = flowHeading(localized(QStringLiteral("Hold the QR code up to the camera")), column, layout);

    auto *stage = new QWidget(column);
    stage->setObjectName("cameraStage");
    stage->setFixedSize(kCameraSize);
    cameraView_ = new QRCodeCameraView(stage);
    cameraView_->setGeometry(QRect(QPoint(0, 0), kCameraSize));
    chomp_ = new BromChompView(stage, services().audio);
    chomp_->setGeometry(QRect(QPoint(0, 0), kCameraSize));
    layout->addWidget(stage, 0, Qt::AlignHCenter);
    layout->addSpacing(6);

    auto *chooser = new QWidget(column);
    auto *row = new QHBoxLayout(chooser);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch();
    cameraIcon_ = new QLabel(chooser);
    cameraIcon_->setObjectName("cameraIcon");
    row->addWidget(cameraIcon_);
    cameraButton_ =
        flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Choose camera")), "camera", chooser, row);
    cameraButton_->setAccessibleName(localized(QStringLiteral("Choose camera")));
    chevron_ = new QLabel(chooser);
    chevron_->setObjectName("cameraChevron");
    row->addWidget(chevron_);
    row->addStretch();
    const QColor glyph = root->palette().color(QPalette::WindowText);
    cameraIcon_->setPixmap(QPixmap::fromImage(cameraGlyph(false, glyph, root->devicePixelRatioF())));
    chevron_->setPixmap(QPixmap::fromImage(cameraGlyph(true, glyph, root->devicePixelRatioF())));
    layout->addWidget(chooser);

    error_ = flowParagraph(QString(), "error", column, layout);
    styleErrorLine(*error_);
    error_->setAccessibleName(localized(QStringLiteral("Camera message")));
    error_->hide();
    layout->addSpacing(10);

    auto *buttons = new QWidget(column);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    buttonRow->addStretch();
    cancel_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Cancel")), "cancel", buttons, buttonRow);
    withoutCamera_ = flowButton(QLButtonStyle::transparentBordered, localized(QStringLiteral("Add without camera")),
                                "addWithoutCamera", buttons, buttonRow);
    buttonRow->addStretch();
    layout->addWidget(buttons);
    layout->addStretch();

    QWidget::setTabOrder(cameraButton_, cancel_);
    QWidget::setTabOrder(cancel_, withoutCamera_);
    connect(cameraButton_, &QLButton::clicked, this, [this] { cameraPressed(); });
    connect(cancel_, &QLButton::clicked, this, [this] { cancelPressed(); });
    connect(withoutCamera_, &QLButton::clicked, this, [this] { addWithoutCameraPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyCameraController::viewDidLoad() {
    CameraRouteScreen::viewDidLoad();
    cameras_ = services().cameras ? services().cameras() : std::vector<CameraDevice>{};
    if (cameras_.size() < 2) {
        cameraButton_->hide();
        cameraIcon_->hide();
        chevron_->hide();
    } else {
        std::vector<PopupMenuItem> items;
        for (const auto &camera : cameras_) items.push_back({QString::fromStdString(camera.path), camera.name});
        menu_ = std::make_unique<PopupMenu>(std::move(items));
        menuDelegate_ = std::make_shared<MenuDelegate>();
        menuDelegate_->owner = this;
        menu_->setDelegate(menuDelegate_);
    }
    chomp_->open(false);
    startCamera();
    if (services().orvenelService)
        (void)services().orvenelService->viewedStage(hearthcore::OVStageName::scanQR, false, true);
}

void NewDeviceKeyCameraController::viewWillAppear() {
    CameraRouteScreen::viewWillAppear();
    startCamera();
}

void NewDeviceKeyCameraController::transitionDidAppear() {
    CameraRouteScreen::transitionDidAppear();
    watchWindow();
}

void NewDeviceKeyCameraController::transitionDidDisappear() {
    CameraRouteScreen::transitionDidDisappear();
    stopCamera();
    hideError();
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = nullptr;
}

void NewDeviceKeyCameraController::watchWindow() {
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (window == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    if (window) window->installEventFilter(this);
}

std::shared_ptr<hearthcore::desktop::PresentationAnimator> NewDeviceKeyCameraController::transitionAnimator() {
    if (!chomp_) return CameraRouteScreen::transitionAnimator();
    return std::make_shared<BromChompTransitionAnimator>(*chomp_);
}

bool NewDeviceKeyCameraController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == watchedWindow_) {
        // A hidden window lets the camera go like a minimised one.
        if (event->type() == QEvent::Hide) stopCamera();
        if (event->type() == QEvent::Show && !watchedWindow_->isMinimized()) startCamera();
    }
    return CameraRouteScreen::eventFilter(watched, event);
}

NewDeviceKeyScan::State NewDeviceKeyCameraController::scanState() const {
    return scan_ ? scan_->state() : NewDeviceKeyScan::State::idle;
}

bool NewDeviceKeyCameraController::isErrorShown() const {
    return error_ && !error_->isHidden();
}

void NewDeviceKeyCameraController::startCamera() {
    if (!isViewLoaded() || handedOver_ || chomping_) return;
    if (scan_ && scan_->state() == NewDeviceKeyScan::State::paused) {
        cameraView_->resetHighlight();
        scan_->resume();
        return;
    }
    if (scan_ &&
        (scan_->state() == NewDeviceKeyScan::State::scanning || scan_->state() == NewDeviceKeyScan::State::capturing))
        return;
    stopCamera();
    const CameraDevice *device = nullptr;
    for (const auto &camera : cameras_)
        if (selectedCameraID_ && camera.path == *selectedCameraID_) device = &camera;
    if (!device && !cameras_.empty()) device = &cameras_.front();
    if (!device) {
        QL_LOG_WARNING("no camera on the computer (or no permission to open one)");
        scan_ = NewDeviceKeyScan::create(nullptr, {});
        scan_->start();
        showError(localized(QStringLiteral("No camera is connected. Add the key without camera instead.")));
        return;
    }
    selectedCameraID_ = device->path;
    QPointer<NewDeviceKeyCameraController> self = this;
    NewDeviceKeyScan::Handlers handlers;
    handlers.preview = [self](const QImage &frame) {
        if (self) self->cameraView_->showFrame(frame);
    };
    handlers.found = [self](const hearthcore::screens::FoundQRCode &code, const QImage &frame) {
        if (self) self->codeFound(code, frame);
    };
    handlers.refused = [self](CaptureRefusal why) {
        if (self) self->codeRefused(why);
    };
    handlers.accepted = [self](const CapturedNewDeviceKey &details) {
        if (self) self->codeAccepted(details);
    };
    handlers.failed = [self](FrameSource::Error error) {
        if (!self) return;
        self->showError(error == FrameSource::Error::permissionDenied
                            ? localized(QStringLiteral("Quenlock may not use this camera. Choose another camera, or "
                                                       "add the key without camera."))
                            : localized(QStringLiteral("The camera stopped working. Choose another camera, or add "
                                                       "the key without camera.")));
    };
    handlers.timedOut = [self] {
        if (self)
            self->showError(
                localized(QStringLiteral("No QR code found yet. Hold the code steady in the middle of "
                                         "the picture, in good light.")));
    };
    scan_ =
        NewDeviceKeyScan::create(services().makeSource(*device), std::move(handlers), hearthcore::desktop::uiClock());
    cameraView_->setHorizontallyFlipped(true);
    cameraView_->resetHighlight();
    scan_->start();
}

void NewDeviceKeyCameraController::stopCamera() {
    if (scan_) scan_->stop();
    if (cameraView_ && !handedOver_ && !chomping_) cameraView_->clear();
}

void NewDeviceKeyCameraController::showError(const QString &text) {
    error_->setText(text);
    // Screen readers read the message under the label's name.
    error_->setAccessibleDescription(text);
    error_->show();
}

void NewDeviceKeyCameraController::hideError() {
    if (error_) error_->hide();
}

void NewDeviceKeyCameraController::codeFound(const hearthcore::screens::FoundQRCode &code, const QImage &frame) {
    hideError();
    cameraView_->showFrame(frame);
    std::weak_ptr<NewDeviceKeyScan> scan = scan_;
    cameraView_->setHighlightPoints(std::vector<QPointF>(code.corners.begin(), code.corners.end()), true,
                                    QSizeF(code.frameSize), [scan] {
                                        if (auto s = scan.lock()) s->judgeFound();
                                    });
}

void NewDeviceKeyCameraController::codeRefused(CaptureRefusal why) {
    // The scan goes on: the outline back to the searching square, the reason under the picture.
    showError(refusalText(why));
    cameraView_->resetHighlight();
}

void NewDeviceKeyCameraController::codeAccepted(const CapturedNewDeviceKey &details) {
    chomping_ = true;
    auto held = std::make_shared<CapturedNewDeviceKey>(details);
    QPointer<NewDeviceKeyCameraController> self = this;
    chomp_->chomp(
        [self] {
            if (self && self->delegate()) self->delegate()->shakeMainWindow(kShakeDuration);
        },
        [self, held] {
            if (!self) return;
            self->chomping_ = false;
            self->handedOver_ = true;
            if (self->services().audio) self->services().audio->play(AppAudioPlayer::kRawr);
            if (auto *window = self->delegate()) window->newDeviceKeyCameraControllerDidCapture(*held);
        });
}

void NewDeviceKeyCameraController::cancelPressed() {
    if (scan_) scan_->pause();
    if (auto *window = delegate()) window->popViewController();
}

void NewDeviceKeyCameraController::addWithoutCameraPressed() {
    if (scan_) scan_->pause();
    if (auto *window = delegate()) window->newDeviceKeyCameraControllerDidChooseManualEntry();
}

void NewDeviceKeyCameraController::cameraPressed() {
    if (menu_ && !menu_->isVisible()) menu_->show(*cameraButton_, QPointF(0, -24));
}

void NewDeviceKeyCameraController::selectCamera(const PopupMenuItem &item) {
    const std::string id = item.id.toStdString();
    if (selectedCameraID_ && *selectedCameraID_ == id) return;
    stopCamera();
    scan_.reset();
    selectedCameraID_ = id;
    hideError();
    startCamera();
}

void registerCameraRouteScreens(hearthcore::desktop::Storyboard &storyboard, CameraRouteServices services) {
    storyboard.add("NewDeviceKeyLoginWithCameraController",
                   [services] { return std::make_shared<NewDeviceKeyLoginWithCameraController>(services); });
    storyboard.add("NewDeviceKeyCameraController",
                   [services] { return std::make_shared<NewDeviceKeyCameraController>(services); });
    storyboard.add("NewDeviceKeyNoCameraController",
                   [services] { return std::make_shared<NewDeviceKeyNoCameraController>(services); });
}

}  // namespace quenlock
