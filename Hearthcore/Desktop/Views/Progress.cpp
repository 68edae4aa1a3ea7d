#include "Hearthcore/Desktop/Views/Progress.h"

#include <QConicalGradient>
#include <QLayout>
#include <QPainter>
#include <QtMath>
#include <cmath>
#include <numbers>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {
namespace {

// An arc in y-up coordinates with the angles in degrees, as the screens' formulas give them: clockwise runs
// from the start angle downwards. Starts a new subpath at the arc's first point.
void addDegreeArc(QPainterPath &path, QPointF centre, double radius, double start, double end, bool clockwise) {
    double sweep = end - start;  // counter-clockwise, y-up
    if (clockwise) {
        sweep = -std::fmod(start - end + 360.0 * 4, 360.0);
        if (sweep == 0.0 && start != end) sweep = -360.0;
    } else {
        sweep = std::fmod(sweep + 360.0 * 4, 360.0);
    }
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainterPath measures angles with y pointing down; in y-up space that turns the sense round.
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
}

// The alpha picture the ring is seen through: opaque at one end of the turn, fading to nothing at the other.
QImage spinnerAngleMask() {
    if (auto image = ImageCatalogue::shared().image("spinner-angle-mask")) return *image;
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QConicalGradient gradient(32, 32, 90);
    gradient.setColorAt(0.0, QColor(0, 0, 0, 255));
    gradient.setColorAt(0.8, QColor(0, 0, 0, 0));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    ImageCatalogue::shared().add("spinner-angle-mask", image);
    return image;
}

// The circular indicator's picture: eight spokes of falling strength.
QImage drawSpinnerImage() {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(32, 32);
    for (int spoke = 0; spoke < 8; ++spoke) {
        painter.setPen(QPen(QColor(128, 128, 128, 255 - spoke * 28), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -14), QPointF(0, -26));
        painter.rotate(-45);
    }
    painter.end();
    return image;
}

void removeAllSublayers(Layer &root) {
    while (!root.sublayers().empty()) {
        const std::shared_ptr<Layer> sub = root.sublayers().front();
        sub->removeAllAnimations();
        if (sub->mask()) sub->mask()->removeAllAnimations();
        sub->removeFromSuperlayer();
    }
}

}  // namespace

// --- spinner

QLSpinner::QLSpinner(QWidget *parent) : QLView(parent) {}

void QLSpinner::show() {
    radius_ = width() * 0.5;
    clean();
    layer().backgroundColor = QColor(Qt::transparent);
    setVisible(true);
    if (spinnerLayer_ && spinnerLayer_->mask()) {
        Animation spin = Animation::basic("transform.rotation", static_cast<double>(2 * std::numbers::pi_v<float>), 0.0,
                                          kTurnDuration, Curve::linear());
        spin.holdingEnd();
        spin.repeatCount = Animation::infinite;
        spinnerLayer_->mask()->add(std::move(spin), "spin");
    }
    update();
}

void QLSpinner::clean() {
    removeAllSublayers(layer());
    buildRing();
}

void QLSpinner::buildRing() {
    const QRectF bounds(0, 0, width(), height());
    spinnerLayer_ = std::make_shared<Layer>();
    spinnerLayer_->name = "spinner";
    Layer &ring = *spinnerLayer_;
    ring.fillColor = QColor(Qt::transparent);
    ring.strokeColor = QColor(Qt::white);
    ring.lineWidth = kStrokeWidth;
    ring.setFrame(QRectF(bounds.center().x() - radius_, bounds.center().y() - radius_, 2 * radius_, 2 * radius_));
    QPainterPath path;
    // From 0 to π taken as degrees, clockwise: the sweep leaves a gap of about 3°.
    addDegreeArc(path, bounds.center(), radius_ - kStrokeWidth * 0.5, 0, std::numbers::pi, true);
    ring.path = path;
    auto mask = std::make_shared<Layer>();
    mask->name = "spinner-mask";
    mask->contents = spinnerAngleMask();
    mask->setFrame(ring.bounds);
    // The part of the turn the mask lets through, so that turning the mask sweeps the visible arc round.
    QPainterPath wedge;
    wedge.moveTo(ring.bounds.center());
    addDegreeArc(wedge, ring.bounds.center(), radius_ + kStrokeWidth, 90, 360, false);
    wedge.lineTo(ring.bounds.center());
    wedge.closeSubpath();
    mask->path = wedge;
    ring.setMask(mask);
    layer().addSublayer(spinnerLayer_);
}

