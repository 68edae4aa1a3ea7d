// The horizontal strip of share videos in the share prompt: one item per entry of the share catalogue, exactly
// one selected at a time. The selected item's video plays and loops and the others show their still preview;
// every selection is told to the carousel's delegate, which shows the entry's post text. The first selection
// comes 0.4 s after the carousel has appeared. The selected video pauses while the application is inactive and
// plays again when it is active. Only the end of the selected item's own video restarts it: the end of any other
// player leaves it alone.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Engagement/SocialShareCatalog.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Common/VideoView.h"

namespace quenlock {

class QLHorizontalCarouselDelegate {
public:
    virtual ~QLHorizontalCarouselDelegate();
    virtual void horizontalCarousel(QObject &carousel, const hearthcore::SocialShareContent &content) = 0;
};

// One entry's video in the strip: framed and playing when activated, its still preview otherwise.
class CarouselVideoItem final : public hearthcore::desktop::ColoredView {
    Q_OBJECT

public:
    explicit CarouselVideoItem(QWidget *parent = nullptr);

    hearthcore::screens::VideoView *videoView() const { return videoView_; }
    double freezeFrameTime = 0;  // seconds into the video of the still preview
    bool isActivated = false;
    // Brings the frame and the still preview in line with isActivated.
    void refresh();
    bool isShowingStill() const { return still_ && !still_->isHidden(); }

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<hearthcore::screens::VideoView> videoView_;
    QPointer<QLabel> still_;
};

class QLHorizontalCarouselCollectionViewController final : public hearthcore::desktop::ViewController {
    Q_OBJECT

public:
    static constexpr double kFirstSelectionDelay = 0.4;
    static constexpr int kItemSpacing = 16;

    // `windows` tells when the application becomes active or inactive; it may be null and must outlive the
    // carousel.
    explicit QLHorizontalCarouselCollectionViewController(hearthcore::desktop::WindowSystem *windows = nullptr);
    ~QLHorizontalCarouselCollectionViewController() override;

    // Held weakly.
    void setCarouselDelegate(const std::shared_ptr<QLHorizontalCarouselDelegate> &delegate) { delegate_ = delegate; }
    // The entries, one item each, in order; setting them makes the items again.
    void setSocialShareContents(std::vector<hearthcore::SocialShareContent> contents);
    const std::vector<hearthcore::SocialShareContent> &socialShareContents() const { return contents_; }
    int currentSelectedIndex = 0;

    QScrollArea *scrollView() const { return scrollView_; }
    int numberOfItems() const { return static_cast<int>(contents_.size()); }
    CarouselVideoItem *item(int index) const;
    hearthcore::screens::VideoView *currentVideoPlayer() const { return currentVideoPlayer_; }
    const std::vector<int> &selectedIndexes() const { return selected_; }
    // The strip's left and right inset: (width − height) / 2 of the view, so the first and the last item can
    // come to the centre.
    int sectionInset() const { return inset_; }

    // The selection as the strip reports it: of a proposed set only the first is allowed (none of none).
    std::optional<int> shouldSelectItems(const std::vector<int> &proposed) const;
    // A click or keys proposing items: the allowed one is selected and activated.
    void selectItems(const std::vector<int> &proposed);
    void activateItems(const std::vector<int> &indexes);
    void deactivateItems(const std::vector<int> &indexes);

    void viewDidAppear();
    void updateSectionInset();
    void selectCurrentItem();

    // A player reached its end: the selected video starts again; any other player is left alone.
    void playerDidFinishPlaying(hearthcore::screens::VideoView &player);
    void applicationDidBecomeActive();
    void applicationWillResignActive();

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void makeItems();
    void centre(int index);

    hearthcore::desktop::WindowSystem *windows_;
    std::weak_ptr<QLHorizontalCarouselDelegate> delegate_;
    std::vector<hearthcore::SocialShareContent> contents_;
    std::vector<QPointer<CarouselVideoItem>> items_;
    std::vector<std::shared_ptr<hearthcore::screens::VideoViewDelegate>> itemDelegates_;
    std::vector<int> selected_;
    QPointer<hearthcore::screens::VideoView> currentVideoPlayer_;
    QPointer<QScrollArea> scrollView_;
    QPointer<QWidget> strip_;
    int inset_ = 0;
    std::shared_ptr<hearthcore::Disposable> activity_;
    std::shared_ptr<QLHorizontalCarouselCollectionViewController *> self_ =
        std::make_shared<QLHorizontalCarouselCollectionViewController *>(this);
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
