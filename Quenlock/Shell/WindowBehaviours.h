// What the main window does on its own, as values the window controller applies: the shake's steps (a decaying
// random jolt of the window that ends where it began), the zoom a double click on the window's top strip toggles,
// and the pace at which the user's activity is reported to the helper. Main thread only.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "Hearthcore/Core/Foundation/Clock.h"

namespace quenlock {

// ---- the shake

inline constexpr double kMaximumShakeDistanceComponent = 15.0;
inline constexpr double kIndividualShakeDuration = 0.05;

// The number of steps a shake of `duration` seconds takes (0.25 s give 6).
int shakeStepCount(double duration);
// The step's reach: 15 points at the first step, falling in equal parts towards none after the last.
double shakeAmplitude(int step, int count);
// A 32-bit random number as a fraction in [0, 1): every value is as likely as every other.
double shakeFraction(std::uint32_t random);
// How far the window stands from its place at a step, for two random numbers: within half the step's
// amplitude either way.
QPointF shakeOffset(int step, int count, std::uint32_t randomX, std::uint32_t randomY);

// ---- the zoom

// Whether a double click at `y` (from the window's top edge, downwards) lies in the strip along the top that
// zooms the window: the top 20 points, edges excluded.
bool isInZoomStrip(int y, int windowHeight);
inline constexpr int kZoomStripHeight = 20;

// The frame the window had before the zoom, while zoomed.
struct WindowMaxStatus {
    std::optional<QRect> maximizedFrom;
    bool isMaximized() const { return maximizedFrom.has_value(); }
};

// ---- activity

// Whether an event is the user's own input that keeps the vault from locking for idleness: a press of the
// left mouse button or of a key that the window system delivered. Events a program sends or makes up do not
// count.
bool isUserActivity(const QEvent &event);

// At most one report in each interval: the first activity is reported, and the next once more than the
// interval has passed since the last report.
class ActivityPacer {
public:
    static constexpr std::chrono::seconds kInterval{10};
    bool shouldReport(hearthcore::Clock::TimePoint now);

private:
    std::optional<hearthcore::Clock::TimePoint> lastReport_;
};

// Sees every event of the application before its receiver does, and lets each go on unchanged.
class EventWatch final : public QObject {
public:
    using Handler = std::function<void(QObject *, QEvent &)>;
    explicit EventWatch(Handler handler);
    ~EventWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler handler_;
};

}  // namespace quenlock
