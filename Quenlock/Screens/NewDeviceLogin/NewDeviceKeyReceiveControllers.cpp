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

}  // namespace

// ---- you will need

std::unique_ptr<QLView> NewDeviceKeyYouWillNeedController::loadView() {
    CentredColumn frame{};
    auto root = flowScreenRoot("newDeviceKeyYouWillNeed", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Add this computer to your account")), column, layout);
    flowParagraph(localized(QStringLiteral("You will need:")), "youWillNeed", column, layout);
    layout->addSpacing(6);
    flowParagraph(localized(QStringLiteral("• Another device where you are logged in to Quenlock, or your Backup Kit")),
                  "otherDevice", column, layout);
    flowParagraph(localized(QStringLiteral("• Your master password")), "masterPassword", column, layout);
    layout->addSpacing(20);
    next_ = flowButton(QLButtonStyle::primary, localized(QStringLiteral("Next")), "next", column, layout);
    layout->addSpacing(6);
    noAccess_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("I don't have access to these")),
                           "noAccess", column, layout);
    back_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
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
    auto root = flowScreenRoot("newDeviceKeyChooseMethod", kScreenSize, kColumnWidth, frame);
    auto *column = frame.column;
    auto *layout = frame.layout;
    flowHeading(localized(QStringLiteral("Where is your New Device Key?")), column, layout);
    flowParagraph(localized(QStringLiteral("Choose where you will read the key from.")), "subtitle", column, layout);
    layout->addSpacing(20);
    mobile_ = flowButton(QLButtonStyle::secondary, localized(QStringLiteral("A phone or tablet (scan a QR code)")),
                         "mobileDevice", column, layout);
    layout->addSpacing(6);
    desktop_ = flowButton(QLButtonStyle::secondary, localized(QStringLiteral("Another computer")), "desktopComputer",
                          column, layout);
    layout->addSpacing(6);
    backupKit_ =
        flowButton(QLButtonStyle::secondary, localized(QStringLiteral("My Backup Kit")), "backupKit", column, layout);
    layout->addSpacing(14);
    back_ = flowButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), "back", column, layout);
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
