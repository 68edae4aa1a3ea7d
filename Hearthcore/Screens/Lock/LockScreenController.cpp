#include "Hearthcore/Screens/Lock/LockScreenController.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Screens/Lock/LogoutConfirmationController.h"

namespace hearthcore::screens {

using desktop::Animation;
using desktop::ImageView;
using desktop::QLButton;
using desktop::QLButtonStyle;
using desktop::QLFocusRingView;
using desktop::QLSecureTextField;
using desktop::QLView;

namespace {

constexpr std::array<std::pair<VaultUnlockType, std::string_view>, 5> kUnlockTypes{{
    {VaultUnlockType::defaultUnlock, "vault_unlock"},
    {VaultUnlockType::extensionUnlock, "vault_unlock_extension"},
    {VaultUnlockType::widgetUnlock, "vault_unlock_widget"},
    {VaultUnlockType::pairingUnlock, "vault_unlock_pairing"},
    {VaultUnlockType::dialogUnlock, "vault_unlock_dialog"},
}};

const QColor kNormal("#50bbff"), kNormalSelection("#D1E7F4"), kSuccess("#A8C957"), kFailure("#DF4949");

QColor catalogueColour(const char *name, const QColor &fallback) {
    return desktop::catalogueColor(name).value_or(fallback);
}

// The password's text in each look, in the catalogue's text forms of the accent, success and failure colours
// (the rings keep the lighter forms: a ring needs no text contrast).
QColor normalText() {
    return catalogueColour("QLAccentTextColor", kNormal);
}
QColor successText() {
    return catalogueColour("QLSuccessTextColor", kSuccess);
}
QColor failureText() {
    return catalogueColour("QLWarningColor", kFailure);
}

}  // namespace

std::string_view rawValue(VaultUnlockType type) {
    for (const auto &[t, raw] : kUnlockTypes)
        if (t == type) return raw;
    return "vault_unlock";
}

std::optional<VaultUnlockType> vaultUnlockTypeFromRawValue(std::string_view text) {
    for (const auto &[t, raw] : kUnlockTypes)
        if (raw == text) return t;
    return std::nullopt;
}

float cursorFraction(int characters, double fieldWidth, double editorWidth) {
    if (editorWidth <= 0) return 0.0F;
    const int n = characters == 1 ? 2 : characters;
    return static_cast<float>(std::min(fieldWidth, 9.0 * n) / editorWidth);
}

std::shared_ptr<LockScreenController> LockScreenController::create(LockScreenServices services) {
    return std::shared_ptr<LockScreenController>(new LockScreenController(std::move(services)));
}

void LockScreenController::registerIn(desktop::Storyboard &storyboard, LockScreenServices services) {
    storyboard.add("LockScreenController", [services] { return create(services); });
    storyboard.add("LockScreenAuthController", [services] {
        auto screen = create(services);
        screen->authenticateOnly = true;
        return screen;
    });
}

LockScreenController::LockScreenController(LockScreenServices services) : services_(std::move(services)) {}

LockScreenController::~LockScreenController() {
    lifetime_.end();
    if (appearanceSubscription_) appearanceSubscription_->dispose();
    if (passwordTextField_) passwordTextField_->wipe();
}

void LockScreenController::setTopConstraintConstant(std::optional<double> constant) {
    topConstraintConstant_ = constant;
    if (constant && bromImageView_) bromImageView_->move(bromImageView_->x(), static_cast<int>(*constant));
}

bool LockScreenController::touchIDAvailable() const {
    return services_.touchIDService && services_.touchIDService->isAvailable();
}

void LockScreenController::later(double seconds, std::function<void()> task) {
    desktop::laterWhileAlive(lifetime_, seconds, std::move(task));
}

std::unique_ptr<QLView> LockScreenController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("lockScreen");
    root->resize(300, 380);
    // The screen's parts sit on a panel of their own size, kept in the middle of whatever the host gives the view.
    content_ = new QLView(root.get());
    content_->setGeometry(0, 0, 300, 380);
    QLView *view = content_;

    bromImageView_ = new ImageView(view);
    bromImageView_->setObjectName("mascot");
    bromImageView_->setGeometry(90, 20, 120, 120);
    checkImageView_ = new ImageView(view);
    checkImageView_->setObjectName("check");
    checkImageView_->setGeometry(126, 56, 48, 48);

