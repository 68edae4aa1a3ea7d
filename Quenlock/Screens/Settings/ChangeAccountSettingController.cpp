#include "Quenlock/Screens/Settings/ChangeAccountSettingController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/Settings/SettingsIcons.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;
using Stage = ChangeAccountSettingStage;
using Option = ChangeAccountSettingOption;

namespace {

constexpr int kColumnWidth = 380;
constexpr int kSpinnerSize = 20;
constexpr int kMascotSize = 72;

}  // namespace

ChangeAccountSettingControllerDelegate::~ChangeAccountSettingControllerDelegate() = default;

ChangeAccountSettingController::ChangeAccountSettingController(ChangeAccountSettingServices services)
    : services_(std::move(services)) {}

ChangeAccountSettingController::~ChangeAccountSettingController() {
    lifetime_.end();
    if (change_) change_->end();
    if (secureField_) secureField_->wipe();
}

Stage ChangeAccountSettingController::stage() const {
    return change_ ? change_->stage() : Stage::confirmPassword;
}

QLineEdit *ChangeAccountSettingController::textField() const {
    if (option_ == Option::email && stage() != Stage::confirmPassword) return plainField_;
    return secureField_;
}

std::unique_ptr<QLView> ChangeAccountSettingController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("changeAccountSetting");
    followAppearance(*root);
    root->resize(kSize);
    auto *rootLayout = new QVBoxLayout(root.get());
    rootLayout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QLView(root.get());
    content->setObjectName("content");
    rootLayout->addWidget(content);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 24, 0, 20);
    auto *column = new QWidget(content);
    column->setFixedWidth(kColumnWidth);
    outer->addStretch();
    outer->addWidget(column);
    outer->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    titleLabel_ = new QLabel(column);
    titleLabel_->setObjectName("title");
    QFont titleFont = titleLabel_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setAlignment(Qt::AlignHCenter);
    titleLabel_->setWordWrap(true);
    layout->addWidget(titleLabel_);
    layout->addSpacing(8);
    subtitleLabel_ = new QLabel(column);
    subtitleLabel_->setObjectName("subtitle");
    subtitleLabel_->setAlignment(Qt::AlignHCenter);
    subtitleLabel_->setWordWrap(true);
    layout->addWidget(subtitleLabel_);
    layout->addSpacing(18);

    bromImageView_ = new hearthcore::desktop::ImageView(column);
    bromImageView_->setObjectName("successImage");
    bromImageView_->setFixedSize(kMascotSize, kMascotSize);
    bromImageView_->setImage(changeSuccessImage(kMascotSize, root->devicePixelRatioF()));
    layout->addWidget(bromImageView_, 0, Qt::AlignHCenter);
    successLabel_ = new QLabel(column);
    successLabel_->setObjectName("successMessage");
    QFont successFont = successLabel_->font();
    successFont.setPointSizeF(successFont.pointSizeF() * 1.3);
    successFont.setBold(true);
    successLabel_->setFont(successFont);
    successLabel_->setAlignment(Qt::AlignHCenter);
    successLabel_->setWordWrap(true);
    layout->addWidget(successLabel_);

    fieldArea_ = new QWidget(column);
    auto *fieldLayout = new QVBoxLayout(fieldArea_);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(0);
    focusView_ = new hearthcore::desktop::QLFocusRingView(fieldArea_);
    focusView_->setObjectName("fieldRing");
    focusView_->setCornerRadius(6);
    focusView_->setMinimumHeight(36);
    auto *ringLayout = new QHBoxLayout(focusView_);
    ringLayout->setContentsMargins(11, 4, 11, 4);
    secureField_ = new hearthcore::desktop::QLSecureTextField(focusView_);
    secureField_->setObjectName("secureField");
    secureField_->setFrame(false);
    ringLayout->addWidget(secureField_);
    plainField_ = new hearthcore::desktop::QLTextField(focusView_);
    plainField_->setObjectName("plainField");
    plainField_->setFrame(false);
    ringLayout->addWidget(plainField_);
    focusView_->setUp(*secureField_, false);
    fieldLayout->addWidget(focusView_);
    confirmationField_ = new QLabel(fieldArea_);
    confirmationField_->setObjectName("confirmationField");
    confirmationField_->setAccessibleName(localized(QStringLiteral("New email address")));
    QFont confirmationFont = confirmationField_->font();
    confirmationFont.setPointSizeF(confirmationFont.pointSizeF() * 1.2);
    confirmationFont.setBold(true);
    confirmationField_->setFont(confirmationFont);
    confirmationField_->setAlignment(Qt::AlignHCenter);
    confirmationField_->setWordWrap(true);
    confirmationField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fieldLayout->addWidget(confirmationField_);
    fieldLayout->addSpacing(8);
    passwordBar_ = new hearthcore::desktop::QLPasswordBar(fieldArea_);
    passwordBar_->setObjectName("passwordStrength");
    passwordBar_->setAccessibleName(localized(QStringLiteral("Password strength")));
    passwordBar_->setFixedSize(kColumnWidth, 6);
    fieldLayout->addWidget(passwordBar_);
    tipsView_ = new QLabel(localized(QStringLiteral("<b>Tips for a strong master password</b><br>"
                                                    "• Make it long: a few random words, or 12 characters or more<br>"
                                                    "• Mix in numbers, symbols and capitals<br>"
                                                    "• Use it for Quenlock only, never for another site")),
                           fieldArea_);
    tipsView_->setObjectName("tips");
    static_cast<QLabel *>(tipsView_.data())->setTextFormat(Qt::RichText);
    static_cast<QLabel *>(tipsView_.data())->setWordWrap(true);
    fieldLayout->addSpacing(4);
    fieldLayout->addWidget(tipsView_);
    layout->addWidget(fieldArea_);
    layout->addSpacing(10);

    errorLabel_ = new QLabel(column);
    errorLabel_->setObjectName("error");
    styleErrorLine(*errorLabel_);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorLabel_);
    layout->addSpacing(6);
    auto *spinnerRow = new QWidget(column);
    spinnerRow->setFixedHeight(kSpinnerSize);
    progressIndicator_ = new hearthcore::desktop::QLCircularProgressIndicator(spinnerRow);
    progressIndicator_->setObjectName("progress");
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Working")));
    progressIndicator_->setGeometry((kColumnWidth - kSpinnerSize) / 2, 0, kSpinnerSize, kSpinnerSize);
    progressIndicator_->awake();
    layout->addWidget(spinnerRow);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    cancelButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Cancel")), {}, column);
    cancelButton_->setObjectName("cancel");
    backButton_ = new QLButton(QLButtonStyle::transparent, QString(), {}, column);
    backButton_->setObjectName("back");
    actionButton_ = new QLButton(QLButtonStyle::primary, QString(), {}, column);
    actionButton_->setObjectName("action");
    actionButton_->setAutoDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(backButton_);
    buttons->addStretch();
    buttons->addWidget(actionButton_);
    layout->addLayout(buttons);

    QWidget::setTabOrder(secureField_, plainField_);
    QWidget::setTabOrder(plainField_, cancelButton_);
    QWidget::setTabOrder(cancelButton_, backButton_);
    QWidget::setTabOrder(backButton_, actionButton_);
    connect(actionButton_, &QLButton::clicked, this, [this] { didPressActionButton(); });
    connect(backButton_, &QLButton::clicked, this, [this] { didPressBackButton(); });
    connect(cancelButton_, &QLButton::clicked, this, [this] { didPressCancelButton(); });
    setContentView(content);
    return root;
}

