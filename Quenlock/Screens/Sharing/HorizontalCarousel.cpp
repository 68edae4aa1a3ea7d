#include "Quenlock/Screens/Sharing/HorizontalCarousel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Sharing/ShareVideos.h"

namespace quenlock {

using hearthcore::screens::localized;
using hearthcore::screens::VideoView;

QLHorizontalCarouselDelegate::~QLHorizontalCarouselDelegate() = default;

// ---- CarouselVideoItem

CarouselVideoItem::CarouselVideoItem(QWidget *parent) : ColoredView(parent) {
    setCornerRadius(10);
    setFocusPolicy(Qt::StrongFocus);
    videoView_ = new VideoView(nullptr, this);
    videoView_->supportsMultipleAppearances = false;
    videoView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    still_ = new QLabel(this);
    still_->setScaledContents(true);
    still_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void CarouselVideoItem::refresh() {
    // The selected item is framed in the highlight colour.
    setBackgroundColor(isActivated ? hearthcore::desktop::palette::qlHighlightedBackgroundColor()
                                   : hearthcore::desktop::palette::qlBackgroundMainAccentColor());
    const auto &clip = videoView_->currentItem();
    if (!isActivated && clip && !clip->frames.empty()) {
        const double duration = clip->duration();
        const double at = duration > 0 ? std::fmod(std::max(0.0, freezeFrameTime), duration) : 0;
        const auto index =
            std::min<std::size_t>(static_cast<std::size_t>(at * clip->framesPerSecond), clip->frames.size() - 1);
        still_->setPixmap(QPixmap::fromImage(clip->frames[index]));
        still_->show();
        still_->raise();
    } else {
        still_->hide();
    }
    update();
}

void CarouselVideoItem::mousePressEvent(QMouseEvent *event) {
    ColoredView::mousePressEvent(event);
    emit pressed();
}

void CarouselVideoItem::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit pressed();
        return;
    }
    ColoredView::keyPressEvent(event);
}

void CarouselVideoItem::resizeEvent(QResizeEvent *event) {
    ColoredView::resizeEvent(event);
    const QRect inner = rect().adjusted(4, 4, -4, -4);
    videoView_->setGeometry(inner);
    still_->setGeometry(inner);
}

// ---- QLHorizontalCarouselCollectionViewController

namespace {

// Tells the carousel which player reached its end.
class ItemPlayerDelegate final : public hearthcore::screens::VideoViewDelegate {
public:
    ItemPlayerDelegate(QPointer<QLHorizontalCarouselCollectionViewController> carousel, VideoView *player)
        : carousel_(std::move(carousel)), player_(player) {}
    void playerItemDidFinish() override {
        if (carousel_ && player_) carousel_->playerDidFinishPlaying(*player_);
    }

private:
    QPointer<QLHorizontalCarouselCollectionViewController> carousel_;
    QPointer<VideoView> player_;
};

}  // namespace

QLHorizontalCarouselCollectionViewController::QLHorizontalCarouselCollectionViewController(
    hearthcore::desktop::WindowSystem *windows)
    : windows_(windows) {}

QLHorizontalCarouselCollectionViewController::~QLHorizontalCarouselCollectionViewController() {
    lifetime_.end();
    activity_.reset();
}

std::unique_ptr<hearthcore::desktop::QLView> QLHorizontalCarouselCollectionViewController::loadView() {
    auto root = std::make_unique<hearthcore::desktop::QLView>();
    root->setObjectName("shareCarousel");
    root->resize(520, 180);
    auto *column = new QHBoxLayout(root.get());
    column->setContentsMargins(0, 0, 0, 0);
    scrollView_ = new QScrollArea(root.get());
    scrollView_->setObjectName("shareCarouselScrollView");
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setWidgetResizable(false);
    scrollView_->setAccessibleName(localized("Share videos"));
    column->addWidget(scrollView_);
    strip_ = new QWidget;
    strip_->setObjectName("shareCarouselStrip");
    strip_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip_);
    row->setSpacing(kItemSpacing);
    row->setContentsMargins(0, 0, 0, 0);
    scrollView_->setWidget(strip_);
    return root;
}

void QLHorizontalCarouselCollectionViewController::viewDidLoad() {
    if (windows_) {
        activity_ = windows_->applicationActiveChanged.addHandler(
            self_, [](QLHorizontalCarouselCollectionViewController *carousel, bool active) {
                if (active) {
                    carousel->applicationDidBecomeActive();
                } else {
                    carousel->applicationWillResignActive();
                }
            });
    }
    makeItems();
}

void QLHorizontalCarouselCollectionViewController::setSocialShareContents(
    std::vector<hearthcore::SocialShareContent> contents) {
    contents_ = std::move(contents);
    if (isViewLoaded()) makeItems();
}

