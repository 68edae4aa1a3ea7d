// The full-window celebration of achievements: for each achievement of a run it plays the achievement's clip,
// shows its alternate name under the heading, counts its place (2 of 3) when there are several, marks it
// obtained and seen with the achievement service, and moves on when the clip ends (or is skipped). A replay from
// the gallery also offers the share menu (two social networks and the animation's download).
//
// Over the main window it shows itself on the window's presentation overlay, which the shell hands over as a
// target. A run always ends with its completion: also when there is no main window to show it on, when the
// service's list cannot be read, and when none of the achievements asked for is left to show. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Screens/Common/VideoView.h"
#include "Quenlock/Screens/Achievements/AchievementRules.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

class AchievementPresenterDelegate {
public:
    virtual ~AchievementPresenterDelegate();
    // Saves the animation of the achievement shown for the user.
    virtual void downloadGIF(const hearthcore::AchievementPtr &achievement) = 0;
};

// The main window's presentation overlay as the presenter sees it.
struct AchievementPresentationTarget {
    // Whether the main window has its overlay now.
    std::function<bool()> available;
    // Shows the presenter's view on the overlay, and takes it off again.
    std::function<void(QWidget *view)> present;
    std::function<void()> dismiss;
};

struct AchievementPresenterServices {
    std::shared_ptr<hearthcore::AchievementService> achievementService;
    hearthcore::desktop::UrlOpener *urls = nullptr;
    AchievementPresentationTarget mainWindow;
};

class AchievementPresenter final : public ViewController {
    Q_OBJECT

public:
    static constexpr double kLabelsInDelay = 0.3;
    static constexpr double kLabelsOutBeforeEnd = 0.5;

    static std::shared_ptr<AchievementPresenter> create(AchievementPresenterServices services);
    ~AchievementPresenter() override;

    // Held weakly; the share actions do nothing without one. Cleared when a run finishes.
    void setDelegate(std::weak_ptr<AchievementPresenterDelegate> delegate) { delegate_ = std::move(delegate); }
    bool hasDelegate() const { return !delegate_.expired(); }

    // Over the main window: the presentation overlay when there is one; without it an error line and the
    // completion at once. With checkCompleted only the achievements not yet completed are shown, in the
    // service's order.
    void presentInMainWindow(const std::vector<hearthcore::AchievementID> &achievements, bool checkCompleted,
                             bool isReplay, std::function<void()> completion = {});
    // On this presenter's own view, already on screen (a screen of the window's stack).
    void startQueue(std::vector<hearthcore::AchievementID> achievements, bool isReplay);
    // Runs once when a run finishes; replaces the stored one.
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

    // Actions.
    void skip();
    void shareThisBrom();
    void shareOnFirstNetwork();
    void shareOnSecondNetwork();
    void shareDownload();

    bool isRunning() const { return running_; }
    const hearthcore::AchievementPtr &shownAchievement() const { return next_; }
    const AchievementQueue &queue() const { return queue_; }

    // Outlets.
    QLabel *achievementLabel() const { return achievementLabel_; }
    QLabel *descriptionLabel() const { return descriptionLabel_; }
    QLabel *counterLabel() const { return counterLabel_; }
    QWidget *shareButtonContainer() const { return shareContainer_; }
    hearthcore::desktop::QLButton *skipButton() const { return skipButton_; }
    hearthcore::screens::VideoView *videoView() const { return videoView_; }
    hearthcore::desktop::QLMenu *shareMenu() const { return shareMenu_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    class VideoEvents;
    explicit AchievementPresenter(AchievementPresenterServices services);
    void present(const std::vector<hearthcore::AchievementID> &achievements, bool checkCompleted, bool isReplay,
                 std::function<void()> completion);
    void show(std::vector<hearthcore::AchievementID> achievements, bool isReplay);
    void showNextAchievement();
    void animateNextAchievement();
    void labelsOut();
    void finishPresentation();

    AchievementPresenterServices services_;
    std::weak_ptr<AchievementPresenterDelegate> delegate_;
    std::shared_ptr<VideoEvents> videoEvents_;
    AchievementQueue queue_;
    hearthcore::AchievementPtr next_;
    std::map<hearthcore::AchievementID, hearthcore::AchievementPtr> catalogue_;
    std::function<void()> completion_;
    bool running_ = false;
    bool presentedOnTarget_ = false;
    // Each run and each achievement shown gets its own token, so late work of an earlier one does nothing.
    int generation_ = 0;

    QPointer<QLabel> achievementLabel_, descriptionLabel_, counterLabel_;
    QPointer<QWidget> shareContainer_;
    QPointer<hearthcore::desktop::QLButton> skipButton_, shareButton_;
    QPointer<hearthcore::screens::VideoView> videoView_;
    QPointer<hearthcore::desktop::QLMenu> shareMenu_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
