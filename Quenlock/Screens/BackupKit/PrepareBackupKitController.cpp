#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"

#include <QUrl>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/NewDeviceKeyFormatter.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/BackupKit/BackupKitPage.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 420;

// The reply's own copy of a secret text, overwritten where the future keeps it: nothing else reads it later.
void wipeReply(const std::string &text) {
    hearthcore::wipe(const_cast<std::string &>(text));
}

QString readFailedMessage() {
    return localized(QStringLiteral("The new-device key or the e-mail address could not be read. Try again."));
}
QString notMadeMessage() {
    return localized(QStringLiteral("The backup kit could not be made. Try again."));
}
QString notOpenedMessage() {
    return localized(
        QStringLiteral("No PDF viewer opened the backup kit. Install one and try again, or write the "
                       "details down instead."));
}

QString htmlWithEmphasis(const QString &text, const std::vector<std::pair<int, int>> &ranges) {
    auto sorted = ranges;
    std::sort(sorted.begin(), sorted.end());
    QString html;
    int at = 0;
    for (const auto &[start, length] : sorted) {
        if (start < at) continue;  // overlapping phrases: the first one set off wins
        html += text.mid(at, start - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"font-weight:600; text-decoration:underline\">") +
                text.mid(start, length).toHtmlEscaped() + QStringLiteral("</span>");
        at = start + length;
    }
    html += text.mid(at).toHtmlEscaped();
    return html;
}

}  // namespace

PrepareBackupKitControllerDelegate::~PrepareBackupKitControllerDelegate() = default;

std::vector<std::pair<int, int>> emphasizedRanges(const QString &text, const std::vector<QString> &phrases) {
    std::vector<std::pair<int, int>> ranges;
    for (const QString &phrase : phrases) {
        if (phrase.isEmpty()) continue;
        const auto at = text.indexOf(phrase);
        if (at >= 0) ranges.emplace_back(static_cast<int>(at), static_cast<int>(phrase.size()));
    }
    return ranges;
}

PrepareBackupKitController::PrepareBackupKitController(BackupKitServices services) : services_(std::move(services)) {}

PrepareBackupKitController::~PrepareBackupKitController() {
    lifetime_.end();
    if (key_) hearthcore::wipeBytes(key_->data(), key_->capacity());
}

QString PrepareBackupKitController::subtitleText() {
    return localized(QStringLiteral(
        "Your backup kit holds your e-mail address and your new-device key. If you lose this device, everything you "
        "need to open your account on a new one is the kit and your Master Password. Without both, getting back "
        "into your account is impossible: we never know your data, including your Master Password."));
}

std::vector<QString> PrepareBackupKitController::emphasizedPhrases() {
    return {localized(QStringLiteral("including your Master Password")), localized(QStringLiteral("impossible"))};
}

std::unique_ptr<QLView> PrepareBackupKitController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("prepareBackupKit");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);

    auto *header = new QLabel(localized(QStringLiteral("Make your backup kit")), column);
    header->setObjectName("header");
    QFont headerFont = header->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.6);
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setAlignment(Qt::AlignHCenter);
    header->setWordWrap(true);
    layout->addWidget(header);
    layout->addSpacing(10);

    subtitleLabel_ = new QLabel(column);
    subtitleLabel_->setObjectName("subtitle");
    subtitleLabel_->setWordWrap(true);
    subtitleLabel_->setAlignment(Qt::AlignHCenter);
    subtitleLabel_->setTextFormat(Qt::RichText);
    subtitleLabel_->setAccessibleName(subtitleText());
    layout->addWidget(subtitleLabel_);
    layout->addSpacing(18);

    errorLabel_ = new QLabel(column);
    errorLabel_->setObjectName("error");
    styleErrorLine(*errorLabel_);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorLabel_);
    layout->addSpacing(8);

    printButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Open and print")), {}, column);
    printButton_->setObjectName("openAndPrint");
    printButton_->setAutoDefault(true);
    layout->addWidget(printButton_);
    layout->addSpacing(6);
    writeItDownButton_ = new QLButton(QLButtonStyle::secondary, localized(QStringLiteral("Write it down")), {}, column);
    writeItDownButton_->setObjectName("writeItDown");
    writeItDownButton_->setAutoDefault(true);
    layout->addWidget(writeItDownButton_);
    layout->addSpacing(6);
    skipButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Skip")), {}, column);
    skipButton_->setObjectName("skip");
    skipButton_->setAutoDefault(true);
    layout->addWidget(skipButton_);
    layout->addStretch();

    QWidget::setTabOrder(printButton_, writeItDownButton_);
    QWidget::setTabOrder(writeItDownButton_, skipButton_);
    connect(printButton_, &QLButton::clicked, this, [this] { openAndPrintPressed(); });
    connect(writeItDownButton_, &QLButton::clicked, this, [this] { writeItDownPressed(); });
    connect(skipButton_, &QLButton::clicked, this, [this] { skipPressed(); });
    setContentView(content);
    return root;
}