void QLHorizontalCarouselCollectionViewController::makeItems() {
    for (auto &item : items_) delete item.data();
    items_.clear();
    itemDelegates_.clear();
    selected_.clear();
    currentVideoPlayer_ = nullptr;
    auto *row = static_cast<QHBoxLayout *>(strip_->layout());
    for (int i = 0; i < numberOfItems(); ++i) {
        const auto &content = contents_[i];
        auto *item = new CarouselVideoItem(strip_);
        item->setObjectName(QString("shareCarouselItem%1").arg(i));
        item->setAccessibleName(localized("Share video %1").arg(i + 1));
        item->videoView()->setVideo(shareVideoClip(content));
        item->freezeFrameTime = content.videoPreviewFrameTime;
        item->isActivated = false;
        item->refresh();
        auto delegate = std::make_shared<ItemPlayerDelegate>(this, item->videoView());
        item->videoView()->setDelegate(delegate);
        itemDelegates_.push_back(delegate);
        connect(item, &CarouselVideoItem::pressed, this, [this, i] { selectItems({i}); });
        row->addWidget(item);
        items_.emplace_back(item);
    }
    updateSectionInset();
}

CarouselVideoItem *QLHorizontalCarouselCollectionViewController::item(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[index];
}

void QLHorizontalCarouselCollectionViewController::updateSectionInset() {
    if (!strip_) return;
    const QSize bounds = view()->size();
    const int side = std::max(1, bounds.height());
    inset_ = std::max(0, (bounds.width() - side) / 2);
    auto *row = strip_->layout();
    row->setContentsMargins(inset_, 0, inset_, 0);
    for (auto &item : items_) {
        if (item) item->setFixedSize(side, side);
    }
    const int count = static_cast<int>(items_.size());
    strip_->resize(2 * inset_ + count * side + std::max(0, count - 1) * kItemSpacing, side);
}

void QLHorizontalCarouselCollectionViewController::viewDidAppear() {
    updateSectionInset();
    hearthcore::desktop::laterWhileAlive(lifetime_, kFirstSelectionDelay, [this] { selectCurrentItem(); });
}

std::optional<int> QLHorizontalCarouselCollectionViewController::shouldSelectItems(
    const std::vector<int> &proposed) const {
    for (int index : proposed) {
        if (index >= 0 && index < numberOfItems()) return index;
    }
    return std::nullopt;
}

void QLHorizontalCarouselCollectionViewController::selectItems(const std::vector<int> &proposed) {
    const auto allowed = shouldSelectItems(proposed);
    if (!allowed) return;
    if (std::find(selected_.begin(), selected_.end(), *allowed) == selected_.end()) selected_.push_back(*allowed);
    activateItems({*allowed});
}

void QLHorizontalCarouselCollectionViewController::centre(int index) {
    CarouselVideoItem *shown = item(index);
    if (!shown || !scrollView_) return;
    const int middle = shown->geometry().center().x();
    scrollView_->horizontalScrollBar()->setValue(middle - scrollView_->viewport()->width() / 2);
}

void QLHorizontalCarouselCollectionViewController::selectCurrentItem() {
    if (!shouldSelectItems({currentSelectedIndex})) return;
    if (std::find(selected_.begin(), selected_.end(), currentSelectedIndex) == selected_.end()) {
        selected_.push_back(currentSelectedIndex);
    }
    activateItems({currentSelectedIndex});
}

void QLHorizontalCarouselCollectionViewController::activateItems(const std::vector<int> &indexes) {
    if (indexes.empty()) return;
    const int index = indexes.front();
    centre(index);
    currentSelectedIndex = index;
    if (CarouselVideoItem *shown = item(index)) {
        shown->videoView()->play();
        shown->isActivated = true;
        shown->refresh();
        currentVideoPlayer_ = shown->videoView();
    }
    if (auto delegate = delegate_.lock(); delegate && index < numberOfItems()) {
        delegate->horizontalCarousel(*this, contents_[index]);
    }
    std::vector<int> others;
    for (int selected : selected_) {
        if (selected != index) others.push_back(selected);
    }
    selected_ = {index};
    deactivateItems(others);
}

void QLHorizontalCarouselCollectionViewController::deactivateItems(const std::vector<int> &indexes) {
    for (int index : indexes) {
        CarouselVideoItem *shown = item(index);
        if (!shown) continue;
        shown->videoView()->stop();
        shown->isActivated = false;
        shown->refresh();
    }
}

void QLHorizontalCarouselCollectionViewController::playerDidFinishPlaying(VideoView &player) {
    if (&player != currentVideoPlayer_.data()) return;
    player.play();
}

void QLHorizontalCarouselCollectionViewController::applicationDidBecomeActive() {
    if (currentVideoPlayer_ && !currentVideoPlayer_->isPlaying()) currentVideoPlayer_->resume();
}

void QLHorizontalCarouselCollectionViewController::applicationWillResignActive() {
    if (currentVideoPlayer_ && currentVideoPlayer_->isPlaying()) currentVideoPlayer_->pause();
}

}  // namespace quenlock
