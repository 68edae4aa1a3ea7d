#include "Quenlock/Screens/SignUp/SignupController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/EmailAddress.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/SignUp/SignUpRules.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLFocusRingView;
using hearthcore::desktop::QLSecureTextField;
using hearthcore::desktop::QLTextField;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kLogoSize = 64;
constexpr int kLogoGap = 14;
constexpr int kFieldHeight = 36;

// A field inside its focus ring, which draws the focus in place of the field's own frame.
QLFocusRingView *ringAround(QLineEdit &field, QWidget *parent) {
    auto *ring = new QLFocusRingView(parent);
    ring->setCornerRadius(6);
    ring->setMinimumHeight(kFieldHeight);
    field.setParent(ring);
    field.setFrame(false);
    auto *layout = new QHBoxLayout(ring);
    layout->setContentsMargins(11, 4, 11, 4);
    layout->addWidget(&field);
    ring->setUp(field, false);
    return ring;
}

bool isReturn(const QEvent &event) {
    if (event.type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent &>(event).key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

SignupControllerDelegate::~SignupControllerDelegate() = default;

SignupController::SignupController(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                                   std::shared_ptr<hearthcore::PasswordService> passwordService)
    : orvenelService_(std::move(orvenelService)), passwordService_(std::move(passwordService)) {}

SignupController::~SignupController() {
    wipePassword();
}

std::unique_ptr<QLView> SignupController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("signupForm");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);

    logoContainer_ = new QWidget(column);
    logoContainer_->setObjectName("logo");
    fullLogoHeight_ = kLogoSize + kLogoGap;
    logoContainer_->setFixedHeight(fullLogoHeight_);
    logoImageView_ = new hearthcore::desktop::ImageView(logoContainer_);
    logoImageView_->setObjectName("logoImage");
    logoImageView_->setGeometry((kColumnWidth - kLogoSize) / 2, 0, kLogoSize, kLogoSize);
    logoImageView_->setImage(signUpLogoImage(kLogoSize, root->devicePixelRatioF()));
    layout->addWidget(logoContainer_);

    header_ = new QLabel(localized(QStringLiteral("Create your account")), column);
    header_->setObjectName("header");
    QFont headerFont = header_->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.6);
    headerFont.setBold(true);
    header_->setFont(headerFont);
    header_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(header_);
    layout->addSpacing(6);
    subtitle_ = new QLabel(
        localized(QStringLiteral("Your master password is the one password you will need to remember.")), column);
    subtitle_->setObjectName("subtitle");
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(subtitle_);
    layout->addSpacing(18);

    emailTextField_ = new QLTextField;
    emailTextField_->setObjectName("email");
    emailTextField_->setPlaceholderText(localized(QStringLiteral("E-mail address")));
    emailTextField_->setAccessibleName(localized(QStringLiteral("E-mail address")));
    emailTextField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    emailRing_ = ringAround(*emailTextField_, column);
    layout->addWidget(emailRing_);
    layout->addSpacing(10);

    passwordTextField_ = new QLSecureTextField;
    passwordTextField_->setObjectName("masterPassword");
    passwordTextField_->setPlaceholderText(localized(QStringLiteral("Master password")));
    passwordTextField_->setAccessibleName(localized(QStringLiteral("Master password")));
    passwordTextField_->setValidatesPassword(true);
    passwordRing_ = ringAround(*passwordTextField_, column);
    layout->addWidget(passwordRing_);
    layout->addSpacing(8);

    passwordBar_ = new hearthcore::desktop::QLPasswordBar(column);
    passwordBar_->setObjectName("passwordStrength");
    passwordBar_->setAccessibleName(localized(QStringLiteral("Password strength")));
    passwordBar_->setFixedSize(kColumnWidth, 6);
    layout->addWidget(passwordBar_);

    tipGapView_ = new QWidget(column);
    tipGapView_->setFixedHeight(0);
    layout->addWidget(tipGapView_);
    tipsContainerView_ = new QWidget(column);
    tipsContainerView_->setObjectName("tips");
    tipsContainerView_->setFixedHeight(0);
    auto *tipsLayout = new QVBoxLayout(tipsContainerView_);
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    tipsTextField_ =
        new QLabel(localized(QStringLiteral("<b>Tips for a strong master password</b><br>"
                                            "• Make it long: a few random words, or 12 characters or more<br>"
                                            "• Mix in numbers, symbols and capitals<br>"
                                            "• Use it for Quenlock only, never for another site<br>"
                                            "• Keep it somewhere safe: it is the key to everything in your vault")),
                   tipsContainerView_);
    tipsTextField_->setObjectName("tipsText");
    tipsTextField_->setTextFormat(Qt::RichText);
    tipsTextField_->setWordWrap(true);
    tipsTextField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipsLayout->addWidget(tipsTextField_);
    tipsLayout->addStretch();
    layout->addWidget(tipsContainerView_);
    layout->addSpacing(12);

    errorTextField_ = new QLabel(column);
    errorTextField_->setObjectName("error");
    styleErrorLine(*errorTextField_);
    errorTextField_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorTextField_);
    layout->addSpacing(8);

    auto *policy = new QWidget(column);
    policy->setObjectName("policy");
    auto *policyLayout = new QHBoxLayout(policy);
    policyLayout->setContentsMargins(0, 0, 0, 0);
    policyLayout->setSpacing(6);
    policyAgreeButton_ = new QCheckBox(policy);
    policyAgreeButton_->setObjectName("policyAgree");
    policyAgreeButton_->setAccessibleName(
        localized(QStringLiteral("I accept the terms of service and privacy policy")));
    policyAgreeLabel_ = new QLabel(policy);
    policyAgreeLabel_->setObjectName("policyAgreeLabel");
    policyAgreeLabel_->setWordWrap(true);
    policyAgreeLabel_->setBuddy(policyAgreeButton_);
    policyLayout->addWidget(policyAgreeButton_, 0, Qt::AlignTop);
    policyLayout->addWidget(policyAgreeLabel_, 1);
    layout->addWidget(policy);
    layout->addSpacing(16);

    createAccountButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Continue")), {}, column);
    createAccountButton_->setObjectName("continue");
    createAccountButton_->setAutoDefault(true);
    layout->addWidget(createAccountButton_);
    layout->addSpacing(6);
    backButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), {}, column);
    backButton_->setObjectName("back");
    backButton_->setAutoDefault(true);
    layout->addWidget(backButton_);
    layout->addStretch();

    QWidget::setTabOrder(emailTextField_, passwordTextField_);
    QWidget::setTabOrder(passwordTextField_, policyAgreeButton_);
    QWidget::setTabOrder(policyAgreeButton_, createAccountButton_);
    QWidget::setTabOrder(createAccountButton_, backButton_);

    logoHeight_.set(fullLogoHeight_);
    QPointer<QWidget> logo = logoContainer_, tips = tipsContainerView_;
    logoHeight_.onChange = [logo](double height) {
        if (logo) logo->setFixedHeight(std::max(0, static_cast<int>(std::lround(height))));
    };
    tipsHeight_.onChange = [tips](double height) {
        if (tips) tips->setFixedHeight(std::max(0, static_cast<int>(std::lround(height))));
    };

    connect(createAccountButton_, &QLButton::clicked, this, [this] { createAccount(); });
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    connect(policyAgreeButton_, &QCheckBox::clicked, this, [this] { policyPressed(); });
    policyAgreeButton_->installEventFilter(this);
    policyAgreeLabel_->installEventFilter(this);
    setContentView(content);
    return root;
}

