#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyProvideKey.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyRules.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::SharedError;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLSecureTextField;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 360;
constexpr QSize kScreenSize{520, 440};
constexpr int kSpinnerSize = 20;

hearthcore::ExecutionContext mainQueue() {
    return hearthcore::ExecutionContext(hearthcore::Queue::main());
}

QString wrongPasswordMessage(const SharedError &error) {
    const auto area = error.area<hearthcore::EncryptionError>();
    if (area == hearthcore::EncryptionError::wrongPassword || area == hearthcore::EncryptionError::srpAuth)
        return localized(QStringLiteral("Rawr! That isn't your master password"));
    return localized(QStringLiteral("Rawr! Something went wrong, please try again"));
}

}  // namespace

LegibleKeyView::LegibleKeyView(QWidget *parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LegibleKeyView::setKey(const hearthcore::desktop::AttributedText &key) {
    wipe();
    key_ = key;
    // Read out as it is shown: the key is on the screen to be read and typed elsewhere.
    setAccessibleDescription(key_.text);
    updateGeometry();
    update();
}

void LegibleKeyView::wipe() {
    if (!key_.text.isEmpty())
        hearthcore::wipeBytes(key_.text.data(), static_cast<std::size_t>(key_.text.size()) * sizeof(QChar));
    key_ = {};
    setAccessibleDescription(QString());
    update();
}

double LegibleKeyView::layOut(QTextLayout &layout, double width) const {
    layout.setText(key_.text);
    layout.setFont(font());
    layout.setFormats(key_.formats);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int LegibleKeyView::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, std::max(width, 1)))) + 2;
}

QSize LegibleKeyView::sizeHint() const {
    QTextLayout layout;
    layOut(layout, 1e6);
    const double natural = layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
    const int width = static_cast<int>(std::ceil(natural)) + 2;
    return {width, heightForWidth(width)};
}

QSize LegibleKeyView::minimumSizeHint() const {
    return {0, heightForWidth(std::max(width(), 1))};
}

void LegibleKeyView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 1));
}

NewDeviceKeyProvideScreen::NewDeviceKeyProvideScreen(NewDeviceLoginServices services,
                                                     NewDeviceKeyProvideKeyWindowController *window)
    : services_(std::move(services)) {
    attach(window);
}

NewDeviceKeyProvideKeyWindowController *NewDeviceKeyProvideScreen::windowController() const {
    return windowObject_ ? window_ : nullptr;
}

void NewDeviceKeyProvideScreen::attach(NewDeviceKeyProvideKeyWindowController *window) {
    window_ = window;
    windowObject_ = window;
}

void NewDeviceKeyProvideScreen::backPressed() {
    if (auto *window = windowController()) window->popViewController();
}

// ---- the password

NewDeviceKeyVerifyPasswordController::~NewDeviceKeyVerifyPasswordController() {
    lifetime_.end();
    if (password_) password_->wipe();
}