    authenticationTitleLabel_ = new QLabel(QStringLiteral("Enter your master password to continue"), view);
    authenticationTitleLabel_->setAlignment(Qt::AlignCenter);
    authenticationTitleLabel_->setGeometry(10, 146, 280, 20);
    authenticationTitleLabel_->hide();

    auto *errorView = new QLView(view);
    errorView->setObjectName("errorLabel");
    errorView->setGeometry(20, 152, 260, 22);
    errorLabel_ = new QLabel(errorView);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setGeometry(0, 0, 260, 22);
    errorLabel_->setObjectName("error");
    {
        QPalette palette = errorLabel_->palette();
        palette.setColor(QPalette::WindowText, failureText());
        errorLabel_->setPalette(palette);
    }

    fieldContainer_ = new QLView(view);
    fieldContainer_->setGeometry(30, 182, 240, 36);
    passwordFocusView_ = new QLFocusRingView(fieldContainer_);
    passwordFocusView_->setGeometry(0, 0, 240, 36);
    passwordFocusView_->setCornerRadius(6);
    passwordTextField_ = new QLSecureTextField(fieldContainer_);
    passwordTextField_->setObjectName("masterPassword");
    passwordTextField_->setPlaceholderText(QStringLiteral("Master password"));
    passwordTextField_->setAccessibleName(QStringLiteral("Master password"));
    passwordTextField_->setGeometry(10, 4, 220, 28);
    passwordTextField_->setFrame(false);

    progressIndicator_ = new desktop::QLCircularProgressIndicator(view);
    progressIndicator_->setObjectName("progress");
    progressIndicator_->setGeometry(140, 232, 20, 20);
    progressIndicator_->awake();
    progressIndicator_->hide();

    unlockButton_ = new QLButton(QLButtonStyle::primary, QStringLiteral("Unlock"), {}, view);
    unlockButton_->setObjectName("unlock");
    unlockButton_->setGeometry(30, 228, 240, 32);
    continueButton_ = new QLButton(QLButtonStyle::primary, QStringLiteral("Continue"), {}, view);
    continueButton_->setObjectName("continue");
    continueButton_->setGeometry(30, 228, 240, 32);
    continueButton_->hide();
    cancelButton_ = new QLButton(QLButtonStyle::secondary, QStringLiteral("Cancel"), {}, view);
    cancelButton_->setObjectName("cancel");
    cancelButton_->setGeometry(30, 266, 240, 32);
    cancelButton_->hide();

    touchIDButton_ = new QLButton(QLButtonStyle::transparent, QStringLiteral("Use fingerprint"), {}, view);
    touchIDButton_->setObjectName("touchID");
    touchIDButton_->setGeometry(90, 300, 120, 28);

    settingsButton_ = new QLButton(QLButtonStyle::transparent, QString(), QIcon(), view);
    settingsButton_->setObjectName("settings");
    settingsButton_->setAccessibleName(QStringLiteral("Settings"));
    settingsButton_->setIconSize(QSize(16, 16));
    settingsButton_->setGeometry(266, 8, 26, 26);
    updateSettingsIcon();
    settingsMenu_ = new desktop::QLMenu(QString(), view);
    QAction *forgot = settingsMenu_->addItem(QStringLiteral("Forgot password?"));
    QAction *leave = settingsMenu_->addItem(QStringLiteral("Log out"));
    connect(forgot, &QAction::triggered, this, [this] { forgotPassword(); });
    connect(leave, &QAction::triggered, this, [this] { logout(); });

    // Tab goes as the screen reads: the settings at the top, then the field and the buttons below it.
    QWidget::setTabOrder(settingsButton_, passwordTextField_);
    QWidget::setTabOrder(passwordTextField_, unlockButton_);
    QWidget::setTabOrder(unlockButton_, continueButton_);
    QWidget::setTabOrder(continueButton_, cancelButton_);
    QWidget::setTabOrder(cancelButton_, touchIDButton_);
    appearanceSubscription_ = desktop::systemAppearanceChanged().addHandler(
        lifetime_.handle(), [this](bool &, const bool &) { appearanceChanged(); });

    connect(unlockButton_, &QLButton::clicked, this, [this] { unlockButtonPressed(); });
    connect(continueButton_, &QLButton::clicked, this, [this] { continueButtonPressed(); });
    connect(cancelButton_, &QLButton::clicked, this, [this] { cancelButtonPressed(); });
    connect(touchIDButton_, &QLButton::clicked, this, [this] { touchIDPressed(); });
    connect(settingsButton_, &QLButton::clicked, this, [this] { openMenu(settingsButton_); });
    return root;
}