void SignupController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (orvenelService_) (void)orvenelService_->viewedStage(hearthcore::OVStageName::createAccount, true, false);
    errorTextField_->hide();
    auto self = std::static_pointer_cast<SignupController>(shared_from_this());
    emailTextField_->setDelegate(self);
    passwordTextField_->setDelegate(self);
    tipsContainerView_->hide();
    passwordBar_->setup();
    updateCreateAccountButton();
    setupPolicyAgreeTitle();
}

void SignupController::viewDidAppear() {
    createAccountButton_->setTitle(localized(QStringLiteral("Continue")));
    if (viewIfLoaded() && viewIfLoaded()->window() && viewIfLoaded()->isVisible())
        emailTextField_->setFocus(Qt::OtherFocusReason);
}

void SignupController::setupPolicyAgreeTitle() {
    // The underlined parts are only styled: a click anywhere on the line ticks the box.
    policyAgreeLabel_->setTextFormat(Qt::RichText);
    policyAgreeLabel_->setText(localized(QStringLiteral("I accept the ")).toHtmlEscaped() + QStringLiteral("<u>") +
                               localized(QStringLiteral("terms of service")).toHtmlEscaped() +
                               QStringLiteral("</u> and <u>privacy policy</u>"));
}

void SignupController::updateCreateAccountButton() {
    createAccountButton_->setEnabled(!emailTextField_->text().isEmpty() && !passwordTextField_->text().isEmpty());
}

