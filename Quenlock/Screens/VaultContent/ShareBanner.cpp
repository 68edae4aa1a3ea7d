#include "Quenlock/Screens/VaultContent/ShareBanner.h"

#include <QEvent>
#include <QLayout>
#include <algorithm>

#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"

namespace quenlock {

using hearthcore::InAppMessageAction;
using hearthcore::InAppMessageActionPtr;
using hearthcore::InAppMessageInteractionCommand;
using hearthcore::InAppMessagePtr;

const char *const kShareBannerMessageId = hearthcore::InAppMessageTitlesCatalog::tweetPaidPrompt;

// ---- the decisions

ShareBannerPresenter::ShareBannerPresenter() : current_(hearthcore::InAppMessageCatalog::tweetPromptPaid()) {}

ShareBannerPresenter::Outcome ShareBannerPresenter::messagePicked(const hearthcore::Result<InAppMessagePtr> &picked) {
    if (!picked.isSuccess() || !picked.value()) return Outcome::unchanged;
    if (picked.value()->id() != kShareBannerMessageId) return Outcome::unchanged;
    current_ = picked.value();
    return Outcome::slideIn;
}

InAppMessageActionPtr ShareBannerPresenter::sharePromptAction() const {
    const InAppMessagePtr &message = currentMessage();
    if (!message) return nullptr;
    for (const auto &action : message->actions()) {
        if (action && action->command() == InAppMessageInteractionCommand::interaction && action->button() &&
            action->id() == std::optional<std::string>(kOpenSharePromptActionId))
            return action;
    }
    return nullptr;
}

std::optional<std::string> ShareBannerPresenter::sharePromptButtonTitle() const {
    if (auto action = sharePromptAction()) return action->button()->title();
    return std::nullopt;
}

bool ShareBannerPresenter::sharePromptActionDismissesBanner() const {
    auto action = sharePromptAction();
    return action && action->button()->shouldDismissMessageOnAction();
}

InAppMessageActionPtr ShareBannerPresenter::closeAction() {
    return std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::dismiss, nullptr, std::nullopt);
}

// ---- on the screen

ShareBannerController::ShareBannerController(ShareBannerServices services, QWidget &host)
    : services_(std::move(services)), host_(&host) {
    // Transparent: only the banner is drawn, over whatever lies beneath.
    strip_ = new QWidget(&host);
    strip_->setObjectName("shareBannerStrip");
    strip_->setAttribute(Qt::WA_NoSystemBackground);
    strip_->hide();
    banner_ = new QLShareAchievementsBanner;
    trailing_ = placeBanner(*banner_, *strip_, banner_->trailingIdentifier());
    banner_->submitAction = services_.showAchievements;
    banner_->messageAction = lifetime_.guard([this] { sharePromptButtonTapped(); });
    banner_->didCollapse = lifetime_.guard([this] {
        // Out of view: the strip no longer takes the clicks meant for what lies beneath it.
        if (strip_ && trailing_ && trailing_->constant() == kBannerHiddenOffset) strip_->hide();
    });
    // The close control reports the dismissal beside the slide.
    banner_->closeButton()->disconnect(banner_);
    connect(banner_->closeButton(), &QPushButton::clicked, this, [this] { shareAchievementCloseButtonTapped(); });
    host.installEventFilter(this);
    placeStrip();
}

ShareBannerController::~ShareBannerController() {
    lifetime_.end();
    if (host_) host_->removeEventFilter(this);
}

bool ShareBannerController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == host_ && event->type() == QEvent::Resize) placeStrip();
    return QObject::eventFilter(watched, event);
}

void ShareBannerController::placeStrip() {
    if (!host_ || !strip_) return;
    // Wide enough for the banner at its shown offset; the slide comes in from the host's trailing edge.
    const int width = kBannerWidth + int(kBannerShownOffset);
    // As tall as the banner's texts and buttons need at its width.
    int height = banner_ ? banner_->sizeHint().height() : 0;
    if (banner_ && banner_->hasHeightForWidth()) height = banner_->heightForWidth(kBannerWidth);
    height = std::max(height, kMinimumStripHeight);
    strip_->setGeometry(host_->width() - width, host_->height() - kBottomInset - height, width, height);
}

void ShareBannerController::checkShareAchievementsPrompt() {
    if (!services_.messages) return;
    services_.messages->shouldShow(hearthcore::InAppMessageAppContext::items, false)
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    lifetime_.guard([this](const hearthcore::Result<InAppMessagePtr> &picked) {
                        handleShareAchievementsMessage(picked);
                    }));
}

void ShareBannerController::handleShareAchievementsMessage(const hearthcore::Result<InAppMessagePtr> &picked) {
    if (presenter_.messagePicked(picked) != ShareBannerPresenter::Outcome::slideIn || !banner_) return;
    const auto title = presenter_.sharePromptButtonTitle();
    banner_->setMessageButtonTitle(title ? std::optional<QString>(QString::fromStdString(*title)) : std::nullopt);
    if (banner_->layout()) banner_->layout()->activate();
    placeStrip();
    strip_->show();
    strip_->raise();
    showBanner(*banner_, trailing_, true);
}

void ShareBannerController::shareAchievementCloseButtonTapped() {
    if (banner_) banner_->closeButtonTapped();
    if (services_.messages)
        services_.messages->postAction(ShareBannerPresenter::closeAction(), presenter_.currentMessage());
}

void ShareBannerController::sharePromptButtonTapped() {
    const InAppMessageActionPtr action = presenter_.sharePromptAction();
    if (!action) return;
    const InAppMessagePtr message = presenter_.currentMessage();
    if (services_.messages) services_.messages->postAction(action, message);
    if (presenter_.sharePromptActionDismissesBanner() && banner_) banner_->closeButtonTapped();
    if (services_.openSharePrompt) services_.openSharePrompt(message);
}

}  // namespace quenlock
