#include "Quenlock/Screens/VaultContent/ShareItemController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/VaultContent/VaultContentRules.h"

namespace quenlock {

using hearthcore::screens::localized;

ShareItemController::ShareItemController(ShareItemServices services) : services_(std::move(services)) {}

ShareItemController::~ShareItemController() {
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    if (window_) {
        window_->setDelegate(nullptr);
        delete window_.data();
    }
}

void ShareItemController::build() {
    window_ = new hearthcore::desktop::QLWindow(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                                Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setObjectName("shareItemWindow");
    window_->setWindowTitle(localized("Share"));
    window_->setAccessibleName(localized("Share"));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setDelegate(this);
    auto *column = new QVBoxLayout(window_);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSizeConstraint(QLayout::SetFixedSize);

    generatePanel_ = new QWidget(window_);
    generatePanel_->setObjectName("generateLinkContainerView");
    auto *ask = new QVBoxLayout(generatePanel_);
    ask->setContentsMargins(0, 0, 0, 0);
    question_ = new QLabel(localized("Are you sure you want to generate a shareable link for this item?"));
    question_->setObjectName("areYouSureTextField");
    question_->setWordWrap(true);
    question_->setMinimumWidth(340);
    ask->addWidget(question_);
    error_ = new QLabel;
    error_->setObjectName("shareErrorLabel");
    error_->setWordWrap(true);
    error_->setAccessibleName(localized("Error"));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, hearthcore::desktop::CharacterLimitLabel::overflowColor());
    error_->setPalette(red);
    error_->hide();
    ask->addWidget(error_);
    auto *askButtons = new QHBoxLayout;
    askButtons->addStretch(1);
    cancel_ = new QPushButton(localized("Cancel"));
    cancel_->setObjectName("shareCancelButton");
    generate_ = new QPushButton(localized("Generate"));
    generate_->setObjectName("generateButton");
    generate_->setDefault(true);
    askButtons->addWidget(cancel_);
    askButtons->addWidget(generate_);
    ask->addLayout(askButtons);
    column->addWidget(generatePanel_);

    copyPanel_ = new QWidget(window_);
    copyPanel_->setObjectName("copyLinkContainerView");
    auto *show = new QVBoxLayout(copyPanel_);
    show->setContentsMargins(0, 0, 0, 0);
    linkLine_ = new QLabel(localized("Below is the shareable link for this item"));
    linkLine_->setObjectName("itemNameTextField");
    linkLine_->setWordWrap(true);
    show->addWidget(linkLine_);
    auto *linkRow = new QHBoxLayout;
    link_ = new QLineEdit;
    link_->setObjectName("linkTextField");
    link_->setReadOnly(true);
    link_->setAccessibleName(localized("Shareable link"));
    link_->setMinimumWidth(300);
    copy_ = new QPushButton(localized("Copy"));
    copy_->setObjectName("copyLinkButton");
    linkRow->addWidget(link_, 1);
    linkRow->addWidget(copy_);
    show->addLayout(linkRow);
    auto *showButtons = new QHBoxLayout;
    showButtons->addStretch(1);
    done_ = new QPushButton(localized("Done"));
    done_->setObjectName("shareDoneButton");
    showButtons->addWidget(done_);
    show->addLayout(showButtons);
    copyPanel_->hide();
    column->addWidget(copyPanel_);

    connect(generate_, &QPushButton::clicked, this, [this] { generateLink(); });
    connect(copy_, &QPushButton::clicked, this, [this] { copyLink(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    connect(done_, &QPushButton::clicked, this, [this] { close(); });
}

void ShareItemController::present(const hearthcore::VaultItemPtr &item, QWidget *parent, std::function<void()> closed) {
    if (!window_) build();
    item_ = item;
    closed_ = std::move(closed);
    parent_ = parent ? parent->window() : nullptr;
    if (const auto texts = shareTexts(item.get())) {
        window_->setWindowTitle(texts->windowTitle);
        question_->setText(texts->question);
        linkLine_->setText(texts->linkLine);
    }
    if (!onVaultStatusChanged_ && services_.account) {
        onVaultStatusChanged_ = services_.account->vaultLockEvent().addHandler(
            guard_, [](QPointer<ShareItemController> &share, const hearthcore::VaultStatus &status) {
                if (status != hearthcore::VaultStatus::locked) return;
                QPointer<ShareItemController> guarded = share;
                hearthcore::Queue::main()->async([guarded] {
                    if (guarded) guarded->close();
                });
            });
    }
    window_->setWindowModality(Qt::ApplicationModal);
    if (parent && parent->window()) {
        const QRect frame = parent->window()->geometry();
        window_->adjustSize();
        window_->move(frame.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    window_->show();
    window_->raise();
}

void ShareItemController::generateLink() {
    if (!item_ || requesting_) return;
    if (!services_.sharing) {
        error_->setText(failureText(localized("Sharing"),
                                    hearthcore::SharedError::agentError(hearthcore::AgentError::serviceNotStarted)));
        error_->setAccessibleDescription(error_->text());
        error_->show();
        return;
    }
    requesting_ = true;
    generate_->setEnabled(false);
    error_->hide();
    const std::uint64_t request = ++request_;
    std::weak_ptr<QPointer<ShareItemController>> guard = guard_;
    services_.sharing->shareItem(item_, true)
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    [guard, request](const hearthcore::Result<std::string> &result) {
                        auto alive = guard.lock();
                        if (!alive || !*alive) return;
                        ShareItemController &self = **alive;
                        if (request != self.request_ || !self.window_) return;
                        self.requesting_ = false;
                        self.generate_->setEnabled(true);
                        if (!result.isSuccess()) {
                            QL_LOG_WARNING("the share link could not be made");
                            self.error_->setText(failureText(localized("Making the link"), result.error()));
                            self.error_->setAccessibleDescription(self.error_->text());
                            self.error_->show();
                            return;
                        }
                        self.link_->setText(QString::fromStdString(result.value()));
                        self.generatePanel_->hide();
                        self.copyPanel_->show();
                        self.window_->adjustSize();
                    });
}

void ShareItemController::copyLink() {
    if (!services_.clipboard || !link_ || link_->text().isEmpty()) return;
    services_.clipboard->copyToClipboard(link_->text().toStdString());
    copy_->setText(localized("Copied"));
}

void ShareItemController::close() {
    if (window_ && window_->isVisible()) window_->close();
}

void ShareItemController::windowWillClose(hearthcore::desktop::QLWindow &) {
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    onVaultStatusChanged_.reset();
    ++request_;
    requesting_ = false;
    // The keyboard goes back to the window the share window was opened over.
    if (parent_ && !parent_->isHidden()) parent_->activateWindow();
    if (auto closed = std::move(closed_)) {
        closed_ = {};
        closed();
    }
}

}  // namespace quenlock