void LockScreenController::viewDidLoad() {
    QLViewController::viewDidLoad();
    QLView *root = viewIfLoaded();
    if (bromImageView_) {
        bromAnimationView_ = new QLView(bromImageView_);
        bromAnimationView_->setGeometry(bromImageView_->rect());
    }
    checkmarkAnimationView_ = new QLView(checkImageView_);
    checkmarkAnimationView_->setGeometry(checkImageView_->rect());
    if (topConstraintConstant_) setTopConstraintConstant(topConstraintConstant_);

    passwordTextField_->setDelegate(std::static_pointer_cast<LockScreenController>(shared_from_this()));
    unlockButton_->setEnabled(false);
    continueButton_->setEnabled(false);
    touchIDButton_->setVisible(touchIDAvailable());
    if (authenticateOnly) {
        unlockButton_->hide();
        continueButton_->show();
        cancelButton_->show();
        authenticationTitleLabel_->show();
    }
    updateErrorLabel(std::nullopt, false, false);
    if (!touchIDAvailable() && resizesForTouchID) {
        root->resize(root->width(), root->height() + static_cast<int>(kNoTouchIDHeightAdjustment));
        content_->resize(content_->width(), content_->height() + static_cast<int>(kNoTouchIDHeightAdjustment));
        setContentSize(QSizeF(root->width(), root->height()));
    }
    lockScreenAnimator_.setTargetView(bromAnimationView_);
    // The check mark draws into its own view inside the check image view.
    lockScreenAnimator_.setTargetCheckView(checkmarkAnimationView_);
    registerForNotification();
    bromImageView_->setImage(QImage());
    checkImageView_->setImage(QImage());
    root->installEventFilter(this);
}

void LockScreenController::registerForNotification() {
    auto self = std::static_pointer_cast<LockScreenController>(shared_from_this());
    if (services_.screenUnlocked)
        noteTokenBag_.push_back(services_.screenUnlocked->addHandler(
            self, [](LockScreenController &screen, const Unit &) { screen.refresh(); }));
    if (services_.applicationWillReopen)
        noteTokenBag_.push_back(services_.applicationWillReopen->addHandler(
            self, [](LockScreenController &screen, const Unit &) { screen.lockOptions = {}; }));
}

bool LockScreenController::eventFilter(QObject *watched, QEvent *event) {
    QLView *root = viewIfLoaded();
    if (watched == root && event->type() == QEvent::Resize && content_) {
        content_->move(std::max(0, (root->width() - content_->width()) / 2),
                       std::max(0, (root->height() - content_->height()) / 2));
    }
    if (watched == root && event->type() == QEvent::Show) {
        // Follow the window the screen sits in, for its activations.
        if (observedWindow_ != root->window()) {
            if (observedWindow_) observedWindow_->removeEventFilter(this);
            observedWindow_ = root->window();
            if (observedWindow_ != root) observedWindow_->installEventFilter(this);
        }
        viewDidAppear();
    } else if (watched == root && event->type() == QEvent::Hide) {
        viewDidDisappear();
    } else if (watched == observedWindow_ && event->type() == QEvent::WindowActivate) {
        touchIDButton_->setVisible(touchIDAvailable());
        if (services_.touchIDService) {
            const Result<Unit> can = services_.touchIDService->canAuthWithBiometrics();
            if (can.hasError() && can.error().area<BiometricIDError>() == BiometricIDError::lockedOut)
                updateErrorLabel(QStringLiteral("Your password is required to enable Touch ID"), true, true);
        }
    }
    return QLViewController::eventFilter(watched, event);
}

void LockScreenController::viewDidAppear() {
    if (appeared_) return;
    appeared_ = true;
    refresh();
    if (MAINAPP.load() && !lockOptions.contains(LockScreenOption::suppressTouchIDPrompt)) (void)unlockWithTouchID();
    lockOptions = {};
}

void LockScreenController::viewDidDisappear() {
    if (!appeared_) return;
    appeared_ = false;
    if (bromAnimationView_) bromAnimationView_->layer().removeAllAnimations();
    passwordTextField_->wipe();
    unlockButton_->setEnabled(false);
    continueButton_->setEnabled(false);
    checkImageView_->hide();
    resetTextColors();
    triggeredSuccess_ = false;
}