void PrepareBackupKitController::viewDidLoad() {
    ViewController::viewDidLoad();
    const QString text = subtitleText();
    subtitleLabel_->setText(htmlWithEmphasis(text, emphasizedRanges(text, emphasizedPhrases())));
    skipButton_->setVisible(!hidesSkip);
    errorLabel_->hide();
    postBackupKitStage(services_.orvenelService.get(), services_.onBoardingService.get(),
                       hearthcore::OVStageName::prepareBackupKit);
}

void PrepareBackupKitController::viewDidAppear() {
    if (viewIfLoaded() && viewIfLoaded()->window() && viewIfLoaded()->isVisible() && printButton_->isEnabled())
        printButton_->setFocus(Qt::OtherFocusReason);
}

void PrepareBackupKitController::skipPressed() {
    if (printing_) return;
    if (auto *next = delegate()) next->prepareBackupKitDidSkip(*this);
}

void PrepareBackupKitController::writeItDownPressed() {
    if (printing_) return;
    if (auto *next = delegate()) next->prepareBackupKitDidChooseWriteItDown(*this);
}

void PrepareBackupKitController::openAndPrintPressed() {
    if (printing_ || !isViewLoaded()) return;
    printing_ = true;
    printButton_->setEnabled(false);
    errorLabel_->hide();
    if (key_) hearthcore::wipeBytes(key_->data(), key_->capacity());
    key_.reset();
    email_.reset();
    replyFailed_ = false;
    if (!services_.accountService || !services_.accountInfoService) {
        QL_LOG_ERROR("the backup kit has no account service");
        finishPrinting(readFailedMessage());
        return;
    }
    pendingReplies_ = 2;
    std::weak_ptr<bool> alive = lifetime_.token();
    const hearthcore::ExecutionContext main(hearthcore::Queue::main());
    services_.accountService->getNewDeviceKey().onComplete(
        main, [this, alive](const hearthcore::Result<std::string> &reply) {
            if (reply.isSuccess()) {
                if (!alive.expired() && !reply.value().empty()) {
                    std::string display = hearthcore::NewDeviceKeyFormatter::addBROMAndDashesForDisplay(reply.value());
                    key_ = SecretString(display.begin(), display.end());
                    hearthcore::wipe(display);
                }
                wipeReply(reply.value());
            }
            if (alive.expired()) return;
            if (!key_) replyFailed_ = true;
            takeReply();
        });
    services_.accountInfoService->currentAccount().onComplete(
        main, [this, alive](const hearthcore::Result<std::optional<std::string>> &reply) {
            if (alive.expired()) return;
            if (reply.isSuccess() && reply.value() && !reply.value()->empty()) {
                email_ = reply.value();
            } else {
                replyFailed_ = true;
            }
            takeReply();
        });
}

void PrepareBackupKitController::takeReply() {
    if (--pendingReplies_ > 0) return;
    if (replyFailed_) {
        QL_LOG_ERROR("the backup kit's key or address could not be read");
        finishPrinting(readFailedMessage());
        return;
    }
    makeKit();
}

void PrepareBackupKitController::makeKit() {
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.accountService->getEmailAndNewDeviceKeyAsJsonString().onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [this, alive](const hearthcore::Result<std::string> &reply) {
            std::optional<SecretString> codeText;
            if (reply.isSuccess()) {
                if (!alive.expired()) codeText = backupKitCodeText(reply.value());
                wipeReply(reply.value());
            }
            if (alive.expired()) return;
            if (!codeText) {
                QL_LOG_ERROR("the helper gave no usable text for the backup kit's code");
                finishPrinting(notMadeMessage());
                return;
            }
            BackupKitPDFView page;
            const bool filled = page.fill(std::move(*key_), QString::fromStdString(**email_), *codeText);
            hearthcore::wipeBytes(codeText->data(), codeText->capacity());
            key_.reset();
            if (!filled) {
                QL_LOG_ERROR("no QR code can be made for the backup kit");
                finishPrinting(notMadeMessage());
                return;
            }
            std::string error;
            auto file = BackupKitFile::write(
                services_.kitsFolder, [&page](QIODevice &device) { return page.renderPDF(device); }, error);
            page.wipe();
            if (!file) {
                QL_LOG_ERROR("the backup kit was not written: {}", error);
                finishPrinting(notMadeMessage());
                return;
            }
            const QString url = QUrl::fromLocalFile(QString::fromStdString(file->path().string())).toString();
            if (!services_.urls || !services_.urls->open(url.toStdString())) {
                QL_LOG_ERROR("no viewer took the backup kit");
                file->remove();
                finishPrinting(notOpenedMessage());
                return;
            }
            finishPrinting(QString());
            if (auto *next = delegate()) next->prepareBackupKitDidCreatePDF(*this, std::move(file));
        });
}

void PrepareBackupKitController::finishPrinting(const QString &error) {
    printing_ = false;
    email_.reset();
    if (key_) hearthcore::wipeBytes(key_->data(), key_->capacity());
    key_.reset();
    if (printButton_) printButton_->setEnabled(true);
    if (!errorLabel_) return;
    errorLabel_->setText(error);
    errorLabel_->setVisible(!error.isEmpty());
}

}  // namespace quenlock
