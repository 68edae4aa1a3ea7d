#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"

#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 380;
constexpr QSize kScreenSize{800, 560};

QLabel *heading(const QString &text, QWidget *parent, QVBoxLayout *layout) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("title");
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addSpacing(8);
    return label;
}

QLabel *paragraph(const QString &text, const char *name, QWidget *parent, QVBoxLayout *layout) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return label;
}

QLButton *button(QLButtonStyle style, const QString &title, const char *name, QWidget *parent, QVBoxLayout *layout) {
    auto *b = new QLButton(style, title, {}, parent);
    b->setObjectName(name);
    b->setAutoDefault(true);
    layout->addWidget(b);
    return b;
}

std::unique_ptr<QLView> screenRoot(const char *name, CentredColumn &frame) {
    auto root = std::make_unique<QLView>();
    root->setObjectName(name);
    followAppearance(*root);
    root->resize(kScreenSize);
    frame = centredColumn(*root, kColumnWidth);
    return root;
}

}  // namespace

// ---- you will need

std::unique_ptr<QLView> NewDeviceKeyYouWillNeedController::loadView() {
    CentredColumn frame{};
    auto root = screenRoot("newDeviceKeyYouWillNeed", frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    heading(localized(QStringLiteral("Add this computer to your account")), column, layout);
    paragraph(localized(QStringLiteral("You will need:")), "youWillNeed", column, layout);
    layout->addSpacing(6);
    paragraph(localized(QStringLiteral("• Another device where you are logged in to Quenlock, or your Backup Kit")),
              "otherDevice", column, layout);
    paragraph(localized(QStringLiteral("• Your master password")), "masterPassword", column, layout);
    layout->addSpacing(20);
    next_ = button(QLButtonStyle::primary, localized(QStringLiteral("Next")), "next", column, layout);
    layout->addSpacing(6);
    noAccess_ = button(QLButtonStyle::transparent, localized(QStringLiteral("I don't have access to these")),
                       "noAccess", column, layout);
    back_ = button(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addStretch();
    QWidget::setTabOrder(next_, noAccess_);
    QWidget::setTabOrder(noAccess_, back_);
    connect(next_, &QLButton::clicked, this, [this] { nextPressed(); });
    connect(noAccess_, &QLButton::clicked, this, [this] { noAccessPressed(); });
    connect(back_, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyYouWillNeedController::nextPressed() {
    pushNext<NewDeviceKeyChooseMethodController>("NewDeviceKeyChooseMethodController", [](auto &) {});
}

void NewDeviceKeyYouWillNeedController::noAccessPressed() {
    const auto url = hearthcore::Utils::helpArticle(hearthcore::Utils::HelpArticle::forgotPassword);
    if (url && services().urls) services().urls->open(*url);
}

// ---- choose method

std::unique_ptr<QLView> NewDeviceKeyChooseMethodController::loadView() {
    CentredColumn frame{};
    auto root = screenRoot("newDeviceKeyChooseMethod", frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    heading(localized(QStringLiteral("Where is your New Device Key?")), column, layout);
    paragraph(localized(QStringLiteral("Choose where you will read the key from.")), "subtitle", column, layout);
    layout->addSpacing(20);
    mobile_ = button(QLButtonStyle::secondary, localized(QStringLiteral("A phone or tablet (scan a QR code)")),
                     "mobileDevice", column, layout);
    layout->addSpacing(6);
    desktop_ = button(QLButtonStyle::secondary, localized(QStringLiteral("Another computer")), "desktopComputer",
                      column, layout);
    layout->addSpacing(6);
    backupKit_ =
        button(QLButtonStyle::secondary, localized(QStringLiteral("My Backup Kit")), "backupKit", column, layout);
    layout->addSpacing(14);
    back_ = button(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
    layout->addStretch();
    // The camera route is offered where the app has it.
    mobile_->setVisible(hearthcore::desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard)
                            .contains(kNewDeviceKeyLoginWithCameraIdentifier));
    QWidget::setTabOrder(mobile_, desktop_);
    QWidget::setTabOrder(desktop_, backupKit_);
    QWidget::setTabOrder(backupKit_, back_);
    connect(mobile_, &QLButton::clicked, this, [this] { mobileDevicePressed(); });
    connect(desktop_, &QLButton::clicked, this, [this] { desktopComputerPressed(); });
    connect(backupKit_, &QLButton::clicked, this, [this] { backupKitPressed(); });
    connect(back_, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(frame.content);
    return root;
}

void NewDeviceKeyChooseMethodController::viewDidLoad() {
    NewDeviceLoginScreen::viewDidLoad();
    if (services().orvenelService)
        (void)services().orvenelService->viewedStage(hearthcore::OVStageName::selectOtherDevice, false, true);
}

void NewDeviceKeyChooseMethodController::mobileDevicePressed() {
    if (auto *window = delegate()) window->showNewDeviceKeyLoginWithCamera();
}

void NewDeviceKeyChooseMethodController::desktopComputerPressed() {
    pushNext<NewDeviceKeyLoginManuallyController>("NewDeviceKeyLoginManuallyController",
                                                  [](NewDeviceKeyLoginManuallyController &next) {
                                                      next.setStyle(NewDeviceKeyLoginManuallyStyle::desktopComputer);
                                                  });
}

void NewDeviceKeyChooseMethodController::backupKitPressed() {
    pushNext<NewDeviceKeyLoginManuallyController>(
        "NewDeviceKeyLoginManuallyController",
        [](NewDeviceKeyLoginManuallyController &next) { next.setStyle(NewDeviceKeyLoginManuallyStyle::backupKit); });
}

}  // namespace quenlock
