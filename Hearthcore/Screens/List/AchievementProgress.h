// The achievement progress the vault screens show: the bar that tells how many achievements are completed (a
// progress indicator with a title over it), the view interface that loads that progress from the achievement
// service, and the view model that tells whether newly completed achievements wait to be shown.
//
// Main thread only; the service's answers are taken on the main queue.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::screens {

// "3 of 17 Achievements Unlocked": the completed count shown is at most the total.
QString achievementProgressText(std::int64_t completed, std::int64_t total);

class AchievementProgressBarDelegate {
public:
    virtual ~AchievementProgressBarDelegate();
    // The bar shows a new count.
    virtual void didChange(std::int64_t progress, std::int64_t total) = 0;
};

// A view that shows achievement progress and loads it itself.
class AchievementProgressView {
public:
    virtual ~AchievementProgressView();
    // Loads the completed count and all achievements, shows them, then runs the completion. A failed load
    // shows nothing new; the completion still runs.
    virtual void reloadAchievementProgress(const std::shared_ptr<AchievementService> &service,
                                           std::function<void()> completion = {}) = 0;
};

class AchievementProgressBar final : public desktop::QLView, public AchievementProgressView {
    Q_OBJECT

public:
    static constexpr double kHeight = 26;
    static constexpr double kTitleLeading = 45;
    static constexpr const char *kTitleLeadingIdentifier = "titleLabel+left";

    explicit AchievementProgressBar(QWidget *parent = nullptr);

    desktop::QLProgressBarIndicator *progressIndicator() const { return progressIndicator_; }
    QLabel *titleLabel() const { return titleLabel_; }
    // The title's leading space in the bar.
    const std::shared_ptr<desktop::LayoutConstraint> &titleLabelLeadCsrt() const { return titleLeading_; }

    // Held weakly.
    void setDelegate(std::weak_ptr<AchievementProgressBarDelegate> delegate) { delegate_ = std::move(delegate); }

    // Shows `completed` of `total` (the bar's maximum becomes the total) and tells the delegate.
    void showProgress(std::int64_t completed, std::int64_t total);
    void reloadAchievementProgress(const std::shared_ptr<AchievementService> &service,
                                   std::function<void()> completion = {}) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    desktop::QLProgressBarIndicator *progressIndicator_;
    QLabel *titleLabel_;
    std::shared_ptr<desktop::LayoutConstraint> titleLeading_;
    std::weak_ptr<AchievementProgressBarDelegate> delegate_;
    hearthcore::Lifetime lifetime_;
};

class AchievementProgressViewModelDelegate {
public:
    virtual ~AchievementProgressViewModelDelegate();
    // What the view model knows changed.
    virtual void achieveSaveUpdated() = 0;
};

class AchievementProgressViewModel : public std::enable_shared_from_this<AchievementProgressViewModel> {
public:
    // Asks the service at once, and again at each change of its achievements.
    static std::shared_ptr<AchievementProgressViewModel> create(std::shared_ptr<AchievementService> service);
    ~AchievementProgressViewModel();

    // Completed achievements exist that the user has not been shown yet (as last heard from the service).
    bool newlyAchievedAvailable() const { return newlyAchievedAvailable_; }
    // Held weakly.
    void setDelegate(std::weak_ptr<AchievementProgressViewModelDelegate> delegate) { delegate_ = std::move(delegate); }
    // Asks the service again; the delegate hears once the answer is in.
    void refresh();

private:
    explicit AchievementProgressViewModel(std::shared_ptr<AchievementService> service);

    std::shared_ptr<AchievementService> service_;
    std::weak_ptr<AchievementProgressViewModelDelegate> delegate_;
    std::shared_ptr<Disposable> changes_;
    bool newlyAchievedAvailable_ = false;
};

}  // namespace hearthcore::screens
