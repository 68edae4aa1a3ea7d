// The one-time code beside the countdown: the code display that rolls each new character in from above, one
// position after another, and the ring whose wedge shrinks as the code's period runs out.
//
// Main thread only. The roll and the ring's ticks are timed by the kit's ticker and uiClock(), so tests drive
// them with TestTime.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::screens {

// ---- the code display

class OTPCodeTextView final : public desktop::QLView {
    Q_OBJECT

public:
    static constexpr double kCharacterWidth = 10;
    static constexpr double kRollDuration = 0.35;
    static constexpr double kRollDelay = 0.2;
    static constexpr double kRollStagger = 0.06;

    explicit OTPCodeTextView(QWidget *parent = nullptr);
    ~OTPCodeTextView() override;

    // Shows the code: with `animate` each position rolls (0.35 s, starting 0.2 s + 0.06 s per position after the
    // call), otherwise the characters change at the main queue's next turn. An empty code changes nothing.
    // Positions past the end of a shorter code are hidden when the code arrives.
    void updateCode(const QString &code, bool animate);

    // Views made so far: two per position (the character in its slot, the one waiting above it).
    int positionCount() const { return static_cast<int>(positions_.size()); }
    QString currentCharacter(int position) const;
    QString nextCharacter(int position) const;
    bool isPositionHidden(int position) const;
    bool isRolling(int position) const;
    // The layers of a position, y-up: the slot's character and the one entering from above.
    const desktop::Layer &currentLayer(int position) const;
    const desktop::Layer &nextLayer(int position) const;
    // The text the positions show now, hidden positions left out.
    QString shownCode() const;

private:
    struct Position;
    void arrive(int position, const QString &character, int length);
    void placeLayers();

    std::vector<std::unique_ptr<Position>> positions_;
    hearthcore::Lifetime lifetime_;
};

// ---- the countdown ring

class OTPDelegate {
public:
    virtual ~OTPDelegate();
    virtual void otpExpired() = 0;
};

// What the ring draws at progress p (1 at the start of the period, 0 at its end), in y-up view coordinates.
struct OTPRingDrawing {
    double startAngle = 0;  // radians, 0 along +x, π/2 at the top
    double endAngle = 0;
    double wedgeLineWidth = 0;
    QColor color;
    QPainterPath wedge;
};

namespace otpring {
inline constexpr double kLineWidth = 1;
inline constexpr double kRadius = 11;
inline constexpr double kTick = 0.02;
// The wedge's colour at progress p: green, through orange, to red.
QColor colorAt(double p);
// The drawing of the wedge in a view of that size; none for a negative or not-a-number progress.
std::optional<OTPRingDrawing> drawingAt(double p, double width, double height, double invert = 1);
// The background circle.
QPainterPath backgroundCircle(double width, double height);
}  // namespace otpring

class OTPTimeRemainingRing final : public desktop::QLView {
    Q_OBJECT

public:
    explicit OTPTimeRemainingRing(QWidget *parent = nullptr);
    ~OTPTimeRemainingRing() override;

    // Not owned; told once when a deadline has passed. The field that shows the ring is its delegate.
    void setDelegate(std::weak_ptr<OTPDelegate> delegate) { delegate_ = std::move(delegate); }
    double invert = 1;
    double cycleTime() const { return cycleTime_; }
    double expiryTime() const { return expiryTime_; }
    // Seconds on uiClock().
    static double mediaTime();
    // (expiryTime − now) / cycleTime.
    double progress() const;

    // Sets the period and the deadline and starts ticking when idle; a running loop follows the new deadline.
    void update(double timeRemaining, double totalTime);
    // True while the tick loop runs. It runs only while the ring is on screen: hiding it stops the loop, showing
    // it again picks the deadline up (a deadline passed meanwhile is reported at once).
    bool isAnimationRunning() const { return isAnimationRunning_; }
    int expiryCount() const { return expiryCount_; }

    const desktop::Layer &backgroundLayer() const { return *background_; }
    const desktop::Layer &wedgeLayer() const { return *wedge_; }

protected:
    void updateLayer() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateRingProgress();
    void startLoop();

    std::shared_ptr<desktop::Layer> background_, wedge_;
    std::weak_ptr<OTPDelegate> delegate_;
    double cycleTime_ = 1;
    double expiryTime_ = 0;
    bool counting_ = false;  // a deadline is being followed (the loop may be paused while hidden)
    bool isAnimationRunning_ = false;
    std::uint64_t loop_ = 0;  // the current loop; stale scheduled ticks see another number and stop
    int expiryCount_ = 0;
};

}  // namespace hearthcore::screens
