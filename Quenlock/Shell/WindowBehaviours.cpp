#include "Quenlock/Shell/WindowBehaviours.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

namespace quenlock {

int shakeStepCount(double duration) {
    if (!(duration > 0)) return 0;
    // The quotient of two decimal fractions lands a hair beside the whole number it stands for.
    const double steps = std::round(duration / kIndividualShakeDuration * 1e9) / 1e9;
    return static_cast<int>(std::lround(steps + 0.5));
}

double shakeAmplitude(int step, int count) {
    if (count <= 0 || step < 0 || step >= count) return 0.0;
    return kMaximumShakeDistanceComponent * static_cast<double>(count - step) / static_cast<double>(count);
}

double shakeFraction(std::uint32_t random) {
    return static_cast<double>(random) / 4294967296.0;
}

QPointF shakeOffset(int step, int count, std::uint32_t randomX, std::uint32_t randomY) {
    const double amplitude = shakeAmplitude(step, count);
    return {amplitude * (shakeFraction(randomX) - 0.5), amplitude * (shakeFraction(randomY) - 0.5)};
}

bool isInZoomStrip(int y, int windowHeight) {
    return y > 0 && y < kZoomStripHeight && y < windowHeight;
}

bool isUserActivity(const QEvent &event) {
    if (!event.spontaneous()) return false;
    switch (event.type()) {
        case QEvent::MouseButtonPress: {
            const auto &mouse = static_cast<const QMouseEvent &>(event);
            return mouse.button() == Qt::LeftButton && mouse.source() != Qt::MouseEventSynthesizedByApplication;
        }
        case QEvent::KeyPress:
            return !static_cast<const QKeyEvent &>(event).isAutoRepeat();
        default:
            return false;
    }
}

bool ActivityPacer::shouldReport(hearthcore::Clock::TimePoint now) {
    if (lastReport_ && now - *lastReport_ <= kInterval) return false;
    lastReport_ = now;
    return true;
}

EventWatch::EventWatch(Handler handler) : handler_(std::move(handler)) {
    if (auto *application = QCoreApplication::instance()) application->installEventFilter(this);
}

EventWatch::~EventWatch() {
    if (auto *application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool EventWatch::eventFilter(QObject *watched, QEvent *event) {
    if (handler_ && event) handler_(watched, *event);
    return false;
}

}  // namespace quenlock
