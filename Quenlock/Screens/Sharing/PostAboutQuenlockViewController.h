// The small window that invites the user to post about the product: the share carousel offers the share
// catalogue's entries as looping videos, the selected entry's post text is shown below with its handle, hashtag
// and links highlighted, and Share opens the social network's compose page in the default browser with that
// text filled in, closes the window and celebrates the "share" achievement (once: the presenter skips an
// achievement already completed). The compose page's query is "text=" and the text percent-encoded with every
// character but the unreserved ones, so "a&b" arrives as "text=a%26b".
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Engagement/SocialShareCatalog.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Sharing/HorizontalCarousel.h"

namespace quenlock {

// The social network's compose page; the query follows the "?".
inline constexpr const char *kSocialComposeAddress = "https://twitter.com/intent/tweet?";
// The in-app message action that stands for opening the social network.
inline constexpr const char *kNetworkOpenActionId = "open_twitter";

// The compose page with the text: the address, then "text=" and the percent-encoded text. None when the result
// is not a valid http(s) address. An empty or malformed text leaves the query empty.
std::optional<std::string> shareComposeURL(const std::string &postText,
                                           const std::string &composeAddress = kSocialComposeAddress);

// The post text cut into runs, each plain or highlighted: for each highlighted string in order, its first
// occurrence in the text is highlighted; a string that does not occur is skipped.
struct PostTextRun {
    QString text;
    bool highlighted = false;
    bool operator==(const PostTextRun &) const = default;
};
std::vector<PostTextRun> postTextRuns(const QString &postText, const std::vector<QString> &highlightedStrings);

struct SharePromptServices {
    hearthcore::desktop::UrlOpener *urls = nullptr;             // must outlive the prompt
    hearthcore::desktop::WindowSystem *windows = nullptr;       // for the carousel; may be null
    std::shared_ptr<hearthcore::InAppMessageService> messages;  // may be null
    // Presents achievements over the main window: the ids, whether completed ones are skipped, whether it is a
    // replay.
    std::function<void(std::vector<hearthcore::AchievementID>, bool checkCompleted, bool isReplay)> presentAchievements;
};

class QLPostAboutQuenlockViewController final : public ViewController, public QLHorizontalCarouselDelegate {
    Q_OBJECT

public:
    explicit QLPostAboutQuenlockViewController(SharePromptServices services);
    ~QLPostAboutQuenlockViewController() override;

    // The in-app message the prompt was opened for, if any: Share reports its network-open action, and the
    // prompt's end its first dismiss action.
    hearthcore::InAppMessagePtr message;
    // A setting: where Share goes.
    std::string composeAddress = kSocialComposeAddress;

    const std::shared_ptr<QLHorizontalCarouselCollectionViewController> &carousel() const { return carousel_; }
    QLabel *postTextLabel() const { return postTextLabel_; }
    hearthcore::desktop::QLButton *shareButton() const { return shareButton_; }
    // The label's text without its highlights.
    QString postText() const { return postText_; }
    const std::vector<PostTextRun> &postTextRunsShown() const { return runs_; }

    void horizontalCarousel(QObject &carousel, const hearthcore::SocialShareContent &content) override;
    void shareButtonPressed();

    void viewDidAppear() override;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    SharePromptServices services_;
    std::shared_ptr<QLHorizontalCarouselCollectionViewController> carousel_;
    QPointer<QLabel> postTextLabel_;
    QPointer<hearthcore::desktop::QLButton> shareButton_;
    QString postText_;
    std::vector<PostTextRun> runs_;
};

}  // namespace quenlock