void LockScreenController::refresh() {
    if (!isViewLoaded()) return;
    if (bromAnimationView_) bromAnimationView_->layer().removeAllAnimations();
    resetTextColors();
    if (viewIfLoaded()->window() && viewIfLoaded()->isVisible()) passwordTextField_->setFocus(Qt::OtherFocusReason);
    resetTextColors();
    later(0.2, [this] { lockScreenAnimator_.playIntro(); });
}

void LockScreenController::updateSettingsIcon() {
    const QImage gear = desktop::kitIcon(QStringLiteral("gear")).value_or(QImage());
    settingsButton_->setImage(QIcon(QPixmap::fromImage(desktop::withTint(gear, desktop::palette::qlLabelFontColor()))));
}

void LockScreenController::appearanceChanged() {
    if (!isViewLoaded()) return;
    updateSettingsIcon();
    if (errorLabel_) {
        QPalette palette = errorLabel_->palette();
        palette.setColor(QPalette::WindowText, failureText());
        errorLabel_->setPalette(palette);
    }
    if (triggeredSuccess_) return;
    if (errorLabelTarget_) {
        QColor selectionBackground = failureText();
        selectionBackground.setAlphaF(0.4F);
        setPasswordLook(failureText(), failureText(), selectionBackground,
                        catalogueColour("QLFocusRingFailureColor", kFailure));
    } else {
        setPasswordLook(normalText(), normalText(), catalogueColour("QLAccentTertiaryColor", kNormalSelection),
                        catalogueColour("QLFocusRingFocusedColor", kNormal));
    }
}

void LockScreenController::setPasswordLook(const QColor &text, const QColor &selection,
                                           const QColor &selectionBackground, const QColor &ring) {
    QPalette palette = passwordTextField_->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::HighlightedText, selection);
    palette.setColor(QPalette::Highlight, selectionBackground);
    passwordTextField_->setPalette(palette);
    desktop::QLFocusStates states = passwordFocusView_->focusStatesInfo();
    states.on.borderColor = ring;
    passwordFocusView_->setFocusStatesInfo(states);
}

void LockScreenController::resetTextColors() {
    setPasswordLook(normalText(), normalText(), catalogueColour("QLAccentTertiaryColor", kNormalSelection),
                    catalogueColour("QLFocusRingFocusedColor", kNormal));
    updateErrorLabel(std::nullopt, false, true);
    if (!authenticateOnly) unlockButton_->show();
}

void LockScreenController::textDidChange(QLineEdit &field) {
    if (&field != passwordTextField_) return;
    const QString text = passwordTextField_->text();
    unlockButton_->setEnabled(!text.isEmpty());
    continueButton_->setEnabled(!text.isEmpty());
    resetTextColors();
    if (animatesTextfieldTracking) {
        const int characters = desktop::graphemeCount(text);
        const float fraction = cursorFraction(characters, fieldContainer_->width(), passwordTextField_->width());
        lockScreenAnimator_.stopAll();
        lockScreenAnimator_.playToPercentage(fraction, characters == 0);
    }
}

bool LockScreenController::handleSpecialCharacter(QLineEdit &field, desktop::KeyboardSelector selector) {
    if (&field != passwordTextField_ || selector != desktop::KeyboardSelector::Enter) return false;
    submit();
    return true;
}

void LockScreenController::submit() {
    if (isBusy_ || passwordTextField_->text().isEmpty()) return;
    if (authenticateOnly) {
        verify(passwordTextField_->secretText());
    } else {
        unlockVault(passwordTextField_->secretText());
    }
}

void LockScreenController::unlockButtonPressed() {
    submit();
}
void LockScreenController::continueButtonPressed() {
    submit();
}

void LockScreenController::cancelButtonPressed() {
    Callback callback = std::move(cancelLoginCallback_);
    cancelLoginCallback_ = {};
    if (callback) callback(*this);
}

void LockScreenController::touchIDPressed() {
    (void)unlockWithTouchID();
}

