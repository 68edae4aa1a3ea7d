#include "Quenlock/Screens/BackupKit/QuenlockBackupKitController.h"

#include <QHBoxLayout>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 440;
// The write-down screen's column holds the key's whole line.
constexpr int kWriteDownColumnWidth = 640;

QLabel *headerLabel(const QString &text, QWidget *parent) {
    auto *header = new QLabel(text, parent);
    header->setObjectName("header");
    QFont font = header->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    header->setFont(font);
    header->setAlignment(Qt::AlignHCenter);
    header->setWordWrap(true);
    return header;
}

QLabel *bodyLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("subtitle");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Back on the left, the way on at the right.
std::pair<QLButton *, QLButton *> buttonRow(QVBoxLayout &layout, QWidget *column, const QString &next) {
    auto *row = new QWidget(column);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *back = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), {}, row);
    back->setObjectName("back");
    back->setAutoDefault(true);
    auto *forward = new QLButton(QLButtonStyle::primary, next, {}, row);
    forward->setObjectName("next");
    forward->setAutoDefault(true);
    rowLayout->addWidget(back);
    rowLayout->addStretch();
    rowLayout->addWidget(forward);
    layout.addWidget(row);
    QWidget::setTabOrder(forward, back);
    return {back, forward};
}

}  // namespace

QuenlockBackupKitControllerDelegate::~QuenlockBackupKitControllerDelegate() = default;
KeepBackupKitSafeControllerDelegate::~KeepBackupKitSafeControllerDelegate() = default;

// ---- stages and registration

std::optional<std::pair<bool, bool>> backupKitStageFlags(OnBoardingStatus status) {
    switch (status) {
        case OnBoardingStatus::creatingAccount:
            return std::pair{true, false};
        case OnBoardingStatus::login:
            return std::pair{false, true};
        case OnBoardingStatus::unknown:
            return std::nullopt;
    }
    return std::nullopt;
}

void postBackupKitStage(hearthcore::OrvenelService *orvenel, const OnBoardingService *onBoarding,
                        hearthcore::OVStageName stage) {
    if (!orvenel || !onBoarding) return;
    if (const auto flags = backupKitStageFlags(onBoarding->onBoardingStatus()))
        (void)orvenel->viewedStage(stage, flags->first, flags->second);
}

void registerBackupKitScreens(hearthcore::desktop::Storyboard &storyboard, BackupKitServices services) {
    storyboard.add(kPrepareBackupKitControllerIdentifier,
                   [services] { return std::make_shared<PrepareBackupKitController>(services); });
    storyboard.add(kQuenlockBackupKitControllerIdentifier,
                   [services] { return std::make_shared<QuenlockBackupKitController>(services); });
    storyboard.add(kKeepBackupKitSafeControllerIdentifier,
                   [services] { return std::make_shared<KeepBackupKitSafeController>(services); });
}

// ---- write it down

QuenlockBackupKitController::QuenlockBackupKitController(BackupKitServices services) : services_(std::move(services)) {}

QuenlockBackupKitController::~QuenlockBackupKitController() {
    lifetime_.end();
    if (newDeviceKeyTextField_) newDeviceKeyTextField_->wipe();
}

