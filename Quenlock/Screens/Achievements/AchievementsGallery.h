// The achievements gallery: every achievement the service counts as viewable, as tiles under a header that shows
// the progress (3 of 17 Achievements Unlocked) and a filter (all, unlocked, locked). A click on an earned tile
// replays it through the presenter; a locked tile's button runs its call to action (only where the host offers
// them: the sub-window form offers none); the presenter's download saves the animation. A freshly earned tile
// plays its reveal once and is reported revealed. Whenever the gallery hides, its filter goes back to all.
// Main thread only.
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Quenlock/Screens/Achievements/AchievementGifDownload.h"
#include "Quenlock/Screens/Achievements/AchievementPresenter.h"
#include "Quenlock/Screens/Achievements/AchievementRules.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

// The section header above the tiles.
class QLAchievementHeader final : public hearthcore::desktop::QLView {
    Q_OBJECT

public:
    static constexpr QSize kSize{782, 250};
    explicit QLAchievementHeader(QWidget *parent = nullptr);

    std::function<void(FilterItemName)> applyFilter;
    // The popup's choice, by its title; any other title changes nothing.
    void didSelect(const QString &title);
    void showProgress(int completed, int total);

    QLabel *subtitleLabel() const { return subtitleLabel_; }
    QLabel *progressLabel() const { return progressLabel_; }
    QComboBox *popupButton() const { return popupButton_; }
    QWidget *progressStackView() const { return progressStackView_; }
    hearthcore::desktop::QLProgressBarIndicator *progressBar() const { return progressBar_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *subtitleLabel_, *progressLabel_;
    QComboBox *popupButton_;
    QWidget *progressStackView_;
    hearthcore::desktop::QLProgressBarIndicator *progressBar_;
};

// One tile.
class QLAchievementCell final : public hearthcore::desktop::QLView {
    Q_OBJECT

public:
    static constexpr QSize kSize{339, 126};
    static constexpr double kNewLabelFadeSeconds = 0.15;
    explicit QLAchievementCell(QWidget *parent = nullptr);

    std::function<void(QLAchievementCell &)> didSelect, unlock, mouseEntered, mouseExited;

    void apply(const AchievementCellLook &look);
    // The completed mark: the checkmark or, while the pointer is over an earned tile, the playback sign.
    void showPlaybackMark(bool playback);
    void updateNewLabel();
    void playRevealAnimation();

    bool isNewLabelShown = false;
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *infoLabel() const { return infoLabel_; }
    QLabel *iconView() const { return iconView_; }
    QLabel *completedIconView() const { return completedIconView_; }
    QLabel *newLabelImageView() const { return newLabel_; }
    QLabel *revealPlaceholder() const { return placeholder_; }
    hearthcore::desktop::QLButton *unlockButton() const { return unlockButton_; }
    QString iconName() const { return iconName_; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *iconView_, *completedIconView_, *titleLabel_, *infoLabel_, *newLabel_, *placeholder_;
    hearthcore::desktop::QLButton *unlockButton_;
    QString iconName_;
    hearthcore::Lifetime lifetime_;
};

struct AchievementsGalleryServices {
    std::shared_ptr<hearthcore::AchievementService> achievementService;
    // The shared presenter over the main window.
    std::function<std::shared_ptr<AchievementPresenter>()> presenter;
    // Runs a locked tile's call to action; absent where the gallery offers none (its sub-window form).
    std::function<void(AchievementCallToAction)> callToAction;
    // Clears the sidebar's achievements mark when the gallery appears.
    std::function<void()> dismissNotification;
    AchievementGifSettings gifSettings;
    // Shows a saved animation to the user (the file manager).
    std::function<void(const std::filesystem::path &)> revealFile;
};

class AchievementsGalleryController final : public ViewController, public AchievementPresenterDelegate {
    Q_OBJECT

public:
    static constexpr double kRevealDelay = 0.5;
    static constexpr QSize kSize{800, 600};

    static std::shared_ptr<AchievementsGalleryController> create(AchievementsGalleryServices services);
    ~AchievementsGalleryController() override;

    void loadAchievements();
    void applyFilter(FilterItemName filter);
    void playUnseenAchievements();
    void present(const std::vector<hearthcore::AchievementID> &ids);
    void didSelect(QLAchievementCell &cell);
    void unlock(QLAchievementCell &cell);
    // AchievementPresenterDelegate
    void downloadGIF(const hearthcore::AchievementPtr &achievement) override;
    // Every outcome of a download, for whoever watches (tests).
    std::function<void(const GifDownloadOutcome &)> onDownloadFinished;

    FilterItemName achievementFilter() const { return filter_; }
    const std::vector<hearthcore::AchievementPtr> &allAchievements() const { return all_; }
    const std::vector<hearthcore::AchievementPtr> &presentedAchievements() const { return presented_; }
    const std::vector<QLAchievementCell *> &cells() const { return cells_; }
    QLAchievementHeader *header() const { return header_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AchievementsGalleryController(AchievementsGalleryServices services);
    void reloadData();
    void updateHeaderProgress();
    hearthcore::AchievementPtr achievementOf(const QLAchievementCell &cell) const;
    void configure(QLAchievementCell &cell, const hearthcore::AchievementPtr &achievement);

    AchievementsGalleryServices services_;
    FilterItemName filter_ = FilterItemName::allAchievements;
    std::vector<hearthcore::AchievementPtr> all_, presented_;
    std::vector<QLAchievementCell *> cells_;
    QPointer<QLAchievementHeader> header_;
    QPointer<QWidget> grid_;
    QGridLayout *gridLayout_ = nullptr;
    std::shared_ptr<hearthcore::Disposable> changes_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
