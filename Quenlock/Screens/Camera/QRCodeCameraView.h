// The live camera picture with the outline of the code over it. The picture covers the view (scaled, centred,
// the rest cut off) and is mirrored, as a camera facing the user is; over it lies a shade that dims everything
// outside the outline, and the outline itself, four corner brackets. While searching the outline is the blue
// square in the middle; when a code is found it glides to the code's corners in 0.35 s and turns yellow, the
// shade's hole jumping there at once. Layout keeps the outline on the same corners at any size.
//
// The view shows; the scan behind it (NewDeviceKeyScan) reads the frames. Main thread only.
#pragma once

#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Views/QLView.h"

namespace quenlock {

class QRCodeCameraView final : public hearthcore::desktop::QLView {
    Q_OBJECT

public:
    static constexpr double kAnimationDuration = 0.35;
    static constexpr double kLineWidth = 6.0;
    static QColor blueColor();
    static QColor yellowColor();

    explicit QRCodeCameraView(QWidget *parent = nullptr);
    ~QRCodeCameraView() override;

    // The picture to show, in the camera's own orientation (the view mirrors it when flipped).
    void showFrame(const QImage &frame);
    const QImage &frame() const { return frame_; }
    bool isHorizontallyFlipped() const { return flipped_; }
    void setHorizontallyFlipped(bool flipped) { flipped_ = flipped; }

    // Makes the shade and outline where they are missing, and draws the searching square, blue.
    void resetHighlight();
    // The outline through `points` (in a frame of `sourceSize`, y-up), mirrored when flipped; the shade's hole
    // moves there at once. Animated, it glides there and turns yellow, and `completion` runs at the end; else
    // at once. Without an outline the completion runs at once.
    void setHighlightPoints(std::vector<QPointF> points, bool animated, QSizeF sourceSize,
                            std::function<void()> completion);
    // Takes the picture, shade and outline away (a later resetHighlight() makes them again).
    void clear();

    hearthcore::desktop::Layer *previewLayer() const { return preview_.get(); }
    hearthcore::desktop::Layer *shadeLayer() const { return shade_.get(); }
    hearthcore::desktop::Layer *highlightLayer() const { return highlight_.get(); }
    // The corners last drawn, mirrored where the picture is, in frame coordinates.
    const std::optional<std::vector<QPointF>> &currentPoints() const { return currentPoints_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw(bool animated, std::function<void()> completion);
    void placeFrame();

    bool flipped_ = true;
    QImage frame_;
    std::shared_ptr<hearthcore::desktop::Layer> preview_, shade_, highlight_;
    std::optional<std::vector<QPointF>> currentPoints_;
    std::optional<QSizeF> currentSourceSize_;
};

}  // namespace quenlock