void LockScreenController::unlockVault(SecretString password) {
    if (authenticateOnly) {
        verify(std::move(password));
        return;
    }
    if (animatesTextfieldTracking) lockScreenAnimator_.playProcessPassword();
    setBusy(true);
    if (services_.windows && viewIfLoaded()->window())
        services_.windows->makeKeyAndOrderFront(viewIfLoaded()->window());
    later(0.2, [this, password = std::move(password)]() mutable {
        std::string plain(password.begin(), password.end());
        Future<Unit> login = services_.accountService->loginVault(plain, true);
        wipe(plain);
        std::weak_ptr<bool> alive = lifetime_.token();
        login.onComplete(
            ExecutionContext(Queue::main()), [this, alive, password = std::move(password)](const Result<Unit> &result) {
                if (alive.expired()) return;
                if (result.isSuccess()) {
                    if (services_.healthMonitorService)
                        (void)services_.healthMonitorService->postEvent(std::string(rawValue(vaultUnlockType())),
                                                                        std::nullopt);
                    // Biometrics would keep the password for the next unlock; without them nothing is stored.
                    if (touchIDAvailable()) {
                        std::string kept(password.begin(), password.end());
                        services_.touchIDService->set(kept, kTouchIDKey).onFailure([](const SharedError &error) {
                            QL_LOG_INFO("Failed to store password for TouchID: {}",
                                        error.toDescriptiveString().value_or(error.name()));
                        });
                        wipe(kept);
                    }
                    setBusy(false);
                    triggerSuccess();
                } else {
                    lockScreenAnimator_.playFailed();
                    handleFailure(lockScreenAnimator_.getErrorText());
                }
            });
    });
    // Whatever follows, the field holds no copy of the attempt.
    passwordTextField_->wipe();
}

void LockScreenController::verify(SecretString password) {
    setBusy(true);
    std::string plain(password.begin(), password.end());
    Future<Unit> check = services_.accountService->verifyPassword(plain);
    wipe(plain);
    passwordTextField_->wipe();
    std::weak_ptr<bool> alive = lifetime_.token();
    check.onComplete(ExecutionContext(Queue::main()), [this, alive](const Result<Unit> &result) {
        if (alive.expired()) return;
        setBusy(false);
        if (result.isSuccess()) {
            triggerSuccess();
        } else {
            handleFailure(QStringLiteral("Oops, please try again"));
        }
    });
}

