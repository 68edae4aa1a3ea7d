// The kit's base and decorative views: the styled view (border, background, shadow as settable properties),
// the lightweight filled view, the state image view, the bordered image view, the separator line, the
// triangle, the favicon slot, the gradient views, the frosted (tinted) backdrop, the floating table header row
// and the letter tile that stands in for a missing favicon.
//
// Styling properties take effect at the next updateLayer, which runs before each paint, so styles may set them
// in any order. Everything belongs to the main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace hearthcore::desktop {

class LayoutConstraint;
class WindowSystem;

// The styled base view: its border and background are its own values, carried to the layer by the default
// border and background updates.
class StyledView : public QLView, public BorderStylable, public BackgroundStylable {
    Q_OBJECT

public:
    explicit StyledView(QWidget *parent = nullptr);

    double cornerRadius() const override { return cornerRadius_; }
    void setCornerRadius(double radius) override;
    double borderWidth() const override { return borderWidth_; }
    void setBorderWidth(double width) override;
    QColor borderColor() const override { return borderColor_; }
    void setBorderColor(const QColor &colour) override;
    QColor backgroundColor() const override { return backgroundColor_; }
    void setBackgroundColor(const QColor &colour) override;
    std::optional<QColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<QColor> colour);
    QSizeF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QSizeF offset);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);

    std::any userInfo;

protected:
    // Border, background, then the shadow (only when a shadow colour is set; otherwise the layer's shadow is
    // left as it was).
    void updateLayer() override;
    Layer *stylableLayer() override { return &layer(); }

private:
    void changed();
    double cornerRadius_ = 0, borderWidth_ = 0;
    QColor borderColor_{Qt::transparent}, backgroundColor_{Qt::transparent};
    std::optional<QColor> shadowColor_;
    QSizeF shadowOffset_{0, 0};
    double shadowOpacity_ = 1.0, shadowRadius_ = 0;
};

// A view with an optional fill, which can change with an animation, and an optional corner radius (negative:
// left alone).
class ColoredView : public QLView {
    Q_OBJECT

public:
    explicit ColoredView(QWidget *parent = nullptr);

    bool flipView = true;
    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<QColor> colour);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Animated: "backgroundColor" moves from what is shown to the colour; at its end the property takes it.
    void setBackgroundColor(std::optional<QColor> colour, bool animated, double duration,
                            std::optional<Curve> curve = std::nullopt);

protected:
    void updateLayer() override;

private:
    std::optional<QColor> backgroundColor_;
    double cornerRadius_ = -1.0;
};

// An image view showing one of five images chosen by state: disabled, pressed, active, hovered, then the base
// image. Images are looked up by name in the kit's image catalogue.
class ImageView : public StyledView {
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);

    double animationDuration = 1.0;
    bool animateTransitions = false;

    void setImagePath(const std::optional<QString> &name);
    void setActivePath(const std::optional<QString> &name);  // shown from the next refresh on
    void setHoverImagePath(const std::optional<QString> &name);
    void setDisabledPath(const std::optional<QString> &name);
    void setPressedImagePath(const std::optional<QString> &name);
    void setActive(bool active);
    void setPressed(bool pressed);
    void setShowDisabled(bool disabled);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // The image shown (as the layer's contents); null for none.
    const QImage &image() const { return image_; }
    void setImage(const QImage &image);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();
    std::optional<QImage> base_, active_, hover_, disabled_, pressed_;
    bool isActive_ = false, isPressed_ = false, showDisabled_ = false, highlighted_ = false;
    QImage image_;
};

// An image view with a thin rounded border, its colour taken from the highlight when a property is set.
class BorderedImageView : public ImageView {
    Q_OBJECT

public:
    explicit BorderedImageView(QWidget *parent = nullptr);
    QColor borderColour() const { return borderColour_; }
    void setBorderColour(const QColor &colour);
    QColor borderHighlightColor() const { return borderHighlightColor_; }
    void setBorderHighlightColor(const QColor &colour);
    void setBorderWidth(double width) override;
    void setCornerRadius(double radius) override;

private:
    void applyBorder();
    QColor borderColour_, borderHighlightColor_;
    double width_ = 1.0, radius_ = 1.0;
};

// A thin coloured line, drawn from the current values at each paint.
class HorizontalSeparator final : public QWidget {
    Q_OBJECT

public:
    explicit HorizontalSeparator(QWidget *parent = nullptr);
    QColor color;
    double width = 0.5;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One filled and stroked triangle of `shapeSize`, base along the top, apex at the middle of the bottom (y-up).
class TriangleView final : public QWidget {
    Q_OBJECT

public:
    explicit TriangleView(QWidget *parent = nullptr);
    QSizeF shapeSize{0, 0};
    std::optional<QColor> shapeColor, strokeColor;
    double strokeWidth = 0;
    std::optional<QColor> shadowColor;
    QSizeF shadowOffset{0, 0};
    double shadowBlurRadius = 0;
    // The triangle's corners in y-up view coordinates.
    static std::array<QPointF, 3> corners(QSizeF shapeSize);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The favicon slot of item rows: an image, or a ready-made view (a letter tile) filling it.
class FaviconItemImageView final : public ImageView {
    Q_OBJECT

public:
    explicit FaviconItemImageView(QWidget *parent = nullptr);
    using Icon = std::variant<QImage, QWidget *>;
    // The view is taken over (made a child; the previous one is deleted).
    void setIcon(std::optional<Icon> icon);
    QWidget *iconView() const { return iconView_; }

private:
    QPointer<QWidget> iconView_;
};

// A two-colour linear gradient over the styled view. Colour and direction changes show at the next display.
class QLGradientView : public StyledView {
    Q_OBJECT

public:
    enum class GradientDirection { vertical, horizontal, diagonal };
    explicit QLGradientView(QWidget *parent = nullptr);