void QLSpinner::dismiss(OperationStatus status, bool removeView, std::function<void()> completion) {
    if (status != OperationStatus::success) {
        if (completion) completion();
        if (removeView) setVisible(false);
        return;
    }
    buildCheckLayers();
    QPointer<QLSpinner> self(this);
    auto finish = [self, removeView, completion = std::move(completion)] {
        if (completion) completion();
        if (self && removeView) self->setVisible(false);
    };
    animateStroke(*checkLayer_, kSuccessAnimationDuration * kCheckmarkDurationFactor,
                  [self, finish = std::move(finish)]() mutable {
                      if (!self || !self->checkCircleLayer_) return finish();
                      self->animateStroke(*self->checkCircleLayer_, kSuccessAnimationDuration * kCircleDurationFactor,
                                          std::move(finish));
                  });
}

void QLSpinner::buildCheckLayers() {
    removeAllSublayers(layer());
    const double m = std::min(width(), height());
    checkLayer_ = std::make_shared<Layer>();
    checkLayer_->name = "check";
    QPainterPath tick;
    tick.moveTo(0.27 * m, 0.48 * m);
    tick.lineTo(0.42 * m, 0.323 * m);
    tick.lineTo(0.72 * m, 0.73 * m);
    tick.moveTo(0.72 * m, 0.73 * m);
    checkLayer_->path = tick;
    checkLayer_->fillColor = QColor(Qt::transparent);
    checkLayer_->strokeColor = QColor(Qt::white);
    checkLayer_->strokeEnd = 0;
    // No frame of its own: the tick lies in the view's coordinates.
    checkLayer_->anchorPoint = QPointF(0, 0);

    const double s = m * 0.5;
    const QRectF bounds(0, 0, width(), height());
    checkCircleLayer_ = std::make_shared<Layer>();
    checkCircleLayer_->name = "check-circle";
    QPainterPath circle;
    addDegreeArc(circle, QPointF(s + 0.75, s + 0.75), s - 0.75, 0, 361, true);
    circle.closeSubpath();
    checkCircleLayer_->path = circle;
    checkCircleLayer_->fillColor = QColor(Qt::transparent);
    checkCircleLayer_->strokeColor = QColor(Qt::white);
    checkCircleLayer_->strokeEnd = 0;
    checkCircleLayer_->setFrame(
        QRectF(bounds.center().x() - s - 0.75, bounds.center().y() - s - 0.75, 2 * s + 1.5, 2 * s + 1.5));
    layer().addSublayer(checkLayer_);
    layer().addSublayer(checkCircleLayer_);
    update();
}

void QLSpinner::animateStroke(Layer &target, double duration, std::function<void()> completion) {
    Transaction::begin();
    Transaction::setCompletion(std::move(completion));
    Animation stroke = Animation::basic("strokeEnd", 0.0, 1.0, duration, Curve::easeInEaseOut());
    stroke.holdingEnd();
    target.add(std::move(stroke));
    Transaction::commit();
}

// --- circular indicator

QLCircularProgressIndicator::QLCircularProgressIndicator(QWidget *parent) : ImageView(parent) {
    if (!ImageCatalogue::shared().image("spinner")) ImageCatalogue::shared().add("spinner", drawSpinnerImage());
}

void QLCircularProgressIndicator::awake() {
    setImagePath(spinnerImage_);
}

void QLCircularProgressIndicator::startAnimation() {
    if (parentWidget() && parentWidget()->layout()) parentWidget()->layout()->activate();
    if (layer().bounds.size() != QSizeF(size())) layer().setFrame(QRectF(layer().frame().topLeft(), QSizeF(size())));
    setAnchorPoint(layer(), QPointF(0.5, 0.5));
    Animation turn = Animation::basic("transform.rotation", 0.0, -2 * std::numbers::pi, kRotationTime, Curve::linear());
    turn.repeatCount = Animation::infinite;
    layer().add(std::move(turn), kAnimationKey);
}

