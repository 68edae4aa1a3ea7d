#include "Hearthcore/Desktop/Windows/ScreenInfo.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <memory>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Views/Geometry.h"

namespace hearthcore::desktop {

ScreenInfo::~ScreenInfo() = default;

std::optional<QRectF> QtScreenInfo::mainVisibleFrame() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return geom::flipped(QRectF(screen->availableGeometry()), spaceHeight());
}

double QtScreenInfo::spaceHeight() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

QRectF screenFrame(const QWidget &window, const ScreenInfo &screens) {
    return geom::flipped(QRectF(window.geometry()), screens.spaceHeight());
}

void setScreenFrame(QWidget &window, const QRectF &frame, const ScreenInfo &screens) {
    window.setGeometry(geom::flipped(frame, screens.spaceHeight()).toRect());
}

void animateScreenFrame(QWidget &window, const QRectF &frame, const ScreenInfo &screens, double duration) {
    const QRectF from = screenFrame(window, screens);
    const double space = screens.spaceHeight();
    // A number from 0 to 1 on the ticker; it lives until its run has ended.
    auto progress = std::make_shared<AnimatedNumber>(0.0);
    QPointer<QWidget> target(&window);
    progress->onChange = [target, from, frame, space](double t) {
        if (!target) return;
        const QRectF at(from.x() + (frame.x() - from.x()) * t, from.y() + (frame.y() - from.y()) * t,
                        from.width() + (frame.width() - from.width()) * t,
                        from.height() + (frame.height() - from.height()) * t);
        target->setGeometry(geom::flipped(at, space).toRect());
    };
    AnimationGroup::run(
        duration, Curve::easeInEaseOut(), [&progress] { progress->set(1.0); },
        [progress, target, frame, space] {
            if (target) target->setGeometry(geom::flipped(frame, space).toRect());
        });
}

}  // namespace hearthcore::desktop
