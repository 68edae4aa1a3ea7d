#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/EmailAddress.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyRules.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::SecretString;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLFocusRingView;
using hearthcore::desktop::QLSecureTextField;
using hearthcore::desktop::QLTextField;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 380;
constexpr QSize kScreenSize{800, 560};
constexpr int kSpinnerSize = 20;

void wipeInPlace(SecretString &secret) {
    hearthcore::wipeBytes(secret.data(), secret.capacity());
    secret.clear();
}

void wipeText(QLineEdit &field) {
    const QString current = field.text();
    if (!current.isEmpty())
        hearthcore::wipeBytes(const_cast<QChar *>(current.constData()),
                              static_cast<std::size_t>(current.size()) * sizeof(QChar));
    field.setText(QString());
}

hearthcore::ExecutionContext mainQueue() {
    return hearthcore::ExecutionContext(hearthcore::Queue::main());
}

}  // namespace

NewDeviceKeyDetailsCapturedController::NewDeviceKeyDetailsCapturedController(NewDeviceLoginServices services)
    : NewDeviceLoginScreen(std::move(services)) {}

NewDeviceKeyDetailsCapturedController::~NewDeviceKeyDetailsCapturedController() {
    lifetime_.end();
    wipeSecrets();
}

void NewDeviceKeyDetailsCapturedController::setNewDeviceKey(const SecretString &key) {
    wipeInPlace(newDeviceKey_);
    newDeviceKey_ = key;
}

std::unique_ptr<QLView> NewDeviceKeyDetailsCapturedController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("newDeviceKeyDetailsCaptured");
    followAppearance(*root);
    root->resize(kScreenSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);

    blueBar_ = new QWidget(column);
    blueBar_->setObjectName("blueBar");
    blueBar_->setFixedHeight(4);
    blueBar_->setAutoFillBackground(true);
    QPalette barPalette = blueBar_->palette();
    barPalette.setColor(QPalette::Window, hearthcore::desktop::palette::qlDeviceKeyTextFieldBlueBorderColor());
    blueBar_->setPalette(barPalette);
    layout->addWidget(blueBar_);
    layout->addSpacing(14);

    title_ = new QLabel(localized(QStringLiteral("Almost There")), column);
    title_->setObjectName("title");
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title_->setFont(font);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addSpacing(6);
    subtitle_ = new QLabel(column);
    subtitle_->setObjectName("subtitle");
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    layout->addSpacing(18);

    auto field = [&](auto *edit, QLFocusRingView *&ring, const char *name, const QString &label) {
        ring = new QLFocusRingView(column);
        ring->setObjectName(QString::fromLatin1(name) + QStringLiteral("Ring"));
        ring->setCornerRadius(6);
        ring->setMinimumHeight(36);
        edit->setParent(ring);
        edit->setObjectName(name);
        edit->setPlaceholderText(label);
        edit->setAccessibleName(label);
        edit->setFrame(false);
        auto *ringLayout = new QHBoxLayout(ring);
        ringLayout->setContentsMargins(11, 4, 14, 4);
        ringLayout->addWidget(edit);
        ring->setUp(*edit, false);
        layout->addWidget(ring);
        layout->addSpacing(8);
    };
    QLFocusRingView *keyRing = nullptr, *emailRing = nullptr, *passwordRing = nullptr;
    keyField_ = new QLTextField();
    field(keyField_.data(), keyRing, "newDeviceKey", localized(QStringLiteral("New device key")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    keyField_->setFont(mono);
    emailField_ = new QLTextField();
    field(emailField_.data(), emailRing, "email", localized(QStringLiteral("Email address")));
    passwordField_ = new QLSecureTextField();
    field(passwordField_.data(), passwordRing, "masterPassword", localized(QStringLiteral("Master password")));
    keyRing_ = keyRing;
    emailRing_ = emailRing;
    passwordRing_ = passwordRing;

    error_ = new QLabel(column);
    error_->setObjectName("error");
    styleErrorLine(*error_);
    error_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(error_);
    layout->addSpacing(8);

    auto *spinnerRow = new QWidget(column);
    spinnerRow->setFixedHeight(kSpinnerSize);
    progress_ = new hearthcore::desktop::QLCircularProgressIndicator(spinnerRow);
    progress_->setObjectName("progress");
    progress_->setAccessibleName(localized(QStringLiteral("Logging in")));
    progress_->setGeometry((kColumnWidth - kSpinnerSize) / 2, 0, kSpinnerSize, kSpinnerSize);
    progress_->awake();
    layout->addWidget(spinnerRow);
    layout->addSpacing(12);

    next_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Log In")), {}, column);
    next_->setObjectName("next");
    next_->setAutoDefault(true);
    layout->addWidget(next_);
    layout->addSpacing(6);
    back_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), {}, column);
    back_->setObjectName("back");
    back_->setAutoDefault(true);
    layout->addWidget(back_);
    layout->addStretch();

    QWidget::setTabOrder(keyField_, emailField_);
    QWidget::setTabOrder(emailField_, passwordField_);
    QWidget::setTabOrder(passwordField_, next_);
    QWidget::setTabOrder(next_, back_);
    connect(next_, &QLButton::clicked, this, [this] { nextPressed(); });
    connect(back_, &QLButton::clicked, this, [this] { backPressedAndWipe(); });
    setContentView(content);
    return root;
}

