#include "Quenlock/Shell/OpeningScreen.h"

#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "Quenlock/Screens/SignUp/SignUpScreens.h"
#include "Quenlock/Screens/SignUp/SignupController.h"
#include "Quenlock/Shell/MainWindowController.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;

OpeningScreenController::OpeningScreenController(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                                                 std::shared_ptr<OnBoardingService> onBoardingService)
    : orvenelService_(std::move(orvenelService)), onBoardingService_(std::move(onBoardingService)) {}

OpeningScreenController::~OpeningScreenController() = default;

std::unique_ptr<hearthcore::desktop::QLView> OpeningScreenController::loadView() {
    auto root = std::make_unique<hearthcore::desktop::QLView>();
    root->setObjectName("openingScreen");
    root->resize(MainWindowController::kSize);
    // The screens pushed over this one sit inside its root view: only the content below it is hidden under them.
    auto *view = new hearthcore::desktop::QLView(root.get());
    view->setObjectName("content");
    auto *rootLayout = new QVBoxLayout(root.get());
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(view);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(2);
    auto *title = new QLabel(QStringLiteral("Welcome to Quenlock"), view);
    title->setObjectName("title");
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    auto *line = new QLabel(QStringLiteral("One master password keeps every other password safe."), view);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(line);
    layout->addSpacing(24);
    create_ = new QLButton(QLButtonStyle::primary, QStringLiteral("Create an account"), {}, view);
    create_->setObjectName("createAccount");
    create_->setFixedWidth(240);
    existing_ = new QLButton(QLButtonStyle::secondary, QStringLiteral("I already have an account"), {}, view);
    existing_->setObjectName("existingAccount");
    existing_->setFixedWidth(240);
    layout->addWidget(create_, 0, Qt::AlignHCenter);
    layout->addWidget(existing_, 0, Qt::AlignHCenter);
    layout->addStretch(3);
    connect(create_, &QLButton::clicked, this, [this] { createAccountPressed(); });
    connect(existing_, &QLButton::clicked, this, [this] { existingAccountPressed(); });
    setContentView(view);
    return root;
}

void OpeningScreenController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (orvenelService_)
        (void)orvenelService_->viewedStage(hearthcore::OVStageName::openingScreen, std::nullopt, std::nullopt);
}

void OpeningScreenController::createAccountPressed() {
    if (delegate_) {
        auto form = QLStoryboardFactory::instantiateController<SignupController>(
            std::string(kSignupControllerIdentifier), kSignupStoryboardName);
        if (form) {
            form->setDelegate(delegate_.data());
            delegate_->closeModalWindowControllers();
            delegate_->pushViewController(form, true);
        }
    }
    if (onBoardingService_) onBoardingService_->setOnBoardingStatus(OnBoardingStatus::creatingAccount);
}

void OpeningScreenController::existingAccountPressed() {
    if (delegate_) {
        auto first = QLStoryboardFactory::instantiateController<NewDeviceKeyYouWillNeedController>(
            std::nullopt, kNewDeviceKeyReceiveKeyStoryboard);
        if (first) {
            first->setDelegate(delegate_.data());
            delegate_->closeModalWindowControllers();
            delegate_->pushViewController(first, true);
        }
    }
    if (onBoardingService_) onBoardingService_->setOnBoardingStatus(OnBoardingStatus::login);
}

}  // namespace quenlock
