#include "Quenlock/Screens/SignUp/ConfirmPasswordController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/SignUp/SignupController.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLFocusRingView;
using hearthcore::desktop::QLSecureTextField;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 360;
constexpr int kLogoSize = 64;
constexpr int kSpinnerSize = 20;

void wipeInPlace(hearthcore::SecretString &secret) {
    hearthcore::wipeBytes(secret.data(), secret.capacity());
    secret.clear();
}

}  // namespace

ConfirmPasswordControllerDelegate::~ConfirmPasswordControllerDelegate() = default;

ConfirmPasswordController::ConfirmPasswordController(AccountCreationServices services,
                                                     std::shared_ptr<hearthcore::OrvenelService> orvenel)
    : services_(std::move(services)), orvenelService_(std::move(orvenel)) {}

ConfirmPasswordController::~ConfirmPasswordController() {
    lifetime_.end();
    wipeInPlace(userPassword_);
}

void ConfirmPasswordController::setup(const QString &email, hearthcore::SecretString password, int passwordStrength) {
    if (creation_ && creation_->email() != email.toStdString()) creation_.reset();
    wipeInPlace(userPassword_);
    userPassword_ = std::move(password);
    userEmail_ = email;
    passwordStrength_ = passwordStrength;
}

void ConfirmPasswordController::setup(SignupController &form) {
    setup(form.email(), form.password(), form.passwordStrength());
    form_ = std::static_pointer_cast<SignupController>(form.shared_from_this());
}

std::unique_ptr<QLView> ConfirmPasswordController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("confirmPassword");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);

    auto *logo = new hearthcore::desktop::ImageView(column);
    logo->setObjectName("logoImage");
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setImage(signUpLogoImage(kLogoSize, root->devicePixelRatioF()));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(14);

    header_ = new QLabel(localized(QStringLiteral("Confirm your master password")), column);
    header_->setObjectName("header");
    QFont headerFont = header_->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.6);
    headerFont.setBold(true);
    header_->setFont(headerFont);
    header_->setAlignment(Qt::AlignHCenter);
    header_->setWordWrap(true);
    layout->addWidget(header_);
    layout->addSpacing(6);
    subtitle_ = new QLabel(localized(QStringLiteral("Type it once more, to be sure it is the one you meant.")), column);
    subtitle_->setObjectName("subtitle");
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(subtitle_);
    layout->addSpacing(18);

    passwordRing_ = new QLFocusRingView(column);
    passwordRing_->setObjectName("passwordRing");
    passwordRing_->setCornerRadius(6);
    passwordRing_->setMinimumHeight(36);
    passwordTextField_ = new QLSecureTextField(passwordRing_);
    passwordTextField_->setObjectName("confirmMasterPassword");
    passwordTextField_->setPlaceholderText(localized(QStringLiteral("Confirm master password")));
    passwordTextField_->setAccessibleName(localized(QStringLiteral("Confirm master password")));
    passwordTextField_->setFrame(false);
    // The length rule only: the equality is checked against the form's password in wiped memory.
    passwordTextField_->setValidatesPassword(true);
    auto *ringLayout = new QHBoxLayout(passwordRing_);
    ringLayout->setContentsMargins(11, 4, 11, 4);
    ringLayout->addWidget(passwordTextField_);
    passwordRing_->setUp(*passwordTextField_, false);
    layout->addWidget(passwordRing_);
    layout->addSpacing(12);

    errorTextField_ = new QLabel(column);
    errorTextField_->setObjectName("error");
    styleErrorLine(*errorTextField_);
    errorTextField_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorTextField_);
    layout->addSpacing(8);

    // The spinner's place is kept whether it shows or not, so nothing moves when it comes.
    auto *spinnerRow = new QWidget(column);
    spinnerRow->setFixedHeight(kSpinnerSize);
    progressIndicator_ = new hearthcore::desktop::QLCircularProgressIndicator(spinnerRow);
    progressIndicator_->setObjectName("progress");
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Creating your account")));
    progressIndicator_->setGeometry((kColumnWidth - kSpinnerSize) / 2, 0, kSpinnerSize, kSpinnerSize);
    progressIndicator_->awake();
    layout->addWidget(spinnerRow);
    layout->addSpacing(12);

    confirmButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Confirm")), {}, column);
    confirmButton_->setObjectName("confirm");
    confirmButton_->setAutoDefault(true);
    layout->addWidget(confirmButton_);
    layout->addSpacing(6);
    backButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), {}, column);
    backButton_->setObjectName("back");
    backButton_->setAutoDefault(true);
    layout->addWidget(backButton_);
    layout->addStretch();

    QWidget::setTabOrder(passwordTextField_, confirmButton_);
    QWidget::setTabOrder(confirmButton_, backButton_);
    connect(confirmButton_, &QLButton::clicked, this, [this] { confirmPressed(); });
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    setContentView(content);
    return root;
}