void NewDeviceKeyDetailsCapturedController::viewDidLoad() {
    NewDeviceLoginScreen::viewDidLoad();
    auto self = std::static_pointer_cast<NewDeviceKeyDetailsCapturedController>(shared_from_this());
    keyField_->setDelegate(self);
    emailField_->setDelegate(self);
    passwordField_->setDelegate(self);
    if (!newDeviceKey_.empty()) keyField_->setText(displayNewDeviceKey(newDeviceKey_));
    emailField_->setText(emailAddress_);
    error_->setText(QString());
    error_->hide();
    switch (style_) {
        case NewDeviceKeyDetailsCapturedStyle::cameraCaptured:
            blueBar_->show();
            subtitle_->setText(localized(QStringLiteral("Enter your Master Password to finish adding this computer")));
            break;
        case NewDeviceKeyDetailsCapturedStyle::manuallyCaptured:
            blueBar_->hide();
            subtitle_->setText(
                localized(QStringLiteral("Complete your account details to finish adding this computer")));
            break;
        case NewDeviceKeyDetailsCapturedStyle::softLogin: {
            blueBar_->hide();
            title_->setText(localized(QStringLiteral("Log In")));
            const bool failedBefore =
                services().persistenceService &&
                services().persistenceService->getFromDefaults(hearthcore::UserDefaultKey::softLogin).isSuccess();
            subtitle_->setText(
                failedBefore
                    ? localized(QStringLiteral("Rawr! An error occurred while logging you in. Please try again."))
                    : localized(QStringLiteral(
                          "Looks like a change has been made to your account, you’ll need to log in again")));
            back_->hide();
            break;
        }
    }
    setKeyEditable(false);
    updateNextButton();
    progress_->hide();
    prefillForSoftLogin();
    if (services().orvenelService)
        (void)services().orvenelService->viewedStage(style_ == NewDeviceKeyDetailsCapturedStyle::cameraCaptured
                                                         ? hearthcore::OVStageName::accountDetailsChomped
                                                         : hearthcore::OVStageName::finishAddingDevice,
                                                     false, true);
}

void NewDeviceKeyDetailsCapturedController::setKeyEditable(bool editable) {
    keyField_->setReadOnly(!editable);
    keyField_->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    keyField_->shouldFocus = editable;
}

void NewDeviceKeyDetailsCapturedController::prefillForSoftLogin() {
    if (style_ != NewDeviceKeyDetailsCapturedStyle::softLogin) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    if (services().accountService) {
        services().accountService->getNewDeviceKey().onComplete(
            mainQueue(), [this, alive](const hearthcore::Result<std::string> &key) {
                if (alive.expired()) return;
                if (key.isSuccess()) {
                    SecretString plain(key.value().begin(), key.value().end());
                    setNewDeviceKey(plain);
                    wipeInPlace(plain);
                    if (!newDeviceKey_.empty()) keyField_->setText(displayNewDeviceKey(newDeviceKey_));
                } else {
                    // The user types the key.
                    setKeyEditable(true);
                }
                updateNextButton();
            });
    }
    if (services().accountInfoService) {
        services().accountInfoService->currentAccount().onSuccess(
            mainQueue(), [this, alive](const std::optional<std::string> &email) {
                if (alive.expired() || !email) return;
                emailField_->setText(QString::fromStdString(*email));
                updateNextButton();
            });
    }
}

