// The kit's push button: five looks (background, pressed background, title and border colours) painted through
// the button's layer, the same looks for the buttons the permission prompt builds in code, and the state table
// (look × pressed × enabled) the painting reads.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string_view>

#include "Hearthcore/Desktop/Controls/TargetAction.h"
#include "Hearthcore/Desktop/Views/Layer.h"

namespace hearthcore::desktop {

enum class QLButtonStyle { primary, secondary, upgrade, transparent, transparentBordered };

std::string_view rawValue(QLButtonStyle style);
// The look a text names; none for any other text.
std::optional<QLButtonStyle> buttonStyleFromRawValue(std::string_view text);

// The four colours of a look, asked for afresh each time (the catalogue follows the appearance).
QColor normalColor(QLButtonStyle style);
QColor pressedColor(QLButtonStyle style);
QColor titleColor(QLButtonStyle style);
std::optional<QColor> borderColor(QLButtonStyle style);

// What a button in a look and state paints: its background, its one-point border (none: no border) and its
// title colour. Disabled halves the alpha of the background and the border, never of the title.
struct ButtonPaint {
    QColor background;
    std::optional<QColor> border;
    double borderWidth = 0.0;
    QColor title;
};
ButtonPaint buttonPaint(QLButtonStyle style, bool pressed, bool enabled);

// Where the image sits against the title.
enum class ImagePosition { noImage, imageOnly, imageLeft, imageRight };

class QLButton : public QPushButton {
    Q_OBJECT

public:
    explicit QLButton(QWidget *parent = nullptr);
    QLButton(QLButtonStyle style, const QString &title, const QIcon &image = {}, QWidget *parent = nullptr);
    ~QLButton() override;

    QLButtonStyle style() const { return style_; }
    void setStyle(QLButtonStyle style);
    std::string_view styleString() const { return rawValue(style_); }
    // A text that names no look gives the primary look.
    void setStyleString(std::string_view text);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool imageIsLeftOfText() const { return imageIsLeftOfText_; }
    // Takes effect at the next title or image.
    void setImageIsLeftOfText(bool left);
    std::optional<QColor> textColorOverride() const { return textColorOverride_; }
    // Reaches the title at the next title styling (a new title, look, or showing the button).
    void setTextColorOverride(std::optional<QColor> colour);
    // Held owning, as the button's hover observer.
    void setHoverDelegate(std::shared_ptr<HoverableDelegate> delegate);
    const std::shared_ptr<HoverableDelegate> &hoverDelegate() const { return hoverDelegate_; }

    QString title() const { return text(); }
    void setTitle(const QString &title);
    QIcon image() const { return icon(); }
    void setImage(const QIcon &image);
    ImagePosition imagePosition() const { return imagePosition_; }
    // The colour the title is drawn in, as styled last.
    QColor styledTitleColor() const { return styledTitleColor_; }
    bool isPressed() const { return pressed_; }

    // The new title, set through a 0.75 s animation queued on the main queue.
    void animateTitleChange(const QString &title);

    Layer &layer() { return *layer_; }
    const Layer &layer() const { return *layer_; }

    // Sized from the content: the title, the image and the gap between them, with the look's padding around
    // them, at least 30 high with a title. The minimum keeps a small padding; narrower than its content the
    // button cuts its title with an ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width of the title, the image and the gap between them.
    int contentWidth() const;
    // The title as drawn at the button's width: whole, or cut with an ellipsis.
    QString shownTitle() const;

protected:
    virtual void updateLayer();
    void updateTitleStyling();
    void updateImagePosition();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setUp();
    int horizontalPadding() const;

    std::shared_ptr<Layer> layer_;
    double cornerRadius_ = 4.0;
    bool imageIsLeftOfText_ = false;
    std::optional<QColor> textColorOverride_;
    QLButtonStyle style_ = QLButtonStyle::primary;
    bool pressed_ = false;
    std::shared_ptr<HoverableDelegate> hoverDelegate_;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    QColor styledTitleColor_;
};

// The looks of the buttons screens build in code rather than place: primary and secondary at least 30 high
// with rounded corners, transparent a text-only action in the accent colour. They read no enabled state.
enum class CodeButtonStyle { primary, secondary, transparent };
void applyCodeButtonStyle(QLButton &button, CodeButtonStyle style);

}  // namespace hearthcore::desktop