    std::optional<QColor> colorA, colorB;
    bool vertical = true;
    std::optional<GradientDirection> gradientDirection() const { return direction_; }
    void setGradientDirection(std::optional<GradientDirection> direction);

    // What the gradient layer holds: its colours (empty until both colours were set at a display) and its
    // start and end in unit coordinates, y-up.
    struct GradientLayer {
        std::vector<QColor> colors;
        QPointF startPoint{0.5, 1.0}, endPoint{0.5, 0.0};
    };
    const GradientLayer &gradientLayer() const { return gradient_; }
    // Brings the gradient layer up to date (what a display does).
    void display();

protected:
    void updateLayer() override;
    void paintEvent(QPaintEvent *event) override;
    GradientLayer gradient_;

private:
    std::optional<GradientDirection> direction_;
};

// A gradient view with a second pair of colours for its edit look; clicks pass through it.
class GradientView final : public QLGradientView {
    Q_OBJECT

public:
    explicit GradientView(QWidget *parent = nullptr);
    QColor alternateColorA{Qt::transparent}, alternateColorB{Qt::transparent};
    bool useAlternate = false;
    bool isEditMode() const { return useAlternate; }
    void setEditMode(bool editing);

protected:
    void updateLayer() override;
};

// What the window draws beneath a view, blurred: the backgrounds and layers of the view's ancestors and the
// views stacked behind them (never the view's own tree), drawn again and blurred each time the view paints.
// Nothing outside the window is drawn: where the window draws nothing, the view stays clear.
class BackdropBlurView final : public QLView {
    Q_OBJECT

public:
    static constexpr double kDefaultBlurRadius = 20;
    // `blurred` is the view whose backdrop is drawn, this view or an ancestor of it (the frosted view).
    explicit BackdropBlurView(QWidget *blurred, QWidget *parent = nullptr);
    double blurRadius = kDefaultBlurRadius;
    // The backdrop as the view paints it, at the view's size; empty when the window draws nothing beneath.
    QImage backdrop() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> blurred_;
};

// The sidebar backdrop: the blurred backdrop (what the window draws beneath the view) under a tint, the
// active colour while the application is active (as the window system tells, or Qt's application state
// without one) and the inactive one otherwise. The desktop behind the window is not blurred (no window
// system here offers it to a program): where the window draws nothing, the tint alone shows.
class FrostedView final : public QLView {
    Q_OBJECT

public:
    explicit FrostedView(WindowSystem *windows = nullptr, QWidget *parent = nullptr);
    QColor activeFrostedColor, inactiveFrostedColor;
    void windowGainedFocus();
    void windowLostFocus();
    QColor tint() const { return tint_->layer().backgroundColor; }
    BackdropBlurView *effectView() const { return effect_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    WindowSystem *windows_;
    BackdropBlurView *effect_;
    QLView *tint_;
    std::shared_ptr<FrostedView *> self_ = std::make_shared<FrostedView *>(this);
    std::shared_ptr<void> subscription_;
};

// The group header row of tables: one label, a divider at the bottom, and the label's leading space 24
// centred or 15 left-aligned.
class FloatingTableHeaderView final : public QWidget {
    Q_OBJECT

public:
    explicit FloatingTableHeaderView(QWidget *parent = nullptr);
    static constexpr double kHeaderLeftSpaceCentered = 24;
    static constexpr double kHeaderLeftSpaceLeftAligned = 15;
    QString text() const { return text_; }
    void setText(const QString &text);
    void setTextAlignment(bool center);
    QLabel *headerLabel() const { return label_; }
    QWidget *bottomDividerView() const { return divider_; }
    const std::shared_ptr<LayoutConstraint> &headerLeftConstraint() const { return left_; }

private:
    QString text_;
    QLabel *label_;
    QWidget *divider_;
    std::shared_ptr<LayoutConstraint> left_;
};

// The sixteen tile colours and the rule choosing one from a seed: h = 5381, h = h * 33 + v over the seed's
// Unicode scalar values in wrapping signed 32-bit arithmetic, then |h| (widened to 64 bits) modulo 16. The
// remainder is taken of the absolute value, so a negative h picks the same colour as its positive twin.
struct MaterialPalette {
    static const std::array<QColor, 16> &colors();
    static std::int32_t seedHash(const QString &seed);
    static int index(const QString &seed);
    static QColor randomizeMaterialColor(const QString &seed);
};

// A coloured tile with one letter on it, shown where an item has no favicon. Owners set the seed first and
// the letter last: every letter assignment applies the letter (none keeps the text) and the colour (the
// seed's, or the control colour without one).
class FaviconPlaceholder final : public QWidget {
    Q_OBJECT

public:
    explicit FaviconPlaceholder(QWidget *parent = nullptr);
    std::optional<QString> seed;
    std::optional<QString> letter() const { return letter_; }
    void setLetter(std::optional<QString> letter);
    StyledView *backgroundView() const { return background_; }
    QLabel *firstLetter() const { return firstLetter_; }
    static QColor controlColor();

private:
    std::optional<QString> letter_;
    StyledView *background_;
    QLabel *firstLetter_;
};

}  // namespace hearthcore::desktop
