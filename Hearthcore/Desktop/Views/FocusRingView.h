// The framed box around text fields and other content: a layer-drawn border whose width, colour and fill
// follow the focus state, an optional hover tint, and an accessory widget shown only while the mouse is over
// the box. The ring reports the mouse entering and leaving and focus coming and going to its targets.
#pragma once

#include <QColor>
#include <QPointer>
#include <optional>

#include "Hearthcore/Desktop/Controls/TargetAction.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

// The look of one focus state; a missing colour draws nothing.
struct QLFocusInfo {
    double borderWidth = 0;
    std::optional<QColor> borderColor;
    std::optional<QColor> backgroundColor;
};

struct QLFocusStates {
    QLFocusInfo on, off;
};
// Focused: 2.5 points in the focused ring colour; unfocused: 0.5 points in the default ring colour.
const QLFocusStates &defaultFocusInfo();

struct QLHoverColors {
    QColor on, off;
};

class QLFocusRingView : public QLView, public TargetActionable {
    Q_OBJECT

public:
    explicit QLFocusRingView(QWidget *parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return off_.borderWidth; }
    void setBorderWidth(double width);
    std::optional<QColor> borderColor() const { return off_.borderColor; }
    void setBorderColor(std::optional<QColor> colour);
    std::optional<QColor> backgroundColor() const { return off_.backgroundColor; }
    void setBackgroundColor(std::optional<QColor> colour);
    double borderWidthFocused() const { return on_.borderWidth; }
    void setBorderWidthFocused(double width);
    std::optional<QColor> borderColorFocused() const { return on_.borderColor; }
    void setBorderColorFocused(std::optional<QColor> colour);
    std::optional<QColor> backgroundColorFocused() const { return on_.backgroundColor; }
    void setBackgroundColorFocused(std::optional<QColor> colour);
    QLFocusStates focusStatesInfo() const { return {on_, off_}; }
    void setFocusStatesInfo(const QLFocusStates &states);

    // When on, the ring itself takes keyboard focus and its focus follows its own focus events.
    bool autoHandleFocus() const { return autoHandleFocus_; }
    virtual void setAutoHandleFocus(bool handles);
    virtual bool isFocused() const { return focused_; }
    virtual void setFocused(bool focused);

    bool autoHandleHover() const { return autoHandleHover_; }
    void setAutoHandleHover(bool handles) { autoHandleHover_ = handles; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);
    QLHoverColors hoverColors() const { return hoverColors_; }
    void setHoverColors(QLHoverColors colours);
    // Shown while hovering and hidden otherwise; held weakly.
    QWidget *hoverAccessoryView() const { return hoverAccessory_; }
    void setHoverAccessoryView(QWidget *view);

    // Frames `content`. With autoHandleFocus false the ring's focus follows the content's focus events (the
    // content's records for the ring replaced, never doubled); with true the ring takes focus itself. The
    // records reach the ring weakly: a ring that is gone is skipped.
    void setUp(QWidget &content, bool autoHandleFocus);

    // The layer's values for the current state, as the next paint brings them.
    void refreshLayer() { updateLayer(); }

protected:
    void updateLayer() override;
    bool event(QEvent *event) override;

private:
    void redisplay();
    void updateAccessory();

    double cornerRadius_ = 3;
    QLFocusInfo on_, off_;
    bool autoHandleFocus_ = false;
    bool focused_ = false;
    bool autoHandleHover_ = true;
    bool hovering_ = false;
    QLHoverColors hoverColors_;
    QPointer<QWidget> hoverAccessory_;
};

}  // namespace hearthcore::desktop
