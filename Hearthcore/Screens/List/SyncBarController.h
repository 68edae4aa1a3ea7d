// The sync bar: a status icon and a short text telling how fresh the vault's sync is ("Up to date", an age in
// minutes, hours or days, "Yesterday", or "Syncing" beside a spinning icon). Clicking it starts a sync;
// hovering it offers "Sync Now". The main window owns one; the helper's popup shows one as its bottom bar. In
// the main app the bar also carries the achievement progress bar and the achieve-save prompt, which the
// in-app messages show and hide.
//
// The status event may come from any thread; the bar records it and redraws on the main queue only.
#pragma once

#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/TargetAction.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/List/AchievementProgress.h"

namespace hearthcore::screens {

// --- the age table

struct SyncDisplay {
    QString imageName;
    QString text;
    friend bool operator==(const SyncDisplay &, const SyncDisplay &) = default;
};

// The image and text of a last sync at `date` seen at `now`, by the first row that fits: no date "Not
// Synced"; up to 59 seconds (or in the future) "Up to date"; up to 9 minutes "A few minutes ago"; up to 59
// minutes "N minutes ago"; up to 24 hours "N hour(s) ago" with the warning image; up to 48 hours "Yesterday";
// beyond that "N days ago" with the error image. Each unit is counted whole on its own.
SyncDisplay syncAgeDisplay(const std::optional<Date> &date, Date now);

// The two arcs and arrow heads of the spinning icon in `bounds` (y-up), stroked `lineWidth` wide.
QPainterPath syncingIconPath(const QRectF &bounds, double lineWidth);

// --- the bar

class SyncBarControllerDelegate {
public:
    virtual ~SyncBarControllerDelegate();
    virtual bool isShowingVaultItems() = 0;
};

struct SyncBarServices {
    std::shared_ptr<SyncService> syncService;
    std::shared_ptr<AccountService> accountService;
    std::function<Date()> now = [] {
        return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    };
    // The achieve-save prompt follows the in-app messages (main app); without the service it stays hidden.
    std::shared_ptr<InAppMessageService> inAppMessages;
};

// Where the achieve-save prompt lays out: the progress title's leading space and the prompt's width while
// achievements are still open, and once all are done.
struct AchieveSaveLayout {
    double titleLeading;
    double promptWidth;
    friend bool operator==(const AchieveSaveLayout &, const AchieveSaveLayout &) = default;
};
AchieveSaveLayout achieveSaveLayout(double currentValue, double maxValue);

// What an in-app message does to the prompt: nothing, hide it, or hide or show it and lay it out for the
// progress (the prompts "achieve_save_prompt" and "achieve_save_completed_prompt" appear elsewhere in the
// window, so the bar hides its own for them).
enum class AchieveSaveDecision { unchanged, hide, hideAndLayOut, showAndLayOut };
AchieveSaveDecision achieveSaveDecision(const InAppMessagePtr &message, bool hasViewModel, bool newlyAchievedAvailable);

class SyncBarController : public desktop::QLViewController, public AchievementProgressBarDelegate {
    Q_OBJECT

public:
    static constexpr double kRotationDuration = 1.5;
    static constexpr const char *kRotationKey = "rotation";
    static constexpr double kRowHeight = 36;

    static std::shared_ptr<SyncBarController> create(SyncBarServices services);
    ~SyncBarController() override;

    // Held weakly: the owner keeps the bar, never the other way round.
    void setDelegate(const std::shared_ptr<SyncBarControllerDelegate> &delegate) { delegate_ = delegate; }
    std::shared_ptr<SyncBarControllerDelegate> delegate() const { return delegate_.lock(); }

    // Main thread only, like every member.
    std::optional<SyncStatus> syncStatus() const { return syncStatus_; }
    const QString &lastSyncImageName() const { return lastSyncImageName_; }
    const QString &lastSyncStatusString() const { return lastSyncStatusString_; }
    const std::optional<Date> &lastSyncDate() const { return lastSyncDate_; }

    void syncNow();
    void onHoverStart(QWidget &view);
    void onHoverEnd(QWidget &view);

    // The main window's achievement progress; set by it.
    void setViewModel(std::shared_ptr<AchievementProgressViewModel> model) { viewModel_ = std::move(model); }
    const std::shared_ptr<AchievementProgressViewModel> &viewModel() const { return viewModel_; }
    // Asks the in-app messages for the context and shows, hides or leaves the achieve-save prompt.
    void updateAchieveSaveIfNeeded(InAppMessageAppContext context);
    // AchievementProgressBarDelegate: the prompt follows the owner's current content.
    void didChange(std::int64_t progress, std::int64_t total) override;

    desktop::QLButton *syncOverlayButton() const { return syncOverlayButton_; }
    desktop::ImageView *syncIconImageView() const { return syncIconImageView_; }
    QLabel *syncStatusLabel() const { return syncStatusLabel_; }
    desktop::QLView *animatedSyncingView() const { return animatedSyncingView_; }
    // Main app only; none in the helper.
    AchievementProgressBar *achievementProgressBar() const { return achievementProgressBar_; }
    desktop::QLView *achieveSaveView() const { return achieveSaveView_; }
    QLabel *achieveSaveLabel() const { return achieveSaveLabel_; }
    // The image name the icon shows now.
    const QString &shownImageName() const { return shownImageName_; }

protected:
    explicit SyncBarController(SyncBarServices services);
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void handleSyncStatus(SyncStatus status, std::optional<Date> date);
    void updateSyncData(const std::optional<Date> &date);
    void startSyncAnimation();
    void loadAnimatedSyncView();
    void removeAnimatedSyncView();
    void showIcon(const QString &name);
    void applyAchieveSave(const InAppMessagePtr &message);

    SyncBarServices services_;
    std::weak_ptr<SyncBarControllerDelegate> delegate_;
    std::shared_ptr<Disposable> syncHandler_;
    std::optional<SyncStatus> syncStatus_;
    QString lastSyncImageName_ = QStringLiteral("sync-up-to-date");
    QString lastSyncStatusString_;
    QString shownImageName_;
    std::optional<Date> lastSyncDate_;
    std::shared_ptr<desktop::HoverableDelegate> hoverForwarder_;
    std::shared_ptr<AchievementProgressViewModel> viewModel_;
    std::shared_ptr<desktop::LayoutConstraint> achieveSaveWidth_;

    QPointer<desktop::QLButton> syncOverlayButton_;
    QPointer<desktop::ImageView> syncIconImageView_;
    QPointer<QLabel> syncStatusLabel_;
    QPointer<desktop::QLView> animatedSyncingView_;
    QPointer<QWidget> syncRow_;
    QPointer<AchievementProgressBar> achievementProgressBar_;
    QPointer<desktop::QLView> achieveSaveView_;
    QPointer<QLabel> achieveSaveLabel_;
};

}  // namespace hearthcore::screens