void NewDeviceKeyDetailsCapturedController::viewDidAppear() {
    for (QLineEdit *field : {static_cast<QLineEdit *>(keyField_.data()), static_cast<QLineEdit *>(emailField_.data()),
                             static_cast<QLineEdit *>(passwordField_.data())}) {
        if (field && field->text().isEmpty() && !field->isReadOnly()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void NewDeviceKeyDetailsCapturedController::updateNextButton() {
    if (!next_) return;
    next_->setEnabled(!isBusy_ && !keyField_->text().isEmpty() && !emailField_->text().isEmpty() &&
                      !passwordField_->text().isEmpty());
}

bool NewDeviceKeyDetailsCapturedController::handleSpecialCharacter(QLineEdit &,
                                                                   hearthcore::desktop::KeyboardSelector selector) {
    if (selector != hearthcore::desktop::KeyboardSelector::Enter) return false;
    if (next_ && next_->isEnabled()) logIn();
    return true;
}

void NewDeviceKeyDetailsCapturedController::showError(const QString &text) {
    error_->setText(text);
    error_->show();
}

void NewDeviceKeyDetailsCapturedController::logIn() {
    if (isBusy_ || !isViewLoaded()) return;
    error_->hide();
    SecretString key = plainNewDeviceKey(keyField_->text());
    if (key.size() != static_cast<std::size_t>(kNewDeviceKeyLength)) {
        wipeInPlace(key);
        showError(invalidNewDeviceKeyMessage());
        if (!keyField_->isReadOnly()) keyField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    setNewDeviceKey(key);
    wipeInPlace(key);
    auto *account = services().accountService.get();
    if (!account) {
        handleLoginError(SharedError::generalError("no account service"));
        return;
    }
    const std::string email = normalizedEmailAddress(emailField_->text()).toStdString();
    wipeInPlace(password_);
    password_ = passwordField_->secretText();
    isBusy_ = true;
    updateBusyState();

    // Each call takes its own copies before it returns; these texts are overwritten at once.
    std::string password(password_.data(), password_.size());
    std::optional<std::string> plainKey(std::string(newDeviceKey_.data(), newDeviceKey_.size()));
    Future<Unit> loggedIn = account->login(email, password, plainKey);
    hearthcore::wipe(password);
    hearthcore::wipe(*plainKey);
    auto vault = services().vaultService;
    std::weak_ptr<bool> alive = lifetime_.token();
    loggedIn
        .flatMap(hearthcore::ExecutionContext::immediate(),
                 [vault](const Unit &) {
                     return vault ? vault->createDB()
                                  : Future<Unit>::failed(SharedError::generalError("no vault service"));
                 })
        .onComplete(mainQueue(), [this, alive](const hearthcore::Result<Unit> &result) {
            if (alive.expired()) return;
            if (result.hasError()) {
                QL_LOG_ERROR("Logging in on this device failed: {}", result.error().name());
                handleLoginError(result.error());
                return;
            }
            openVault();
        });
}

void NewDeviceKeyDetailsCapturedController::openVault() {
    std::string password(password_.data(), password_.size());
    // The vault is new on this computer: the sync that fills it starts with the opening.
    Future<Unit> opened = services().accountService->loginVault(password, true);
    hearthcore::wipe(password);
    std::weak_ptr<bool> alive = lifetime_.token();
    opened.onComplete(mainQueue(), [this, alive](const hearthcore::Result<Unit> &result) {
        if (alive.expired()) return;
        wipeInPlace(password_);
        isBusy_ = false;
        updateBusyState();
        if (result.hasError()) {
            QL_LOG_ERROR("The vault did not open after logging in: {}", result.error().name());
            if (auto *window = delegate()) window->newDeviceKeyDetailsCapturedControllerDidFailToOpenVault();
            return;
        }
        handleVaultOpened();
    });
}

void NewDeviceKeyDetailsCapturedController::handleVaultOpened() {
    if (services().orvenelService) (void)services().orvenelService->postDeviceAdded(hearthcore::OVClientType::app);
    wipeSecrets();
    if (auto *window = delegate()) window->newDeviceKeyDetailsCapturedControllerDidLogIn(*this);
}

void NewDeviceKeyDetailsCapturedController::handleLoginError(const SharedError &error) {
    wipeInPlace(password_);
    isBusy_ = false;
    updateBusyState();
    showError(newDeviceLoginFailureMessage(error));
}

void NewDeviceKeyDetailsCapturedController::updateBusyState() {
    for (QLineEdit *field : {static_cast<QLineEdit *>(keyField_.data()), static_cast<QLineEdit *>(emailField_.data()),
                             static_cast<QLineEdit *>(passwordField_.data())})
        if (field) field->setEnabled(!isBusy_);
    if (back_) back_->setEnabled(!isBusy_);
    updateNextButton();
    const double alpha = isBusy_ ? kBusyFieldAlpha : 1.0;
    std::vector<QPointer<QLFocusRingView>> rings{keyRing_, emailRing_, passwordRing_};
    hearthcore::desktop::AnimationGroup::run(kFadeDuration, hearthcore::desktop::Curve::standard(), [rings, alpha] {
        for (const auto &ring : rings)
            if (ring) hearthcore::desktop::setAlpha(*ring, alpha);
    });
    if (isBusy_) {
        progress_->show();
        progress_->startAnimation();
    } else {
        progress_->stopAnimation();
        progress_->hide();
    }
}

void NewDeviceKeyDetailsCapturedController::wipeSecrets() {
    wipeInPlace(password_);
    wipeInPlace(newDeviceKey_);
    if (passwordField_) passwordField_->wipe();
    if (keyField_) wipeText(*keyField_);
}

void NewDeviceKeyDetailsCapturedController::backPressedAndWipe() {
    if (isBusy_) return;
    wipeSecrets();
    backPressed();
}

}  // namespace quenlock