std::unique_ptr<QLView> NewDeviceKeyVerifyPasswordController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyVerifyPassword", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Add a New Device")), column, layout, 1.4);
    flowParagraph(localized(QStringLiteral("Enter your master password to show your New Device Key.")), "subtitle",
                  column, layout);
    layout->addSpacing(16);
    auto *ring = new hearthcore::desktop::QLFocusRingView(column);
    ring->setObjectName("passwordRing");
    ring->setCornerRadius(6);
    ring->setMinimumHeight(36);
    password_ = new QLSecureTextField(ring);
    password_->setObjectName("masterPassword");
    password_->setPlaceholderText(localized(QStringLiteral("Master password")));
    password_->setAccessibleName(localized(QStringLiteral("Master password")));
    password_->setFrame(false);
    auto *ringLayout = new QHBoxLayout(ring);
    ringLayout->setContentsMargins(11, 4, 11, 4);
    ringLayout->addWidget(password_);
    ring->setUp(*password_, false);
    layout->addWidget(ring);
    layout->addSpacing(8);
    error_ = new QLabel(column);
    error_->setObjectName("error");
    styleErrorLine(*error_);
    error_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(error_);
    layout->addSpacing(6);
    auto *spinnerRow = new QWidget(column);
    spinnerRow->setFixedHeight(kSpinnerSize);
    progress_ = new hearthcore::desktop::QLCircularProgressIndicator(spinnerRow);
    progress_->setObjectName("progress");
    progress_->setAccessibleName(localized(QStringLiteral("Checking your master password")));
    progress_->setGeometry((kColumnWidth - kSpinnerSize) / 2, 0, kSpinnerSize, kSpinnerSize);
    progress_->awake();
    layout->addWidget(spinnerRow);
    layout->addSpacing(8);
    continue_ = flowButton(QLButtonStyle::primary, localized(QStringLiteral("Continue")), "continue", column, layout);
    layout->addStretch();
    QWidget::setTabOrder(password_, continue_);
    connect(continue_, &QLButton::clicked, this, [this] { continuePressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyVerifyPasswordController::viewDidLoad() {
    NewDeviceKeyProvideScreen::viewDidLoad();
    password_->setDelegate(std::static_pointer_cast<NewDeviceKeyVerifyPasswordController>(shared_from_this()));
    error_->hide();
    progress_->hide();
    continue_->setEnabled(false);
}

void NewDeviceKeyVerifyPasswordController::viewDidAppear() {
    if (password_ && password_->isEnabled()) password_->setFocus(Qt::OtherFocusReason);
}

void NewDeviceKeyVerifyPasswordController::textDidChange(QLineEdit &) {
    error_->hide();
    continue_->setEnabled(!isBusy_ && !password_->text().isEmpty());
}

bool NewDeviceKeyVerifyPasswordController::handleSpecialCharacter(QLineEdit &,
                                                                  hearthcore::desktop::KeyboardSelector selector) {
    if (selector != hearthcore::desktop::KeyboardSelector::Enter) return false;
    if (continue_->isEnabled()) continuePressed();
    return true;
}

void NewDeviceKeyVerifyPasswordController::setBusy(bool busy) {
    isBusy_ = busy;
    password_->setEnabled(!busy);
    continue_->setEnabled(!busy && !password_->text().isEmpty());
    if (busy) {
        progress_->show();
        progress_->startAnimation();
    } else {
        progress_->stopAnimation();
        progress_->hide();
    }
}

void NewDeviceKeyVerifyPasswordController::showPasswordNeededAgain() {
    if (!error_) return;
    error_->setText(localized(QStringLiteral("Enter your master password again to show the key")));
    error_->show();
}

void NewDeviceKeyVerifyPasswordController::continuePressed() {
    if (isBusy_ || !isViewLoaded() || password_->text().isEmpty()) return;
    auto account = services().accountService;
    if (!account) return;
    error_->hide();
    setBusy(true);
    SecretString secret = password_->secretText();
    std::string password(secret.data(), secret.size());
    auto checked = account->verifyPassword(password);
    hearthcore::wipe(password);
    std::weak_ptr<bool> alive = lifetime_.token();
    checked.onComplete(mainQueue(), [this, alive](const hearthcore::Result<hearthcore::Unit> &result) {
        if (alive.expired()) return;
        setBusy(false);
        if (result.hasError()) {
            error_->setText(wrongPasswordMessage(result.error()));
            error_->show();
            password_->setFocus(Qt::OtherFocusReason);
            return;
        }
        password_->wipe();
        continue_->setEnabled(false);
        if (auto *window = windowController()) window->push<NewDeviceKeyAddNewDeviceController>();
    });
}

// ---- which device

std::unique_ptr<QLView> NewDeviceKeyAddNewDeviceController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyAddNewDevice", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Which device are you adding?")), column, layout, 1.4);
    layout->addSpacing(12);
    mobile_ = flowButton(QLButtonStyle::secondary, localized(QStringLiteral("A phone or tablet")), "mobileDevice",
                         column, layout);
    layout->addSpacing(6);
    desktop_ = flowButton(QLButtonStyle::secondary, localized(QStringLiteral("Another computer")), "desktopComputer",
                          column, layout);
    layout->addStretch();
    QWidget::setTabOrder(mobile_, desktop_);
    connect(mobile_, &QLButton::clicked, this, [this] { mobileDevicePressed(); });
    connect(desktop_, &QLButton::clicked, this, [this] { desktopComputerPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyAddNewDeviceController::mobileDevicePressed() {
    if (auto *window = windowController()) window->push<NewDeviceKeyAddWithCameraController>();
}

void NewDeviceKeyAddNewDeviceController::desktopComputerPressed() {
    if (auto *window = windowController()) window->push<NewDeviceKeyAddManuallyController>();
}

// ---- the QR code

NewDeviceKeyAddWithCameraController::~NewDeviceKeyAddWithCameraController() {
    lifetime_.end();
}

std::unique_ptr<QLView> NewDeviceKeyAddWithCameraController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyAddWithCamera", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Scan this code")), column, layout, 1.4);
    flowParagraph(localized(QStringLiteral("In Quenlock on your phone or tablet, choose to log in with the camera and "
                                           "point it at this code.")),
                  "subtitle", column, layout);
    layout->addSpacing(10);
    code_ = new hearthcore::desktop::ImageView(column);
    code_->setObjectName("qrCode");
    code_->setAccessibleName(localized(QStringLiteral("QR code of your New Device Key")));
    code_->setFixedSize(kCodeSize, kCodeSize);
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    auto *without = flowButton(QLButtonStyle::transparentBordered, localized(QStringLiteral("Add without camera")),
                               "addWithoutCamera", column, layout);
    auto *back = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addStretch();
    QWidget::setTabOrder(without, back);
    connect(without, &QLButton::clicked, this, [this] { addWithoutCameraPressed(); });
    connect(back, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyAddWithCameraController::viewDidLoad() {
    NewDeviceKeyProvideScreen::viewDidLoad();
    auto account = services().accountService;
    if (!account) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    account->getEmailAndNewDeviceKeyAsJsonString().onComplete(
        mainQueue(), [this, alive](const hearthcore::Result<std::string> &json) {
            if (alive.expired()) return;
            if (json.hasError()) {
                QL_LOG_ERROR("The new-device key's code could not be made: {}", json.error().name());
                if (auto *window = windowController()) window->freshProofNeeded();
                return;
            }
            QString text = QString::fromStdString(json.value());
            const std::optional<QImage> image = hearthcore::desktop::qrCodeImage(text, code_->size());
            hearthcore::wipeBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
            if (image) code_->setImage(*image);
        });
}

void NewDeviceKeyAddWithCameraController::addWithoutCameraPressed() {
    if (auto *window = windowController()) window->push<NewDeviceKeyAddManuallyController>();
}

// ---- the key as text

NewDeviceKeyAddManuallyController::~NewDeviceKeyAddManuallyController() {
    lifetime_.end();
    wipeKey();
}

void NewDeviceKeyAddManuallyController::wipeKey() {
    if (key_) key_->wipe();
}

std::unique_ptr<QLView> NewDeviceKeyAddManuallyController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyAddManually", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Type this on your other computer")), column, layout, 1.4);
    flowParagraph(localized(QStringLiteral("In Quenlock on the other computer, choose to use an existing account and "
                                           "enter these details:")),
                  "subtitle", column, layout);
    layout->addSpacing(14);
    flowParagraph(localized(QStringLiteral("Email address")), "emailCaption", column, layout);
    email_ = flowParagraph(QString(), "emailAddress", column, layout);
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(10);
    flowParagraph(localized(QStringLiteral("New Device Key")), "keyCaption", column, layout);
    key_ = new LegibleKeyView(column);
    key_->setObjectName("newDeviceKey");
    key_->setAccessibleName(localized(QStringLiteral("New Device Key")));
    layout->addWidget(key_);
    layout->addSpacing(14);
    auto *back = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addStretch();
    connect(back, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyAddManuallyController::viewDidLoad() {
    NewDeviceKeyProvideScreen::viewDidLoad();
    key_->wipe();
    email_->setText(QString());
    std::weak_ptr<bool> alive = lifetime_.token();
    if (auto account = services().accountService) {
        account->getNewDeviceKey().onComplete(mainQueue(), [this, alive](const hearthcore::Result<std::string> &key) {
            if (alive.expired()) return;
            if (key.hasError()) {
                if (auto *window = windowController()) window->freshProofNeeded();
                return;
            }
            SecretString plain(key.value().begin(), key.value().end());
            QString spaced = spacedNewDeviceKey(plain);
            hearthcore::wipeBytes(plain.data(), plain.size());
            auto legible = hearthcore::desktop::makeKeyLegible(spaced, 17.0);
            key_->setKey(legible);
            // The texts made on the way are overwritten; the view keeps the one it shows.
            for (QString *text : {&spaced, &legible.text})
                hearthcore::wipeBytes(text->data(), static_cast<std::size_t>(text->size()) * sizeof(QChar));
        });
    }
    if (auto info = services().accountInfoService) {
        info->currentAccount().onSuccess(mainQueue(), [this, alive](const std::optional<std::string> &email) {
            if (alive.expired() || !email) return;
            email_->setText(QString::fromStdString(*email));
        });
    }
}

// ---- the window

std::shared_ptr<NewDeviceKeyProvideKeyWindowController> NewDeviceKeyProvideKeyWindowController::create(
    NewDeviceLoginServices services, Environment environment) {
    auto root = std::make_shared<NewDeviceKeyVerifyPasswordController>(services, nullptr);
    auto window = std::shared_ptr<NewDeviceKeyProvideKeyWindowController>(
        new NewDeviceKeyProvideKeyWindowController(std::move(services), root, std::move(environment)));
    root->attach(window.get());
    return window;
}

NewDeviceKeyProvideKeyWindowController::NewDeviceKeyProvideKeyWindowController(
    NewDeviceLoginServices services, const std::shared_ptr<NewDeviceKeyVerifyPasswordController> &root,
    Environment environment)
    : SubWindowController(root, QString(), std::move(environment)), services_(std::move(services)) {
    if (window()) window()->setObjectName("newDeviceKeyProvideKeyWindow");
}

NewDeviceKeyProvideKeyWindowController::~NewDeviceKeyProvideKeyWindowController() = default;

void NewDeviceKeyProvideKeyWindowController::freshProofNeeded() {
    // Asked on a screen of its own, over the one that could not show the key (one slide, not several back).
    auto again = std::make_shared<NewDeviceKeyVerifyPasswordController>(services_, this);
    (void)again->view();
    again->showPasswordNeededAgain();
    pushViewController(again, true);
}

}  // namespace quenlock