void SignupController::updatePasswordStrength() {
    if (passwordTextField_->text().isEmpty()) {
        passwordStrength_ = 0;
    } else if (passwordService_) {
        const hearthcore::SecretString secret = passwordTextField_->secretText();
        std::string plain(secret.data(), secret.size());
        passwordStrength_ = std::clamp(passwordService_->getPasswordStrength(plain, 100), 0, 100);
        hearthcore::wipe(plain);
    }
    passwordBar_->setPasswordStrength(passwordStrength_);
    passwordBar_->setAccessibleDescription(localized(QStringLiteral("%1 of 100")).arg(passwordStrength_));
}

void SignupController::textDidChange(QLineEdit &field) {
    if (&field == emailTextField_) {
        const NormalizedEdit edit = normalizeWhileTyping(field.text(), field.cursorPosition());
        if (edit.text != field.text()) {
            field.setText(edit.text);
            field.setCursorPosition(edit.cursor);
        }
    }
    updateCreateAccountButton();
    if (&field == passwordTextField_) updatePasswordStrength();
}

bool SignupController::handleSpecialCharacter(QLineEdit &, hearthcore::desktop::KeyboardSelector selector) {
    if (selector != hearthcore::desktop::KeyboardSelector::Enter || !createAccountButton_->isEnabled()) return false;
    validateAndContinue();
    return true;
}

void SignupController::focusDidChange(QLineEdit &field, bool) {
    if (&field == passwordTextField_) showPasswordTips();
}

void SignupController::showPasswordTips() {
    if (hasAnimatedTips_) return;
    tipsContainerView_->show();
    tipGap_ = kPasswordTipVerticalSpace;
    tipGapView_->setFixedHeight(static_cast<int>(kPasswordTipVerticalSpace));
    // The block opens to the Part's height, or further when its text needs more at this width.
    const double needed = tipsTextField_->heightForWidth(kColumnWidth);
    const double target = std::max(kTipsHeight, needed);
    hearthcore::desktop::AnimationGroup::run([&](hearthcore::desktop::AnimationGroup::Context &) {
        tipsHeight_.set(target);
        logoHeight_.set(0);
        hearthcore::desktop::setAlpha(*logoImageView_, 0.0);
    });
    hasAnimatedTips_ = true;
}

void SignupController::validateAndContinue() {
    SignUpInput input;
    input.email = email();
    input.passwordCharacters = hearthcore::desktop::graphemeCount(passwordTextField_->text());
    input.termsAccepted = policyAgreeButton_->isChecked();
    if (const auto error = firstSignUpError(input)) {
        errorTextField_->setText(signUpErrorMessage(*error));
        errorTextField_->show();
        return;
    }
    errorTextField_->hide();
    if (delegateObject_ && delegate_) delegate_->showConfirmPassword(*this);
}

void SignupController::backPressed() {
    wipePassword();
    if (delegateObject_ && delegate_) delegate_->popViewController();
}

QString SignupController::email() const {
    return normalizedEmailAddress(emailTextField_ ? emailTextField_->text() : QString());
}

hearthcore::SecretString SignupController::password() const {
    return passwordTextField_ ? passwordTextField_->secretText() : hearthcore::SecretString();
}

void SignupController::wipePassword() {
    if (passwordTextField_) passwordTextField_->wipe();
    passwordStrength_ = 0;
    if (passwordBar_) passwordBar_->setPasswordStrength(0, false);
    if (createAccountButton_) updateCreateAccountButton();
}

bool SignupController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == policyAgreeButton_ && isReturn(*event)) {
        // Return on the box continues, as it does in the fields.
        if (createAccountButton_->isEnabled()) validateAndContinue();
        return true;
    }
    if (watched == policyAgreeLabel_ && event->type() == QEvent::MouseButtonRelease &&
        policyAgreeButton_->isEnabled()) {
        policyAgreeButton_->click();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

QImage signUpLogoImage(int size, qreal devicePixelRatio) {
    const QByteArray svg = QByteArray(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)svg"
        R"svg(<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">)svg"
        R"svg(<stop offset="0" stop-color="#5EC0FF"/><stop offset="1" stop-color="#2F86D6"/></linearGradient></defs>)svg"
        R"svg(<path d="M20 28V20a12 12 0 0 1 24 0v8" fill="none" stroke="#2F86D6" stroke-width="6" stroke-linecap="round"/>)svg"
        R"svg(<rect x="10" y="26" width="44" height="34" rx="8" fill="url(#g)"/>)svg"
        R"svg(<circle cx="32" cy="40" r="5" fill="#FFFFFF"/><path d="M29.5 42h5l1.5 9h-8z" fill="#FFFFFF"/></svg>)svg");
    return svgImage(svg, QSize(size, size), devicePixelRatio);
}

}  // namespace quenlock
