// The share-achievements banner of the vault screen. As the screen appears it asks the in-app message service
// which message is due in the item list (recording no impression); when that is the share prompt the helper
// registers, the banner slides in along the trailing edge of the screen, a little above its bottom. "View
// Achievements" opens the achievements gallery; the prompt's own button ("Share About Your Brom", its action
// "open_modal") reports that use, slides the banner out (the button dismisses the message) and opens the social
// share prompt for the message; the close control slides it out and reports a dismissal of the message. Any
// other message, none, or a failure of the service leaves the banner as it is.
//
// ShareBannerPresenter holds the decisions, without a display; ShareBannerController puts them on the screen.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Quenlock/Screens/VaultContent/AchievementBanners.h"

namespace quenlock {

// The message the banner is shown for: the share prompt that the helper registers at start.
extern const char *const kShareBannerMessageId;
// The action of that message that opens the social share prompt.
inline constexpr const char *kOpenSharePromptActionId = "open_modal";

class ShareBannerPresenter {
public:
    ShareBannerPresenter();

    // What the screen does with the service's answer.
    enum class Outcome { unchanged, slideIn };

    // The answer of the service: none, a failure or a message other than the share prompt change nothing; the
    // share prompt slides the banner in and becomes the current message.
    Outcome messagePicked(const hearthcore::Result<hearthcore::InAppMessagePtr> &picked);

    // The share prompt last shown in the banner (the built-in one before any is).
    const hearthcore::InAppMessagePtr &currentMessage() const { return current_; }

    // The current message's first action of command interaction with the id "open_modal" and a button; none when
    // it has no such action (the banner then offers no button for it).
    hearthcore::InAppMessageActionPtr sharePromptAction() const;
    // The title of that action's button.
    std::optional<std::string> sharePromptButtonTitle() const;
    // Whether using that action takes the banner away (its button dismisses the message).
    bool sharePromptActionDismissesBanner() const;

    // What the close control reports: a new dismissal, without button or id.
    static hearthcore::InAppMessageActionPtr closeAction();

private:
    hearthcore::InAppMessagePtr current_;
};

struct ShareBannerServices {
    // None: the banner never shows.
    std::shared_ptr<hearthcore::InAppMessageService> messages;
    // "View Achievements": the achievements gallery (none: nothing).
    std::function<void()> showAchievements;
    // The message's own button: the social share prompt opened for the message (none: nothing).
    std::function<void(const hearthcore::InAppMessagePtr &)> openSharePrompt;
};

class ShareBannerController final : public QObject {
    Q_OBJECT

public:
    // Distance of the banner's strip from the bottom of the host, clear of the item pane's buttons.
    static constexpr int kBottomInset = 72;
    static constexpr int kMinimumStripHeight = 96;

    // Lays the banner's strip over the bottom trailing corner of `host` (kept there as the host is resized),
    // hidden until the banner slides in.
    ShareBannerController(ShareBannerServices services, QWidget &host);
    ~ShareBannerController() override;

    QLShareAchievementsBanner *banner() const { return banner_; }
    // The strip the banner slides in: shown while the banner is in view or sliding.
    QWidget *strip() const { return strip_; }
    const ShareBannerPresenter &presenter() const { return presenter_; }

    // Asks the service for the message due in the item list and handles the answer on the main queue.
    void checkShareAchievementsPrompt();
    void handleShareAchievementsMessage(const hearthcore::Result<hearthcore::InAppMessagePtr> &picked);
    // The close control: slides the banner out and reports the dismissal.
    void shareAchievementCloseButtonTapped();
    // The message's own button: reports its use and opens the share prompt.
    void sharePromptButtonTapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeStrip();

    ShareBannerServices services_;
    ShareBannerPresenter presenter_;
    QPointer<QWidget> host_;
    QPointer<QWidget> strip_;
    QPointer<QLShareAchievementsBanner> banner_;
    std::shared_ptr<hearthcore::desktop::LayoutConstraint> trailing_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