void QLCircularProgressIndicator::stopAnimation() {
    layer().removeAnimation(kAnimationKey);
}

// --- progress bar

QLProgressBarIndicator::QLProgressBarIndicator(QWidget *parent)
    : QLView(parent),
      progressLayer_(std::make_shared<Layer>()),
      progressColor_(catalogueColor("QLAchievementBarProgressColor").value_or(colorFromHex("#9FC04D"))),
      backgroundColor_(catalogueColor("QLAchievementBarBackgroundColor").value_or(colorFromHex("#C6D5A4"))) {
    progressLayer_->name = "progress";
}

void QLProgressBarIndicator::configure(const std::shared_ptr<Layer> &bar) {
    bar->removeFromSuperlayer();
    // As high as the track, no width yet, growing to the right from the left edge.
    bar->setFrame(QRectF(0, 0, width(), height()));
    bar->bounds.setWidth(0);
    bar->anchorPoint = QPointF(0, 0);
    bar->position = QPointF(0, 0);
    layer().addSublayer(bar);
}

void QLProgressBarIndicator::setup() {
    // The whole track, placed at the view's origin (setting the bounds alone would leave it centred on the
    // origin, half outside the view).
    layer().setFrame(QRectF(0, 0, width(), height()));
    configure(progressLayer_);
    layerHeight_ = layer().frame().height();
    configured_ = true;
}

void QLProgressBarIndicator::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    if (!configured_) return;
    // Set up before its layout gave it its size: the bars take the new height, and the fill is measured
    // against the new width at the next display.
    layerHeight_ = height();
    layOutBars();
    markNeedsDisplay();
}

void QLProgressBarIndicator::layOutBars() {
    progressLayer_->bounds.setHeight(height());
}

void QLProgressBarIndicator::setDoubleValue(double value) {
    doubleValue_ = value;
    if (value == currentValue_) return;
    duration_ = 0;
    currentValue_ = value;
    markNeedsDisplay();
}

void QLProgressBarIndicator::setMaxValue(double value) {
    maxValue_ = value;
    markNeedsDisplay();
}

void QLProgressBarIndicator::setProgressColor(const QColor &colour) {
    progressColor_ = colour;
    markNeedsDisplay();
}

void QLProgressBarIndicator::setProgressCompletedColor(std::optional<QColor> colour) {
    progressCompletedColor_ = std::move(colour);
    markNeedsDisplay();
}

void QLProgressBarIndicator::setBackgroundColor(const QColor &colour) {
    backgroundColor_ = colour;
    markNeedsDisplay();
}

void QLProgressBarIndicator::markNeedsDisplay() {
    needsDisplay_ = true;
    update();
    if (displayQueued_) return;
    displayQueued_ = true;
    QPointer<QLProgressBarIndicator> self(this);
    Queue::main()->async([self] {
        if (!self) return;
        self->displayQueued_ = false;
        self->displayIfNeeded();
    });
}

void QLProgressBarIndicator::displayIfNeeded() {
    if (!needsDisplay_) return;
    needsDisplay_ = false;
    redraw();
}

void QLProgressBarIndicator::updateLayer() {
    displayIfNeeded();
}

void QLProgressBarIndicator::redraw() {
    if (maxValue_ == 0) maxValue_ = 1;
    const double v = currentValue_, m = maxValue_;
    Layer &root = layer();
    QRectF frame = root.frame();
    frame.setHeight(layerHeight_);
    root.setFrame(frame);
    root.backgroundColor = backgroundColor_;
    root.cornerRadius = backgroundCornerRadius;
    progressLayer_->cornerRadius = progressCornerRadius;
    const double ratio = v / m;
    progressLayer_->backgroundColor =
        ratio >= 1 && progressCompletedColor_ ? *progressCompletedColor_ : progressColor();
    progressLayer_->setNeedsDisplay();
    if (!animating_) {
        const double target = ratio * root.bounds.width();
        if (target != progressWidth_) {
            progressWidth_ = std::max(0.0, target);
            animateProgress();
        }
    }
    update();
}

void QLProgressBarIndicator::animateDoubleValue(double value) {
    if (currentValue_ == value) return;
    duration_ = animationDuration(currentValue_, value);
    animating_ = false;
    currentValue_ = value;
    markNeedsDisplay();
}