void ChangeAccountSettingController::viewDidLoad() {
    ViewController::viewDidLoad();
    change_ = AccountSettingChange::create(services_.accountService, option_);
    const auto self = std::static_pointer_cast<ChangeAccountSettingController>(shared_from_this());
    secureField_->setDelegate(self);
    plainField_->setDelegate(self);
    progressIndicator_->hide();
    setStage(Stage::confirmPassword, false, true);
}

void ChangeAccountSettingController::viewDidAppear() {
    if (QLineEdit *field = textField(); field && field->isVisible() && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
}

SecretString ChangeAccountSettingController::typedText() const {
    if (textField() == secureField_.data()) return secureField_->secretText();
    const QByteArray bytes = plainField_->text().toUtf8();
    return SecretString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

int ChangeAccountSettingController::typedCharacters() const {
    QLineEdit *field = textField();
    return field && !field->isHidden() ? static_cast<int>(field->text().size()) : 0;
}

void ChangeAccountSettingController::setStage(Stage, bool animated, bool forward) {
    auto *target = qobject_cast<QLView *>(contentView());
    if (animated && target) prepareForSelfTransition(target);
    applyStage();
    updateActionButton();
    if (QLineEdit *field = textField(); field && viewIfLoaded() && viewIfLoaded()->isVisible() && field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
    if (animated && target)
        selfTransition(forward ? hearthcore::desktop::TransitionAnimation::slideLeft
                               : hearthcore::desktop::TransitionAnimation::slideRight,
                       kStageDuration);
}

void ChangeAccountSettingController::applyStage() {
    const Stage current = stage();
    const ChangeStageTexts texts = changeStageTexts(option_, current);
    const ChangeStageControls shown = changeStageControls(option_, current);
    secureField_->wipe();
    plainField_->clear();
    errorLabel_->clear();
    errorLabel_->hide();
    titleLabel_->setText(texts.title);
    titleLabel_->setVisible(!texts.title.isEmpty());
    subtitleLabel_->setText(texts.subtitle);
    subtitleLabel_->setVisible(!texts.subtitle.isEmpty());
    const bool secure = shown.secureEntry;
    secureField_->setVisible(shown.textField && secure);
    plainField_->setVisible(shown.textField && !secure);
    for (QLineEdit *field : {static_cast<QLineEdit *>(secureField_.data()), static_cast<QLineEdit *>(plainField_)}) {
        field->setPlaceholderText(texts.placeholder);
        field->setAccessibleName(texts.placeholder.isEmpty() ? texts.title : texts.placeholder);
    }
    focusView_->setVisible(shown.textField);
    confirmationField_->setText(shown.confirmationField ? change_->newValueText() : QString());
    confirmationField_->setVisible(shown.confirmationField);
    passwordBar_->setVisible(shown.passwordBar);
    passwordBar_->setPasswordStrength(0);
    passwordStrength_ = current == Stage::confirmNewValue ? passwordStrength_ : 0;
    tipsView_->setVisible(shown.tips);
    backButton_->setText(texts.backTitle);
    backButton_->setVisible(shown.backButton);
    cancelButton_->setVisible(shown.cancelButton);
    actionButton_->setText(texts.actionTitle);
    actionButton_->setVisible(shown.actionButton);
    bromImageView_->setVisible(shown.mascot);
    successLabel_->setText(texts.successMessage);
    successLabel_->setAccessibleName(QString(texts.successMessage).replace(QStringLiteral("\n "), QStringLiteral(" ")));
    successLabel_->setVisible(shown.successLabel);
}

void ChangeAccountSettingController::updateActionButton() {
    actionButton_->setEnabled(!isBusy() && changeActionEnabled(option_, stage(), typedCharacters()));
}

void ChangeAccountSettingController::applyBusy() {
    const bool busy = isBusy();
    secureField_->setEnabled(!busy);
    plainField_->setEnabled(!busy);
    cancelButton_->setEnabled(!busy);
    backButton_->setEnabled(!busy);
    updateActionButton();
    QPointer<QWidget> area = fieldArea_;
    const double alpha = busy ? kBusyFieldAlpha : 1.0;
    hearthcore::desktop::AnimationGroup::run(0.2, hearthcore::desktop::Curve::standard(), [area, alpha] {
        if (area) hearthcore::desktop::setAlpha(*area, alpha);
    });
    progressIndicator_->setVisible(busy);
    if (busy)
        progressIndicator_->startAnimation();
    else
        progressIndicator_->stopAnimation();
}

void ChangeAccountSettingController::showError(ChangeMessage message) {
    errorLabel_->setText(changeMessage(message, option_));
    errorLabel_->show();
    focusView_->setFocused(true);
}

void ChangeAccountSettingController::didPressActionButton() {
    if (!change_ || isBusy() || !actionButton_->isEnabled()) return;
    if (stage() == Stage::success) {
        closeWindow();
        return;
    }
    const Stage before = stage();
    if (option_ == Option::password && before == Stage::createNewValue && services_.passwordService) {
        SecretString typed = typedText();
        std::string text(typed.data(), typed.size());
        passwordStrength_ = services_.passwordService->getPasswordStrength(text, 100);
        hearthcore::wipe(text);
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    change_->submit(typedText(), [this, alive](const AccountSettingChange::Outcome &outcome) {
        if (!alive.expired()) submitted(outcome);
    });
    if (isBusy()) applyBusy();
}

void ChangeAccountSettingController::submitted(const AccountSettingChange::Outcome &outcome) {
    applyBusy();
    if (outcome.message) {
        showError(*outcome.message);
        return;
    }
    if (outcome.stage == Stage::success && option_ == Option::password &&
        passwordStrength_ >= hearthcore::Achievement::minScoreForStrongPassword && delegate()) {
        std::weak_ptr<bool> alive = lifetime_.token();
        delegate()->presentAchievements({hearthcore::AchievementID::strongMasterPassword}, [this, alive] {
            if (!alive.expired()) showSuccess();
        });
        return;
    }
    if (outcome.stage == Stage::success) {
        showSuccess();
        return;
    }
    setStage(outcome.stage, true, true);
}

void ChangeAccountSettingController::showSuccess() {
    setStage(Stage::success, true, true);
}

void ChangeAccountSettingController::didPressBackButton() {
    if (!change_ || !change_->back()) return;
    setStage(stage(), true, false);
}

void ChangeAccountSettingController::didPressCancelButton() {
    if (isBusy()) return;
    closeWindow();
}

void ChangeAccountSettingController::closeWindow() {
    if (change_) change_->end();
    secureField_->wipe();
    QWidget *view = viewIfLoaded();
    if (QWidget *window = view ? view->window() : nullptr; window && window != view) window->close();
}

bool ChangeAccountSettingController::handleSpecialCharacter(QLineEdit &,
                                                            hearthcore::desktop::KeyboardSelector selector) {
    if (selector != hearthcore::desktop::KeyboardSelector::Enter || !actionButton_->isEnabled()) return false;
    didPressActionButton();
    return true;
}

void ChangeAccountSettingController::focusDidChange(QLineEdit &, bool focused) {
    focusView_->setFocused(focused);
}

void ChangeAccountSettingController::textDidChange(QLineEdit &field) {
    errorLabel_->hide();
    if (&field == plainField_.data() && option_ == Option::email && stage() == Stage::createNewValue) {
        const QString lower = field.text().toLower();
        if (lower != field.text()) {
            const int cursor = field.cursorPosition();
            field.setText(lower);
            field.setCursorPosition(cursor);
        }
    }
    if (&field == secureField_.data() && option_ == Option::password && stage() == Stage::createNewValue &&
        services_.passwordService) {
        SecretString typed = secureField_->secretText();
        std::string text(typed.data(), typed.size());
        passwordBar_->setPasswordStrength(services_.passwordService->getPasswordStrength(text, 100));
        hearthcore::wipe(text);
    }
    updateActionButton();
}

}  // namespace quenlock