std::unique_ptr<QLView> QuenlockBackupKitController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("writeDownBackupKit");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kWriteDownColumnWidth);
    layout->addWidget(headerLabel(localized(QStringLiteral("Write down your backup kit")), column));
    layout->addSpacing(10);
    layout->addWidget(bodyLabel(localized(QStringLiteral("Copy your e-mail address and your new-device key on paper "
                                                         "and keep it somewhere safe. With them and your Master "
                                                         "Password you can open your account on a new device.")),
                                column));
    layout->addSpacing(22);

    auto *emailHeading = new QLabel(localized(QStringLiteral("E-mail address")), column);
    emailHeading->setObjectName("emailHeading");
    layout->addWidget(emailHeading, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    emailAddressTextField_ = new QLabel(column);
    emailAddressTextField_->setObjectName("email");
    // Read out as what it shows (the address), under its heading.
    emailAddressTextField_->setAlignment(Qt::AlignHCenter);
    emailAddressTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont emailFont = emailAddressTextField_->font();
    emailFont.setPointSizeF(emailFont.pointSizeF() * 1.2);
    emailAddressTextField_->setFont(emailFont);
    emailHeading->setBuddy(emailAddressTextField_);
    layout->addWidget(emailAddressTextField_);
    layout->addSpacing(16);

    auto *keyHeading = new QLabel(localized(QStringLiteral("New-device key")), column);
    keyHeading->setObjectName("keyHeading");
    layout->addWidget(keyHeading, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    newDeviceKeyTextField_ = new BackupKitKeyView(kKeyFontSize, column);
    newDeviceKeyTextField_->setObjectName("newDeviceKey");
    layout->addWidget(newDeviceKeyTextField_, 0, Qt::AlignHCenter);
    layout->addSpacing(28);

    const auto [back, next] = buttonRow(*layout, column, localized(QStringLiteral("Next")));
    backButton_ = back;
    nextButton_ = next;
    layout->addStretch();
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    connect(nextButton_, &QLButton::clicked, this, [this] { nextPressed(); });
    setContentView(content);
    return root;
}

SecretString legibleNewDeviceKey(const std::string &key) {
    SecretString shown("BROM");
    for (std::size_t at = 0; at < key.size(); at += 5) {
        shown += " - ";
        shown.append(key, at, 5);
    }
    return shown;
}

void QuenlockBackupKitController::viewDidLoad() {
    ViewController::viewDidLoad();
    postBackupKitStage(services_.orvenelService.get(), services_.onBoardingService.get(),
                       hearthcore::OVStageName::writeDownBackupKit);
    newDeviceKeyTextField_->wipe();
    emailAddressTextField_->clear();
    std::weak_ptr<bool> alive = lifetime_.token();
    const hearthcore::ExecutionContext main(hearthcore::Queue::main());
    if (services_.accountService) {
        services_.accountService->getNewDeviceKey().onSuccess(main, [this, alive](const std::string &key) {
            if (!alive.expired() && !key.empty() && newDeviceKeyTextField_)
                newDeviceKeyTextField_->setKey(legibleNewDeviceKey(key));
            hearthcore::wipe(const_cast<std::string &>(key));
        });
    }
    if (services_.accountInfoService) {
        services_.accountInfoService->currentAccount().onSuccess(
            main, [this, alive](const std::optional<std::string> &email) {
                if (!alive.expired() && email && emailAddressTextField_)
                    emailAddressTextField_->setText(QString::fromStdString(*email));
            });
    }
}

void QuenlockBackupKitController::backPressed() {
    if (auto *previous = delegate()) previous->backupKitControllerDidGoBack(*this);
}

void QuenlockBackupKitController::nextPressed() {
    if (auto *next = delegate()) next->backupKitControllerDidContinue(*this);
}

// ---- keep it safe

KeepBackupKitSafeController::KeepBackupKitSafeController(BackupKitServices services) : services_(std::move(services)) {}

KeepBackupKitSafeController::~KeepBackupKitSafeController() {
    deleteBackupKitFile();
}

std::unique_ptr<QLView> KeepBackupKitSafeController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("keepBackupKitSafe");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);
    layout->addWidget(headerLabel(localized(QStringLiteral("Keep your backup kit safe")), column));
    layout->addSpacing(10);
    layout->addWidget(bodyLabel(localized(QStringLiteral("Once you have printed it, keep the page where you keep "
                                                         "other important papers. Anyone who finds it still needs "
                                                         "your Master Password to open your vault.")),
                                column));
    layout->addSpacing(8);
    auto *note =
        bodyLabel(localized(QStringLiteral("The PDF is removed from this device when you leave this step.")), column);
    note->setObjectName("note");
    layout->addWidget(note);
    layout->addSpacing(28);
    const auto [back, next] = buttonRow(*layout, column, localized(QStringLiteral("I have kept it safe")));
    backButton_ = back;
    nextButton_ = next;
    layout->addStretch();
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    connect(nextButton_, &QLButton::clicked, this, [this] { nextPressed(); });
    setContentView(content);
    return root;
}

void KeepBackupKitSafeController::viewDidLoad() {
    ViewController::viewDidLoad();
    postBackupKitStage(services_.orvenelService.get(), services_.onBoardingService.get(),
                       hearthcore::OVStageName::storeBackupKit);
}

bool KeepBackupKitSafeController::deleteBackupKitFile() {
    if (!pdfFile_) return false;
    const bool removed = pdfFile_->remove();
    pdfFile_.reset();
    return removed;
}

void KeepBackupKitSafeController::backPressed() {
    deleteBackupKitFile();
    if (auto *previous = delegate()) previous->keepBackupKitSafeControllerDidGoBack(*this);
}

void KeepBackupKitSafeController::nextPressed() {
    deleteBackupKitFile();
    if (auto *next = delegate()) next->keepBackupKitSafeControllerDidContinue(*this);
}

}  // namespace quenlock
