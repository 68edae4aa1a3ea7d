// The kit's progress views: the spinner (a white ring whose visible arc sweeps round, ended by a check mark
// drawn stroke by stroke on success), the circular indicator (an image turning about its centre), the
// determinate bar whose fill grows or shrinks by animation, and the password-strength bar on a scale of 0 to
// 100 coloured by the strength band of its value.
//
// The bars draw only in their layer-update pass, which runs once after something marked them (at the next
// turn of the main queue, or before a paint), never on every paint.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

enum class OperationStatus { default_ = 0, success = 1, failure = 2 };

class QLSpinner : public QLView {
    Q_OBJECT

public:
    static constexpr double kSuccessAnimationDuration = 1.0;
    static constexpr double kCheckmarkDurationFactor = 0.4;
    static constexpr double kCircleDurationFactor = 0.6;
    static constexpr double kStrokeWidth = 1.5;
    static constexpr double kTurnDuration = 1.0;

    explicit QLSpinner(QWidget *parent = nullptr);

    // Shows the view and starts a fresh ring (whatever layers were there go). It hides QWidget::show, so call
    // it on the spinner itself.
    void show();
    // Ends the spinner. success: the ring goes at once, the tick and then its circle are drawn (0.4 s and
    // 0.6 s), and only then the completion runs; default and failure: the completion at once, the ring left
    // as it is. `removeView` hides the view after the completion.
    void dismiss(OperationStatus status, bool removeView, std::function<void()> completion = {});

    double radius() const { return radius_; }
    Layer *spinnerLayer() const { return spinnerLayer_.get(); }
    Layer *checkLayer() const { return checkLayer_.get(); }
    Layer *checkCircleLayer() const { return checkCircleLayer_.get(); }

private:
    void clean();
    void buildRing();
    void buildCheckLayers();
    void animateStroke(Layer &layer, double duration, std::function<void()> completion);

    double radius_ = 10;
    std::shared_ptr<Layer> spinnerLayer_, checkLayer_, checkCircleLayer_;
};

// The image view that spins its image ("spinner" unless set) endlessly about its centre, one turn in 0.7 s.
class QLCircularProgressIndicator : public ImageView {
    Q_OBJECT

public:
    static constexpr double kRotationTime = 0.7;
    static constexpr const char *kAnimationKey = "transform.rotation.z";

    explicit QLCircularProgressIndicator(QWidget *parent = nullptr);

    QString spinnerImage() const { return spinnerImage_; }
    // Read by awake() only.
    void setSpinnerImage(const QString &name) { spinnerImage_ = name; }
    // What a placed indicator runs once it is built: shows the spinner image.
    void awake();
    void startAnimation();
    void stopAnimation();

private:
    QString spinnerImage_ = "spinner";
};

class QLProgressBarIndicator : public QLView {
    Q_OBJECT

public:
    explicit QLProgressBarIndicator(QWidget *parent = nullptr);

    // Builds the track and the fill; run by awake() for placed bars, by the owner for bars built in code.
    virtual void setup();
    void awake() { setup(); }

    double doubleValue() const { return doubleValue_; }
    // Shown without visible animation at the next redraw; an equal value changes nothing.
    void setDoubleValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);

    // Moves the fill to the value with an animation (see animationDuration).
    void animateDoubleValue(double value);
    // At or above the maximum: full at once; otherwise as animateDoubleValue.
    void animateIfNeeded(double value);
    // Replays the fill from zero to the current width.
    void reanimateProgress();
    // Adds the fill's animation towards progressWidth again.
    virtual void loadAnimations();
    // The duration of a move: proportional to its distance when shouldScaleAnimationDuration, else the maximum.
    double animationDuration(double from, double to) const;

    double maxAnimationDuration = 0.5;
    double backgroundCornerRadius = 0;
    double progressCornerRadius = 0;
    bool shouldScaleAnimationDuration = false;

    double currentValue() const { return currentValue_; }
    double progressWidth() const { return progressWidth_; }
    bool isAnimating() const { return animating_; }

    virtual QColor progressColor() const { return progressColor_; }
    virtual void setProgressColor(const QColor &colour);
    std::optional<QColor> progressCompletedColor() const { return progressCompletedColor_; }
    void setProgressCompletedColor(std::optional<QColor> colour);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor &colour);

    Layer &progressLayer() { return *progressLayer_; }

    // Runs the layer update now when something asked for one.
    void displayIfNeeded();
    bool needsDisplay() const { return needsDisplay_; }

protected:
    // The layer update: colours, radii, and a new fill animation when the target width moved.
    virtual void redraw();
    void updateLayer() override;
    void markNeedsDisplay();
    void configure(const std::shared_ptr<Layer> &bar);
    void resizeEvent(QResizeEvent *event) override;
    // The bars' heights after the view's height changed.
    virtual void layOutBars();
    void animateProgress(std::function<void()> completion = {});
    Animation scaleAnimation(Layer &bar, double width) const;

    double duration_ = 0;  // of the next fill animation

private:
    std::shared_ptr<Layer> progressLayer_;
    double progressWidth_ = 0;
    double layerHeight_ = 0;
    bool configured_ = false;
    bool animating_ = false;
    bool reanimating_ = false;
    double currentValue_ = 0;
    double doubleValue_ = 0;
    double maxValue_ = 100;
    QColor progressColor_, backgroundColor_;
    std::optional<QColor> progressCompletedColor_;
    bool needsDisplay_ = false;
    bool displayQueued_ = false;
};

class QLPasswordBar : public QLProgressBarIndicator {
    Q_OBJECT

public:
    static constexpr double kBackingLayerPadding = 3;
    static constexpr double kBackingLayerCornerRadius = 4;
    static constexpr double kCornerRadius = 3;
    static constexpr double kAnimationDuration = 0.2;

    explicit QLPasswordBar(QWidget *parent = nullptr);

    void setup() override;
    void loadAnimations() override;

    // The colour of the strength band of the value shown; writing it changes nothing.
    QColor progressColor() const override;
    void setProgressColor(const QColor &) override {}

    int passwordStrength() const { return passwordStrength_; }
    // Stores the level and animates the bar to it.
    void setPasswordStrength(int level);
    // Changes only what is shown: passwordStrength keeps its last assigned value.
    void setPasswordStrength(int level, bool animated);

    Layer &backingBarLayer() { return *backingBarLayer_; }

protected:
    void redraw() override;
    void layOutBars() override;

private:
    std::shared_ptr<Layer> backingBarLayer_;
    int passwordStrength_ = 0;
};

}  // namespace hearthcore::desktop