void QLProgressBarIndicator::animateIfNeeded(double value) {
    if (value >= maxValue_) {
        animating_ = false;
        setDoubleValue(maxValue_);
        displayIfNeeded();
        return;
    }
    animateDoubleValue(value);
}

double QLProgressBarIndicator::animationDuration(double from, double to) const {
    if (!shouldScaleAnimationDuration) return maxAnimationDuration;
    // A zero maximum is read as 1, as the redraw does.
    const double scale = maxValue_ == 0 ? 1 : maxValue_;
    return std::abs(from - to) / scale * maxAnimationDuration;
}

void QLProgressBarIndicator::animateProgress(std::function<void()> completion) {
    Transaction::begin();
    QPointer<QLProgressBarIndicator> self(this);
    Transaction::setCompletion([self, completion = std::move(completion)] {
        if (self) {
            self->animating_ = false;
            self->progressWidth_ = self->progressLayer_->presentation().bounds.width();
        }
        if (completion) completion();
    });
    loadAnimations();
    animating_ = true;
    duration_ = 0;
    Transaction::commit();
}

Animation QLProgressBarIndicator::scaleAnimation(Layer &bar, double width) const {
    Animation scale = Animation::basic(
        "bounds.size.width",
        reanimating_ ? std::optional<Value>(0.0) : std::optional<Value>(bar.presentation().bounds.width()), width,
        duration_, Curve::easeInEaseOut());
    scale.holdingEnd();
    return scale;
}

void QLProgressBarIndicator::loadAnimations() {
    progressLayer_->add(scaleAnimation(*progressLayer_, progressWidth_), "progress");
}

void QLProgressBarIndicator::reanimateProgress() {
    reanimating_ = true;
    duration_ = animationDuration(0, currentValue_);
    QPointer<QLProgressBarIndicator> self(this);
    animateProgress([self] {
        if (self) self->reanimating_ = false;
    });
}

// --- password bar

QLPasswordBar::QLPasswordBar(QWidget *parent)
    : QLProgressBarIndicator(parent), backingBarLayer_(std::make_shared<Layer>()) {
    backingBarLayer_->name = "backing";
}

void QLPasswordBar::setup() {
    layer().bounds = QRectF(0, 0, width(), height());
    configure(backingBarLayer_);
    backingBarLayer_->bounds.setHeight(backingBarLayer_->bounds.height() + kBackingLayerPadding);
    QLProgressBarIndicator::setup();
    setMaxValue(100);
    backgroundCornerRadius = progressCornerRadius = kCornerRadius;
    setBackgroundColor(catalogueColor("QLProgressIndicatorBackgroundColor").value_or(colorFromHex("#D8D8D8")));
    maxAnimationDuration = kAnimationDuration;
    shouldScaleAnimationDuration = false;
}

QColor QLPasswordBar::progressColor() const {
    return strengthLevelColor(static_cast<int>(std::trunc(currentValue())));
}

void QLPasswordBar::setPasswordStrength(int level) {
    passwordStrength_ = level;
    animateDoubleValue(level);
}

void QLPasswordBar::setPasswordStrength(int level, bool animated) {
    if (animated)
        animateDoubleValue(level);
    else
        setDoubleValue(level);
}

void QLPasswordBar::layOutBars() {
    QLProgressBarIndicator::layOutBars();
    backingBarLayer_->bounds.setHeight(height() + kBackingLayerPadding);
}

void QLPasswordBar::loadAnimations() {
    QLProgressBarIndicator::loadAnimations();
    backingBarLayer_->add(scaleAnimation(*backingBarLayer_, progressWidth() + kBackingLayerPadding), "progress");
}

void QLPasswordBar::redraw() {
    QLProgressBarIndicator::redraw();
    Layer &backing = *backingBarLayer_;
    backing.cornerRadius = kBackingLayerCornerRadius;
    backing.backgroundColor = catalogueColor("QLSubWindowBackgroundColor").value_or(colorFromHex("#F6F6F6"));
    QRectF frame = backing.frame();
    frame.moveTop(-kBackingLayerPadding / 2);
    backing.setFrame(frame);
    backing.hidden = currentValue() == 0;
}

}  // namespace hearthcore::desktop
