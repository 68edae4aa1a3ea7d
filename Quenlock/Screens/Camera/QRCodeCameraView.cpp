#include "Quenlock/Screens/Camera/QRCodeCameraView.h"

#include <QPainter>
#include <QResizeEvent>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Quenlock/Screens/Camera/QRCodeOutline.h"

namespace quenlock {

using hearthcore::desktop::Animation;
using hearthcore::desktop::Curve;
using hearthcore::desktop::Layer;
using hearthcore::desktop::Transaction;

QColor QRCodeCameraView::blueColor() {
    return hearthcore::desktop::palette::qlHighlightedBackgroundColor();
}
QColor QRCodeCameraView::yellowColor() {
    return hearthcore::desktop::palette::qlHighlightedYellowColor();
}

QRCodeCameraView::QRCodeCameraView(QWidget *parent) : QLView(parent) {
    setObjectName("cameraView");
    setAccessibleName(tr("Camera picture"));
    layer().backgroundColor = QColor(0x1d, 0x1f, 0x22);
    layer().masksToBounds = true;
    preview_ = std::make_shared<Layer>();
    preview_->name = "preview";
    layer().addSublayer(preview_);
}

QRCodeCameraView::~QRCodeCameraView() = default;

void QRCodeCameraView::showFrame(const QImage &frame) {
    frame_ = frame;
    placeFrame();
}

void QRCodeCameraView::placeFrame() {
    preview_->setFrame(QRectF(QPointF(0, 0), size()));
    if (frame_.isNull() || width() <= 0 || height() <= 0) {
        preview_->contents = QImage();
        update();
        return;
    }
    // The part of the frame that covers the view, as the outline's mapping has it.
    const double sw = frame_.width(), sh = frame_.height(), vw = width(), vh = height();
    const double s = vw / vh > sw / sh ? vw / sw : vh / sh;
    const QRectF shown((sw - vw / s) / 2, (sh - vh / s) / 2, vw / s, vh / s);
    QImage picture = frame_.copy(shown.toAlignedRect());
    if (flipped_) picture = picture.mirrored(true, false);
    preview_->contents = std::move(picture);
    update();
}

void QRCodeCameraView::resetHighlight() {
    if (!shade_) {
        shade_ = std::make_shared<Layer>();
        shade_->name = "shade";
        shade_->fillColor = QColor(0, 0, 0, 51);  // black at 20%
        shade_->hidden = true;                    // nothing until a hole is drawn
        layer().addSublayer(shade_);
    }
    if (!highlight_) {
        highlight_ = std::make_shared<Layer>();
        highlight_->name = "highlight";
        highlight_->strokeColor = blueColor();
        highlight_->lineWidth = kLineWidth;
        highlight_->lineCap = Qt::SquareCap;
        highlight_->lineJoin = Qt::MiterJoin;
        layer().addSublayer(highlight_);
    }
    highlight_->setFrame(QRectF(QPointF(0, 0), size()));
    shade_->setFrame(QRectF(QPointF(0, 0), size()));
    highlight_->removeAnimation("strokeColor");
    setHighlightPoints(qr_outline::kSearchingSquare, false, qr_outline::kSearchingSourceSize, {});
}

void QRCodeCameraView::setHighlightPoints(std::vector<QPointF> points, bool animated, QSizeF sourceSize,
                                          std::function<void()> completion) {
    if (!highlight_) {
        if (completion) completion();
        return;
    }
    if (flipped_) points = qr_outline::mirroredPoints(points, sourceSize.width());
    currentPoints_ = std::move(points);
    currentSourceSize_ = sourceSize;
    redraw(animated, std::move(completion));
}

void QRCodeCameraView::redraw(bool animated, std::function<void()> completion) {
    const auto mapped = qr_outline::viewPoints(*currentPoints_, *currentSourceSize_, QSizeF(size()));
    const qr_outline::Outline outline = qr_outline::outlineThrough(mapped);
    highlight_->lineDashPattern = outline.dashes;
    if (shade_) {
        shade_->path = qr_outline::shadeArea(outline.path, shade_->bounds);
        shade_->hidden = false;
    }
    if (!animated) {
        highlight_->removeAnimation("path");
        highlight_->path = outline.path;
        update();
        if (completion) completion();
        return;
    }
    const hearthcore::desktop::LayerProperties shown = highlight_->presentation();
    Transaction::begin();
    Transaction::setCompletion(std::move(completion));
    Animation path = Animation::basic("path", shown.path, outline.path, kAnimationDuration, Curve::easeInEaseOut());
    highlight_->add(std::move(path.holdingEnd()), "path");
    Animation color =
        Animation::basic("strokeColor", shown.strokeColor, yellowColor(), kAnimationDuration, Curve::easeInEaseOut());
    highlight_->add(std::move(color.holdingEnd()), "strokeColor");
    Transaction::commit();
    update();
}

void QRCodeCameraView::clear() {
    frame_ = QImage();
    preview_->contents = QImage();
    if (shade_) shade_->removeFromSuperlayer();
    if (highlight_) highlight_->removeFromSuperlayer();
    shade_.reset();
    highlight_.reset();
    currentPoints_.reset();
    currentSourceSize_.reset();
    update();
}

void QRCodeCameraView::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    // Set directly, outside any animation group: resizing never animates the layers.
    placeFrame();
    if (shade_) shade_->setFrame(QRectF(QPointF(0, 0), size()));
    if (highlight_) highlight_->setFrame(QRectF(QPointF(0, 0), size()));
    if (highlight_ && currentPoints_ && currentSourceSize_) redraw(false, {});
}

}  // namespace quenlock
