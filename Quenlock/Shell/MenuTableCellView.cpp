#include "Quenlock/Shell/MenuTableCellView.h"

#include <QHBoxLayout>
#include <QPainterPath>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace quenlock {

using hearthcore::desktop::Animation;
using hearthcore::desktop::Layer;
using hearthcore::desktop::Transform;

// ---- the dot

QLBadgeView::QLBadgeView(QWidget *parent)
    : QLView(parent),
      base_(std::make_shared<Layer>()),
      inner_(std::make_shared<Layer>()),
      badgeColor_(hearthcore::desktop::palette::qlAlertNotificationBadgeColor()),
      borderColor_(hearthcore::desktop::palette::qlAlertNotificationBadgeColor()) {
    setObjectName("notificationBadge");
    base_->name = "baseLayer";
    inner_->name = "innerLayer";
    // The inner disc is added second, so it lies above the outer one.
    layer().addSublayer(base_);
    layer().addSublayer(inner_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QLBadgeView::setBadgeColor(const QColor &colour) {
    badgeColor_ = colour;
    layer().setNeedsDisplay();
}

void QLBadgeView::setBorderColor(const QColor &colour) {
    borderColor_ = colour;
    layer().setNeedsDisplay();
}

void QLBadgeView::setBorderWidth(double width) {
    borderWidth_ = width;
    layer().setNeedsDisplay();
}

void QLBadgeView::updateLayer() {
    const QRectF bounds = layer().bounds;
    for (const auto &sub : {base_, inner_}) sub->setFrame(bounds);
    QPainterPath outer;
    outer.addEllipse(bounds);
    base_->path = outer;
    base_->fillColor = borderColor_;
    QPainterPath disc;
    disc.addEllipse(bounds.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_));
    inner_->path = disc;
    inner_->fillColor = badgeColor_;
}

Animation QLBadgeView::makeScaleAnimation(double scale, double duration) const {
    // The layer turns and scales about its anchor point, the centre of its bounds.
    Transform scaled;
    scaled.scaleX = scale;
    scaled.scaleY = scale;
    Animation animation = Animation::basic("transform", std::nullopt, scaled, duration);
    animation.fillMode = hearthcore::desktop::FillMode::forwards;
    return animation;
}

void QLBadgeView::addAnimation(Animation animation, std::function<void()> completion) {
    std::weak_ptr<bool> alive = lifetime_.token();
    QPointer<QLBadgeView> self(this);
    hearthcore::Queue::main()->async(
        [self, alive, animation = std::move(animation), completion = std::move(completion)] {
            if (alive.expired() || !self) return;
            hearthcore::desktop::ScopedTransaction transaction([completion] {
                if (completion) completion();
            });
            self->layer().add(animation, kAnimationKey);
        });
}

void QLBadgeView::popIn() {
    ++generation_;
    show();
    Animation pop = makeScaleAnimation(kExpandAnimationScale, kExpandAnimationDuration);
    pop.autoreverses = true;
    addAnimation(std::move(pop));
}

void QLBadgeView::shrinkAway() {
    if (isHidden()) return;
    const std::uint64_t generation = ++generation_;
    Animation shrink = makeScaleAnimation(kShrinkAnimationScale, kShrinkAnimationDuration);
    shrink.removedOnCompletion = false;
    QPointer<QLBadgeView> self(this);
    // The shrink's completion also runs when a pop-in replaces it: only a shrink that is still the last word
    // hides the dot.
    addAnimation(std::move(shrink), [self, generation] {
        if (self && self->generation_ == generation) self->hide();
    });
}

// ---- the background

QLMenuBackgroundView::QLMenuBackgroundView(QWidget *parent) : QLView(parent) {
    setObjectName("backgroundView");
}

QColor QLMenuBackgroundView::colorOf(QLMenuBackgroundViewState state) {
    switch (state) {
        case QLMenuBackgroundViewState::none:
            return {};
        case QLMenuBackgroundViewState::selected:
            return QColor::fromRgbF(1.0, 1.0, 1.0, 0.14);
        // Deep enough for the white title to read on it.
        case QLMenuBackgroundViewState::highlighted:
            return QColor("#2F6DA6");
    }
    return {};
}

void QLMenuBackgroundView::display() {
    layer().setNeedsDisplay();
    update();
}

void QLMenuBackgroundView::updateLayer() {
    layer().backgroundColor = colorOf(state);
}

// ---- the row

QColor MenuTableCellView::menuTextColor() {
    return hearthcore::desktop::palette::qlThickMenuText();
}

MenuTableCellView::MenuTableCellView(QWidget *parent)
    : QWidget(parent),
      background_(new QLMenuBackgroundView(this)),
      divider_(new QWidget(this)),
      image_(new hearthcore::desktop::ImageView(this)),
      title_(new QLabel(this)),
      badge_(new QLBadgeView(this)) {
    setObjectName("menuTableCellView");
    divider_->setObjectName("dividerView");
    image_->setObjectName("imageView");
    title_->setObjectName("titleLabel");
    image_->setFixedSize(kIconSide, kIconSide);
    badge_->setFixedSize(kBadgeSide, kBadgeSide);
    QFont font = title_->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    auto *row = new QHBoxLayout(background_);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(image_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(background_, 1);
    layout->addWidget(divider_);
    // A white line at 15 %, across the middle of a divider row.
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    QPalette line = divider_->palette();
    line.setColor(QPalette::Window, QColor::fromRgbF(1.0, 1.0, 1.0, 0.15));
    divider_->setPalette(line);
    divider_->hide();
    badge_->hide();
    updateSelectionAppearance();
}

void MenuTableCellView::setDivider(bool divider) {
    divider_->setVisible(divider);
    image_->setVisible(!divider);
    title_->setVisible(!divider);
    if (divider) badge_->hide();
    if (auto *layout = qobject_cast<QVBoxLayout *>(this->layout())) {
        // The line sits in the middle of the divider's short row.
        layout->setContentsMargins(divider ? 14 : 0, 0, divider ? 12 : 0, divider ? 5 : 0);
        layout->setStretchFactor(background_, 1);
    }
}

void MenuTableCellView::updateSelectionAppearance() {
    background_->state = didSelect ? QLMenuBackgroundViewState::highlighted : QLMenuBackgroundViewState::none;
    background_->display();
    image_->setActive(didSelect);
    updateTitleColour();
}

void MenuTableCellView::updateTitleColour() {
    // White on either selected look; the title's own role, which may not be the window text's.
    QPalette palette = title_->palette();
    const bool onSelection = background_->state != QLMenuBackgroundViewState::none;
    palette.setColor(title_->foregroundRole(), onSelection ? QColor(Qt::white) : menuTextColor());
    title_->setPalette(palette);
}

void MenuTableCellView::updateFocusAppearance(bool tableFocused) {
    if (tableFocused && background_->state == QLMenuBackgroundViewState::selected) {
        background_->state = QLMenuBackgroundViewState::highlighted;
        background_->display();
    } else if (!tableFocused && background_->state == QLMenuBackgroundViewState::highlighted) {
        background_->state = QLMenuBackgroundViewState::selected;
        background_->display();
    }
    updateTitleColour();
}

}  // namespace quenlock
