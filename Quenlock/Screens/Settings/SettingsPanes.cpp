#include "Quenlock/Screens/Settings/SettingsPanes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::PropertyList;
using hearthcore::UserDefaultKey;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kMargin = 24;

std::unique_ptr<QLView> paneRoot(const char *name, QVBoxLayout *&layout) {
    auto root = std::make_unique<QLView>();
    root->setObjectName(QString::fromLatin1(name));
    followAppearance(*root);
    layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(kMargin, 18, kMargin, 22);
    layout->setSpacing(10);
    return root;
}

// An idle period as the helper answers it: an integer, or a whole number sent as a real.
std::optional<std::int64_t> secondsOf(const PropertyList &value) {
    if (const auto *whole = value.get<std::int64_t>()) return *whole;
    if (const auto *real = value.get<double>();
        real && std::isfinite(*real) && std::floor(*real) == *real && std::fabs(*real) < 1e15)
        return static_cast<std::int64_t>(*real);
    return std::nullopt;
}

}  // namespace

// ---- security

SecuritySettingsViewController::SecuritySettingsViewController(
    std::shared_ptr<hearthcore::UserSettingsService> settings)
    : settings_(std::move(settings)) {}

std::unique_ptr<QLView> SecuritySettingsViewController::loadView() {
    QVBoxLayout *layout = nullptr;
    auto root = paneRoot("securitySettings", layout);
    lockAfterIdleCheckbox_ =
        new SettingsCheckbox(localized(QStringLiteral("Lock after a period of inactivity")), root.get());
    lockAfterIdleCheckbox_->setObjectName("lockAfterIdle");
    layout->addWidget(lockAfterIdleCheckbox_);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(26, 0, 0, 0);
    row->setSpacing(12);
    timeoutSlider_ = new SettingsSlider(root.get());
    timeoutSlider_->setObjectName("idleTimeout");
    timeoutSlider_->setAccessibleName(localized(QStringLiteral("Lock after")));
    timeoutSlider_->setRange(0, static_cast<int>(kIdleTimeoutSecondsValues.size()) - 1);
    timeoutSlider_->setSingleStep(1);
    timeoutSlider_->setPageStep(1);
    timeoutSlider_->setTickPosition(QSlider::TicksBelow);
    timeoutSlider_->setTickInterval(1);
    row->addWidget(timeoutSlider_, 1);
    timeoutLabel_ = new SettingsLabel(root.get());
    timeoutLabel_->setObjectName("idleTimeoutText");
    timeoutLabel_->setMinimumWidth(90);
    row->addWidget(timeoutLabel_);
    layout->addLayout(row);
    lockOnSleepCheckbox_ = new SettingsCheckbox(
        localized(QStringLiteral("Lock when the computer sleeps or the screen locks")), root.get());
    lockOnSleepCheckbox_->setObjectName("lockOnSleep");
    layout->addWidget(lockOnSleepCheckbox_);
    lockOnAppWindowClosedCheckbox_ =
        new SettingsCheckbox(localized(QStringLiteral("Lock when the Quenlock window is closed")), root.get());
    lockOnAppWindowClosedCheckbox_->setObjectName("lockOnWindowClosed");
    layout->addWidget(lockOnAppWindowClosedCheckbox_);
    for (SettingsCheckbox *box :
         {lockAfterIdleCheckbox_.data(), lockOnSleepCheckbox_.data(), lockOnAppWindowClosedCheckbox_.data()}) {
        box->setUserSettingsService(settings_);
        QPointer<SettingsCheckbox> guarded = box;
        connect(box, &QCheckBox::clicked, this, [this, guarded] {
            if (guarded) checkboxPressed(*guarded);
        });
    }
    connect(timeoutSlider_, &QSlider::valueChanged, this, [this] {
        if (timeoutSlider_->isEnabled() && !timeoutSlider_->signalsBlocked()) sliderChanged();
    });
    return root;
}