void LockScreenController::handleFailure(const QString &message) {
    errorLabel_->parentWidget()->show();
    updateErrorLabel(message, true, true);
    setBusy(false);
    unlockButton_->hide();
    if (viewIfLoaded()->window()) {
        passwordTextField_->setFocus(Qt::OtherFocusReason);
        passwordTextField_->selectAll();
    }
    QColor selectionBackground = failureText();
    selectionBackground.setAlphaF(0.4F);
    setPasswordLook(failureText(), failureText(), selectionBackground,
                    catalogueColour("QLFocusRingFailureColor", kFailure));
    // Screen readers announce the failure.
    QAccessibleEvent alert(errorLabel_.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void LockScreenController::setBusy(bool busy) {
    isBusy_ = busy;
    passwordTextField_->setEnabled(!busy);
    unlockButton_->setEnabled(!busy && !passwordTextField_->text().isEmpty());
    continueButton_->setEnabled(!busy && !passwordTextField_->text().isEmpty());
    progressIndicator_->setVisible(busy);
    // The field with its ring fades while the check runs: the whole container, its children included.
    if (busy) {
        unlockButton_->hide();
        progressIndicator_->startAnimation();
        desktop::AnimationGroup::run(0.2, desktop::Curve::standard(),
                                     [this] { desktop::setAlpha(*fieldContainer_, 0.3); });
    } else {
        progressIndicator_->layer().removeAnimation(desktop::QLCircularProgressIndicator::kAnimationKey);
        desktop::AnimationGroup::run(0.2, desktop::Curve::standard(),
                                     [this] { desktop::setAlpha(*fieldContainer_, 1.0); });
    }
}

void LockScreenController::triggerSuccess() {
    if (isBusy_ || triggeredSuccess_) return;
    triggeredSuccess_ = true;
    unlockButton_->hide();
    std::weak_ptr<bool> alive = lifetime_.token();
    lockScreenAnimator_.playSuccess([this, alive] {
        if (alive.expired()) return;
        later(0.2, [this] {
            Callback callback = std::move(successfulLoginCallback_);
            successfulLoginCallback_ = {};
            if (callback) callback(*this);
        });
    });
    later(0.2, [this] {
        QPalette palette = passwordTextField_->palette();
        palette.setColor(QPalette::Text, successText());
        passwordTextField_->setPalette(palette);
        desktop::QLFocusStates states = passwordFocusView_->focusStatesInfo();
        states.on.borderColor = catalogueColour("QLFocusRingSuccessColor", kSuccess);
        passwordFocusView_->setFocusStatesInfo(states);
    });
}

Future<std::string> LockScreenController::unlockWithTouchID() {
    if (!touchIDAvailable() || isTryingTouchID_) return Future<std::string>::failed(SharedError::expectedError());
    resetTextColors();
    passwordTextField_->wipe();
    textDidChange(*passwordTextField_);
    isTryingTouchID_ = true;
    Future<std::string> read = services_.touchIDService->get(kTouchIDKey);
    std::weak_ptr<bool> alive = lifetime_.token();
    read.onComplete(ExecutionContext(Queue::main()), [this, alive](const Result<std::string> &result) {
        if (alive.expired()) return;
        isBusy_ = false;
        isTryingTouchID_ = false;
        if (result.isSuccess()) {
            SecretString password(result.value().begin(), result.value().end());
            passwordTextField_->setText(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
            unlockVault(std::move(password));
            return;
        }
        if (services_.windows && viewIfLoaded()->window())
            services_.windows->makeKeyAndOrderFront(viewIfLoaded()->window());
        const SharedError &error = result.error();
        if (error.keychainStatus() && *error.keychainStatus() != -25300) {
            QL_LOG_ERROR("TouchID authentication failed: {}", *error.keychainStatus());
        } else {
            QL_LOG_DEBUG("No TouchID item found");
        }
    });
    return read;
}

void LockScreenController::updateErrorLabel(const std::optional<QString> &message, bool shouldShow, bool animated) {
    // Compared with the state last asked for, not the one last reached: a failure arriving while the label is
    // still fading out must show it again.
    if (errorLabelTarget_ == shouldShow) return;
    errorLabelTarget_ = shouldShow;
    const std::uint64_t run = ++errorLabelRun_;
    if (message) errorLabel_->setText(*message);
    auto *labelView = qobject_cast<QLView *>(errorLabel_->parentWidget());
    const double duration = animated ? kErrorAnimationDuration : 0.0;
    std::weak_ptr<bool> alive = lifetime_.token();
    desktop::ScopedTransaction transaction([this, alive, run, shouldShow, labelView = QPointer<QLView>(labelView)] {
        if (alive.expired() || run != errorLabelRun_) return;
        if (animatesTouchIDForError) {
            touchIDButton_->layer().removeAllAnimations();
            touchIDButtonTopConstant_ = kTouchIDTranslationAnimationValue * 0.5 * (shouldShow ? -1.0 : 1.0);
        }
        if (labelView && !shouldShow) labelView->hide();
        isErrorLabelVisible_ = shouldShow;
    });
    if (animatesTouchIDForError) {
        Animation translate = Animation::basic(
            "transform.translation.y", std::nullopt,
            shouldShow ? -kTouchIDTranslationAnimationValue : kTouchIDTranslationAnimationValue, duration);
        touchIDButton_->layer().add(std::move(translate.holdingEnd()), "translate");
    }
    if (labelView) {
        if (shouldShow) labelView->show();
        Animation fade =
            Animation::basic("opacity", labelView->layer().presentation().opacity, shouldShow ? 1.0 : 0.0, duration);
        labelView->layer().add(std::move(fade.holdingEnd()), "opacity");
    }
}

void LockScreenController::openMenu(QWidget *sender) {
    if (!settingsMenu_ || !sender || !sender->parentWidget()) return;
    const QPoint at(sender->x() - settingsMenu_->sizeHint().width() + 25, sender->y() + 22);
    settingsMenu_->popup(sender->parentWidget()->mapToGlobal(at));
}

void LockScreenController::forgotPassword() {
    if (services_.urls) services_.urls->open(services_.helpSite + kForgotPasswordPath);
}

LogoutConfirmationController *LockScreenController::logoutConfirmation() const {
    return logoutConfirmation_.get();
}

void LockScreenController::logout() {
    logoutConfirmation_ = LogoutConfirmationController::create(services_.accountService, services_.unsyncedItemCount);
    std::weak_ptr<bool> alive = lifetime_.token();
    logoutConfirmation_->onExit = [this, alive](int) {
        if (alive.expired()) return;
        // Released on the next turn: the confirmation is still on the stack of its own button's click.
        Queue::main()->async([this, alive] {
            if (!alive.expired()) logoutConfirmation_.reset();
        });
    };
    logoutConfirmation_->present();
}

}  // namespace hearthcore::screens
