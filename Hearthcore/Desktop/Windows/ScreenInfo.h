// Where windows sit on the screen, in y-up screen coordinates (origin at the bottom-left of the primary
// screen, y growing upwards), as the anchoring formulas use them. Tests use the fake in
// Desktop/Testing/RecordingFakes.h.
#pragma once

#include <QRectF>
#include <optional>

class QWidget;

namespace hearthcore::desktop {

class ScreenInfo {
public:
    virtual ~ScreenInfo();
    // The main screen's visible area (without panels and docks), y-up; none when there is no screen.
    virtual std::optional<QRectF> mainVisibleFrame() const = 0;
    // The height of the space screen coordinates are flipped in: the primary screen's full height.
    virtual double spaceHeight() const = 0;
};

// The Qt form: the primary screen's available geometry.
class QtScreenInfo final : public ScreenInfo {
public:
    std::optional<QRectF> mainVisibleFrame() const override;
    double spaceHeight() const override;
};

// A top-level widget's frame in y-up screen coordinates, and setting it.
QRectF screenFrame(const QWidget &window, const ScreenInfo &screens);
void setScreenFrame(QWidget &window, const QRectF &frame, const ScreenInfo &screens);
// Moves the window's frame to `frame` over `duration` seconds (ease in, ease out, on the kit's ticker).
void animateScreenFrame(QWidget &window, const QRectF &frame, const ScreenInfo &screens, double duration = 0.2);

}  // namespace hearthcore::desktop