void SecuritySettingsViewController::viewDidLoad() {
    QLViewController::viewDidLoad();
    const auto self = std::static_pointer_cast<SecuritySettingsViewController>(shared_from_this());
    for (SettingsCheckbox *box :
         {lockAfterIdleCheckbox_.data(), lockOnSleepCheckbox_.data(), lockOnAppWindowClosedCheckbox_.data()})
        box->setDelegate(self);
    lockAfterIdleCheckbox_->setEnabled(false);
    timeoutLabel_->setText(QString());
    timeoutSlider_->setEnabled(false);
    {
        const QSignalBlocker quiet(timeoutSlider_);
        timeoutSlider_->setValue(0);
    }
    loadTimeout(true);
    lockAfterIdleCheckbox_->setOption(UserDefaultKey::lockVaultAfterIdle);
    lockOnSleepCheckbox_->setOption(UserDefaultKey::lockVaultOnSleep);
    lockOnAppWindowClosedCheckbox_->setOption(UserDefaultKey::lockAfterAppWindowClosed);
    for (SettingsCheckbox *box :
         {lockAfterIdleCheckbox_.data(), lockOnSleepCheckbox_.data(), lockOnAppWindowClosedCheckbox_.data()})
        box->loadState();
}

void SecuritySettingsViewController::loadTimeout(bool selectClosest) {
    if (!settings_) return;
    QPointer<SecuritySettingsViewController> self(this);
    settings_->getValue(UserDefaultKey::lockVaultAfterIdleTimeoutSeconds)
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    [self, selectClosest](const hearthcore::Result<PropertyList> &read) {
                        if (!self || read.hasError()) return;
                        if (const auto seconds = secondsOf(read.value())) self->updateTimeout(selectClosest, *seconds);
                    });
}

void SecuritySettingsViewController::updateTimeout(bool selectClosest, std::int64_t seconds) {
    if (!timeoutSlider_) return;
    lockAfterIdleCheckbox_->setEnabled(true);
    timeoutLabel_->setText(idleTimeoutText(seconds));
    if (selectClosest) {
        const QSignalBlocker quiet(timeoutSlider_);
        timeoutSlider_->setValue(closestTimeoutIndex(seconds));
    }
    const bool on = lockAfterIdleCheckbox_->isChecked();
    timeoutSlider_->setEnabled(on);
    timeoutLabel_->setEnabled(on);
    timeoutLabel_->setAlpha(on ? 1.0F : 0.5F);
}

void SecuritySettingsViewController::sliderChanged() {
    const int index = timeoutSlider_->value();
    if (index < 0 || index >= static_cast<int>(kIdleTimeoutSecondsValues.size())) return;
    const std::int64_t seconds = kIdleTimeoutSecondsValues[static_cast<std::size_t>(index)];
    if (settings_) (void)settings_->setValue(PropertyList(seconds), UserDefaultKey::lockVaultAfterIdleTimeoutSeconds);
    updateTimeout(false, seconds);
}

void SecuritySettingsViewController::checkboxPressed(SettingsCheckbox &box) {
    box.saveState();
    if (&box == lockAfterIdleCheckbox_.data()) loadTimeout(true);
}

// ---- account

AccountSettingsViewController::AccountSettingsViewController(
    std::shared_ptr<hearthcore::AccountInfoService> accountInfo, AccountSettingsActions actions)
    : accountInfo_(std::move(accountInfo)), actions_(std::move(actions)) {}

