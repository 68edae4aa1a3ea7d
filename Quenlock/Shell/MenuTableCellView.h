// The sidebar's small views: the notification dot of a row (a disc with an optional ring that pops in and
// shrinks away), the row's background painted by state, and the row itself (icon, title, dot and the divider
// line). The sidebar decides what they show; they only show it. Main thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace quenlock {

// The dot of a row. Its two shape layers are filled at each paint: the outer disc with the border colour, the
// inner one, inset by the border width, with the badge colour; with the defaults it is a plain red dot.
class QLBadgeView final : public hearthcore::desktop::QLView {
    Q_OBJECT

public:
    static constexpr double kExpandAnimationDuration = 0.15;
    static constexpr double kExpandAnimationScale = 2.0;
    static constexpr double kShrinkAnimationDuration = 0.2;
    static constexpr double kShrinkAnimationScale = 0.1;
    static constexpr const char *kAnimationKey = "animation";

    explicit QLBadgeView(QWidget *parent = nullptr);

    QColor badgeColor() const { return badgeColor_; }
    void setBadgeColor(const QColor &colour);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor &colour);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);

    hearthcore::desktop::Layer &baseLayer() const { return *base_; }
    hearthcore::desktop::Layer &innerLayer() const { return *inner_; }

    // A scale of the whole dot about its centre to `scale` over `duration`, held at its end.
    hearthcore::desktop::Animation makeScaleAnimation(double scale, double duration) const;
    // Runs the animation under "animation" on a later turn of the main queue (replacing one still running
    // there); `completion`, when given, once it has ended.
    void addAnimation(hearthcore::desktop::Animation animation, std::function<void()> completion = {});

    // Shown at once, then it grows to twice its size and back (0.3 s in all).
    void popIn();
    // Shrinks away, then hides; nothing when already hidden. A pop-in that comes meanwhile keeps it shown.
    void shrinkAway();

protected:
    void updateLayer() override;

private:
    std::shared_ptr<hearthcore::desktop::Layer> base_, inner_;
    QColor badgeColor_, borderColor_;
    double borderWidth_ = 0;
    std::uint64_t generation_ = 0;
    hearthcore::Lifetime lifetime_;
};

// The background of a row: clear when the row is not selected, a faint white wash when it is selected but the
// sidebar has no keyboard focus, an opaque blue when it has.
enum class QLMenuBackgroundViewState { none, selected, highlighted };

class QLMenuBackgroundView final : public hearthcore::desktop::QLView {
    Q_OBJECT

public:
    explicit QLMenuBackgroundView(QWidget *parent = nullptr);
    QLMenuBackgroundViewState state = QLMenuBackgroundViewState::none;
    // The colour of a state (invalid: clear).
    static QColor colorOf(QLMenuBackgroundViewState state);
    // Paints again with the state as it is now.
    void display();

protected:
    void updateLayer() override;
};

// One row of the sidebar: icon, title and dot over the background, or the thin divider line.
class MenuTableCellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIconSide = 18;
    static constexpr int kBadgeSide = 8;

    explicit MenuTableCellView(QWidget *parent = nullptr);

    QLMenuBackgroundView *backgroundView() const { return background_; }
    QWidget *dividerView() const { return divider_; }
    hearthcore::desktop::ImageView *imageView() const { return image_; }
    QLabel *titleLabel() const { return title_; }
    QLBadgeView *notificationBadge() const { return badge_; }

    // Whether the row is the selected one; set before updateSelectionAppearance().
    bool didSelect = false;
    // The selected row gets the focused look and the active icon with a white title; the others the clear
    // background, the plain icon and the menu's text colour.
    void updateSelectionAppearance();
    // Moves the selected look between its focused and unfocused forms; a row that is not selected stays.
    void updateFocusAppearance(bool tableFocused);
    // The divider line alone, or the icon, title and dot.
    void setDivider(bool divider);

    // The title's colour when the row is not selected.
    static QColor menuTextColor();

private:
    void updateTitleColour();

    QLMenuBackgroundView *background_;
    QWidget *divider_;
    hearthcore::desktop::ImageView *image_;
    QLabel *title_;
    QLBadgeView *badge_;
};

}  // namespace quenlock