void ConfirmPasswordController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (orvenelService_)
        (void)orvenelService_->viewedStage(hearthcore::OVStageName::createAccountConfirmMP, true, false);
    passwordTextField_->setDelegate(std::static_pointer_cast<ConfirmPasswordController>(shared_from_this()));
    confirmButton_->setEnabled(false);
    errorTextField_->hide();
    progressIndicator_->hide();
}

void ConfirmPasswordController::viewDidAppear() {
    if (viewIfLoaded() && viewIfLoaded()->window() && viewIfLoaded()->isVisible() && passwordTextField_->isEnabled())
        passwordTextField_->setFocus(Qt::OtherFocusReason);
}

void ConfirmPasswordController::textDidChange(QLineEdit &field) {
    if (&field != passwordTextField_) return;
    errorTextField_->hide();
    errorTextField_->setText(QString());
    // The first attempt needs the button too: it is usable once the field holds text.
    confirmButton_->setEnabled(!isBusy_ && !passwordTextField_->text().isEmpty());
}

bool ConfirmPasswordController::handleSpecialCharacter(QLineEdit &, hearthcore::desktop::KeyboardSelector selector) {
    if (selector != hearthcore::desktop::KeyboardSelector::Enter || !confirmButton_->isEnabled()) return false;
    createAccountAndLogIn();
    return true;
}

bool ConfirmPasswordController::repeatsPassword() const {
    const hearthcore::SecretString typed = passwordTextField_->secretText();
    return typed.size() == userPassword_.size() && std::equal(typed.begin(), typed.end(), userPassword_.begin());
}

void ConfirmPasswordController::showError(const QString &message) {
    errorTextField_->setText(message);
    errorTextField_->show();
}

void ConfirmPasswordController::createAccountAndLogIn() {
    if (isBusy_ || !isViewLoaded()) return;
    if (!passwordTextField_->isValid() || !repeatsPassword()) {
        showError(passwordsDoNotMatchMessage());
        return;
    }
    if (userEmail_.isEmpty()) {
        QL_LOG_ERROR("the confirmation has no e-mail address from the form");
        return;
    }
    errorTextField_->hide();
    isBusy_ = true;
    updateBusyState();
    if (!creation_) creation_ = AccountCreation::create(services_, userEmail_.toStdString());
    std::weak_ptr<bool> alive = lifetime_.token();
    creation_->run(userPassword_, [this, alive](const std::optional<AccountCreationFailure> &failure) {
        if (alive.expired()) return;
        if (failure) {
            handleFailure(*failure);
        } else {
            handleSignupSucceeded();
        }
    });
}

void ConfirmPasswordController::updateBusyState() {
    passwordTextField_->setEnabled(!isBusy_);
    backButton_->setEnabled(!isBusy_);
    confirmButton_->setEnabled(!isBusy_ && !passwordTextField_->text().isEmpty());
    const double alpha = isBusy_ ? kBusyFieldAlpha : 1.0;
    QPointer<QLFocusRingView> ring = passwordRing_;
    hearthcore::desktop::AnimationGroup::run(kFadeDuration, hearthcore::desktop::Curve::standard(), [ring, alpha] {
        if (ring) hearthcore::desktop::setAlpha(*ring, alpha);
    });
    if (isBusy_) {
        progressIndicator_->show();
        progressIndicator_->startAnimation();
    } else {
        progressIndicator_->stopAnimation();
        progressIndicator_->hide();
    }
}

void ConfirmPasswordController::handleFailure(const AccountCreationFailure &failure) {
    isBusy_ = false;
    updateBusyState();
    showError(accountCreationMessage(failure));
    if (viewIfLoaded() && viewIfLoaded()->isVisible()) passwordTextField_->setFocus(Qt::OtherFocusReason);
}

void ConfirmPasswordController::wipeSecrets() {
    wipeInPlace(userPassword_);
    if (passwordTextField_) passwordTextField_->wipe();
    if (confirmButton_) confirmButton_->setEnabled(false);
}

void ConfirmPasswordController::handleSignupSucceeded() {
    isBusy_ = false;
    updateBusyState();
    if (orvenelService_) (void)orvenelService_->postDeviceAdded(hearthcore::OVClientType::app);
    wipeSecrets();
    if (auto form = form_.lock()) form->wipePassword();
    ConfirmPasswordControllerDelegate *next = delegate();
    if (!next) return;
    if (earnsStrongPasswordAchievement(passwordStrength_)) {
        QPointer<QObject> guard = delegateObject_;
        next->presentAchievements({hearthcore::AchievementID::strongMasterPassword}, [guard, next] {
            if (guard) next->showPrepareBackupKit();
        });
    } else {
        next->showPrepareBackupKit();
    }
}

void ConfirmPasswordController::backPressed() {
    if (isBusy_) return;
    wipeSecrets();
    if (auto *previous = delegate()) previous->popViewController();
}

}  // namespace quenlock
