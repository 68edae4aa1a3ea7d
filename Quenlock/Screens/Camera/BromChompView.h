// The mascot's jaws over the camera picture. When a code has been read they bite: both halves of the mouth,
// each with its row of teeth, snap shut in 0.4 s (the chomp sound starting 0.05 s in), then the mouth wobbles
// in four quick steps and settles; `onChomp` runs when the mouth has closed, `completion` 0.4 s after the
// wobble. Opening moves each half out of the picture by its own height and its teeth's, which during the
// screen's transition uncovers the screen behind.
//
// Positions and height adjustments are the four numbers the layout reads (0 = closed, no adjustment); they
// animate on the kit's ticker, so tests drive the whole bite with TestTime. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Common/TransitionAnimator.h"

namespace quenlock {

class AppAudioPlayer;

// One step of the bite and wobble; step 0 closes the mouth.
struct ChompStep {
    int step;
    double start;     // seconds from the start of the bite, when every step ends on time
    double duration;  // seconds
    hearthcore::desktop::Curve curve;
    double topHeight;     // the upper half's height adjustment at the end of the step
    double bottomHeight;  // the lower half's
};

inline constexpr double kChompDuration = 0.4;
inline constexpr double kJiggleDuration = 0.25;
inline constexpr int kJiggleCount = 5;
inline constexpr double kJiggleStepRatio = 0.02;
inline constexpr double kChompAudioPreOffset = 0.35;
// From the end of the wobble to `completion`.
inline constexpr double kChompCompletionDelay = 0.4;

// The steps for a mouth `height` high.
std::vector<ChompStep> chompTimeline(double height);

// The mouth's parts: the views the screen's transition leaves shown.
class BromChompMouthPartImageView final : public QWidget {
    Q_OBJECT

public:
    enum class Part { mouthTop, teethTop, mouthBottom, teethBottom };
    BromChompMouthPartImageView(Part part, QWidget *parent);
    Part part() const { return part_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Part part_;
};

class BromChompView final : public QWidget {
    Q_OBJECT

public:
    explicit BromChompView(QWidget *parent = nullptr, std::shared_ptr<AppAudioPlayer> audioPlayer = nullptr);
    ~BromChompView() override;

    void chomp(std::function<void()> onChomp, std::function<void()> completion);
    void open(bool animated, std::function<void()> completion = {});

    BromChompMouthPartImageView *mouthTopImage() const { return mouthTop_; }
    BromChompMouthPartImageView *teethTopImage() const { return teethTop_; }
    BromChompMouthPartImageView *mouthBottomImage() const { return mouthBottom_; }
    BromChompMouthPartImageView *teethBottomImage() const { return teethBottom_; }
    hearthcore::desktop::AnimatedNumber &mouthTopY() { return topY_; }
    hearthcore::desktop::AnimatedNumber &mouthTopHeight() { return topHeight_; }
    hearthcore::desktop::AnimatedNumber &mouthBottomY() { return bottomY_; }
    hearthcore::desktop::AnimatedNumber &mouthBottomHeight() { return bottomHeight_; }
    const std::shared_ptr<AppAudioPlayer> &audioPlayer() const { return audioPlayer_; }

    // Hides every subview but the mouth parts that is not hidden already, and returns them in order.
    std::vector<QPointer<QWidget>> hideNonMouthSubviews();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void jiggle(int step, std::function<void()> onChomp, std::function<void()> completion);
    void place();
    double teethHeight() const;

    std::shared_ptr<AppAudioPlayer> audioPlayer_;
    hearthcore::desktop::AnimatedNumber topY_, topHeight_, bottomY_, bottomHeight_;
    QPointer<BromChompMouthPartImageView> mouthTop_, teethTop_, mouthBottom_, teethBottom_;
};

// The push from the camera screen to the login screen with the captured details: the new screen is laid behind
// the old, the closed mouth is lifted over the whole window, and opening it uncovers the new screen; then the
// mouth goes back into the camera picture. Any other push slides, as does the way back.
class BromChompTransitionAnimator final : public ViewControllerNavigationTransitionAnimator {
public:
    static constexpr const char *kRevealedScreen = "NewDeviceKeyDetailsCapturedController";
    explicit BromChompTransitionAnimator(BromChompView &bromChompView) : bromChompView_(&bromChompView) {}
    void animatePresentation(hearthcore::desktop::ViewController &presented,
                             hearthcore::desktop::ViewController &presenting) override;

private:
    QPointer<BromChompView> bromChompView_;
};

}  // namespace quenlock