std::unique_ptr<QLView> AccountSettingsViewController::loadView() {
    QVBoxLayout *layout = nullptr;
    auto root = paneRoot("accountSettings", layout);
    auto *heading = new SettingsLabel(localized(QStringLiteral("Signed in as")), root.get());
    heading->setObjectName("signedInAs");
    layout->addWidget(heading);
    usernameLabel_ = new SettingsLabel(root.get());
    usernameLabel_->setObjectName("email");
    QFont emailFont = usernameLabel_->font();
    emailFont.setBold(true);
    emailFont.setPointSizeF(emailFont.pointSizeF() * 1.15);
    usernameLabel_->setFont(emailFont);
    usernameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(usernameLabel_);
    layout->addSpacing(6);
    const struct {
        const char *name;
        QString title;
        std::function<void()> action;
    } buttons[] = {
        {"addNewDevice", localized(QStringLiteral("Add a New Device")), actions_.addNewDevice},
        {"changeEmail", localized(QStringLiteral("Change Email")), actions_.changeEmail},
        {"changeMasterPassword", localized(QStringLiteral("Change Master Password")), actions_.changeMasterPassword},
        {"getBackupKit", localized(QStringLiteral("Get Backup Kit")), actions_.getBackupKit},
        {"export", localized(QStringLiteral("Export Items")), actions_.exportItems},
    };
    QWidget *previous = nullptr;
    for (const auto &entry : buttons) {
        if (!entry.action) continue;
        auto *button = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::secondary, entry.title, {},
                                                         root.get());
        button->setObjectName(QString::fromLatin1(entry.name));
        connect(button, &QPushButton::clicked, this, [action = entry.action] { action(); });
        layout->addWidget(button, 0, Qt::AlignLeft);
        if (previous) QWidget::setTabOrder(previous, button);
        previous = button;
    }
    layout->addSpacing(6);
    versionLabel_ = new SettingsLabel(root.get());
    versionLabel_->setObjectName("version");
    layout->addWidget(versionLabel_);
    root->installEventFilter(this);
    return root;
}

void AccountSettingsViewController::viewDidLoad() {
    QLViewController::viewDidLoad();
    usernameLabel_->setText(QString());
    versionLabel_->setText(versionText(QString::fromStdString(hearthcore::getAppVersion()),
                                       QString::fromStdString(hearthcore::getBuildNumber())));
    viewWillAppear();
}

bool AccountSettingsViewController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Show) viewWillAppear();
    return QLViewController::eventFilter(watched, event);
}

void AccountSettingsViewController::viewWillAppear() {
    if (!accountInfo_) return;
    QPointer<AccountSettingsViewController> self(this);
    accountInfo_->currentAccount().onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [self](const hearthcore::Result<std::optional<std::string>> &read) {
            if (!self || !self->usernameLabel_ || read.hasError() || !read.value()) return;
            self->usernameLabel_->setText(QString::fromStdString(*read.value()));
            self->usernameLabel_->setAccessibleName(self->usernameLabel_->text());
        });
}

// ---- general

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<hearthcore::UserSettingsService> settings)
    : settings_(std::move(settings)) {}

std::unique_ptr<QLView> GeneralSettingsViewController::loadView() {
    QVBoxLayout *layout = nullptr;
    auto root = paneRoot("generalSettings", layout);
    launchOnStartupCheckbox_ =
        new SettingsCheckbox(localized(QStringLiteral("Start the Quenlock helper when you log in")), root.get());
    launchOnStartupCheckbox_->setObjectName("launchOnStartup");
    launchOnStartupCheckbox_->setUserSettingsService(settings_);
    layout->addWidget(launchOnStartupCheckbox_);
    auto *note = new SettingsLabel(
        localized(QStringLiteral("The helper keeps your vault ready for your browsers, also while this window is "
                                 "closed.")),
        root.get());
    note->setObjectName("launchOnStartupNote");
    note->setWordWrap(true);
    layout->addWidget(note);
    QPointer<SettingsCheckbox> box = launchOnStartupCheckbox_;
    connect(launchOnStartupCheckbox_, &QCheckBox::clicked, this, [box] {
        if (box) box->saveState();
    });
    return root;
}

void GeneralSettingsViewController::viewDidLoad() {
    QLViewController::viewDidLoad();
    launchOnStartupCheckbox_->setOption(UserDefaultKey::launchOnStartup);
    launchOnStartupCheckbox_->loadState();
}

}  // namespace quenlock
