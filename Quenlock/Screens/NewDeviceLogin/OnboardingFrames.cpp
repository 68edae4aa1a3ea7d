#include "Quenlock/Screens/NewDeviceLogin/OnboardingFrames.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Screens/Common/VideoView.h"

namespace quenlock {

namespace {

constexpr int kCheckSide = 40;
constexpr QSize kClipSize{220, 150};

QImage canvas(QSize size) {
    // Drawn at twice the size, for screens at scale 2.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

QColor ink(bool dark) {
    return dark ? QColor(0xE8, 0xEA, 0xED) : QColor(0x27, 0x30, 0x3D);
}
QColor accent(bool dark) {
    return dark ? QColor(0x3D, 0xDC, 0x84) : QColor(0x00, 0x9E, 0x49);
}

}  // namespace

QString onboardingCheckmarkName(bool dark) {
    return dark ? QStringLiteral("%1_dark").arg(kOnboardingCheckmarkName)
                : QString::fromLatin1(kOnboardingCheckmarkName);
}

QImage drawOnboardingCheckmark(int n, bool dark) {
    QImage image = canvas({kCheckSide, kCheckSide});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double half = kOnboardingCheckmarkFrames / 2.0;
    const double ring = std::clamp(n / half, 0.0, 1.0);
    const double tick = std::clamp((n - half) / half, 0.0, 1.0);
    QPen pen(accent(dark), 3.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The ring from the top, clockwise.
    p.drawArc(QRectF(3, 3, kCheckSide - 6, kCheckSide - 6), 90 * 16, -static_cast<int>(std::lround(ring * 360 * 16)));
    if (tick > 0) {
        QPainterPath whole;
        whole.moveTo(12, 21);
        whole.lineTo(18, 27);
        whole.lineTo(29, 14);
        QPainterPath part;
        const int steps = 20;
        for (int i = 0; i <= steps; ++i) {
            const QPointF point = whole.pointAtPercent(tick * i / steps);
            if (i == 0) {
                part.moveTo(point);
            } else {
                part.lineTo(point);
            }
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(part);
    }
    return image;
}

QImage drawNoBrowserItemsFrame(int n, bool dark) {
    QImage image = canvas(kClipSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = ink(dark);
    const QColor faint = dark ? QColor(0x4A, 0x52, 0x5E) : QColor(0xC9, 0xCF, 0xD6);
    // An empty browser window: its frame, its bar with three dots, and blank rows where items would be.
    const QRectF window(20, 14, 150, 110);
    p.setPen(QPen(line, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(window, 8, 8);
    p.drawLine(QPointF(window.left(), window.top() + 20), QPointF(window.right(), window.top() + 20));
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(window.left() + 12 + i * 10, window.top() + 10), 2.5, 2.5);
    p.setBrush(faint);
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(window.left() + 14, window.top() + 34 + i * 22, 96, 8), 4, 4);
    // The magnifier goes round over the window, looking.
    const double angle = 2 * M_PI * (n - 1) / kNoBrowserItemsClipFrames;
    const QPointF centre(window.center().x() + 26 + 28 * std::cos(angle),
                         window.center().y() + 6 + 18 * std::sin(angle));
    QPen glass(accent(dark), 4);
    glass.setCapStyle(Qt::RoundCap);
    p.setPen(glass);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 16, 16);
    p.drawLine(centre + QPointF(11.5, 11.5), centre + QPointF(26, 26));
    return image;
}

void registerOnboardingFrames() {
    static const bool registered = [] {
        auto &images = hearthcore::desktop::ImageCatalogue::shared();
        for (const bool dark : {false, true}) {
            const QString name = onboardingCheckmarkName(dark);
            images.addSequence(
                kOnboardingCheckmarkFrames,
                [name](int n) { return hearthcore::desktop::frameAnimationName(name, n, false, false); },
                [dark](int n) { return drawOnboardingCheckmark(n, dark); });
            hearthcore::screens::VideoClip clip;
            clip.name = dark ? QStringLiteral("%1_dark").arg(kNoBrowserItemsClipName)
                             : QString::fromLatin1(kNoBrowserItemsClipName);
            clip.framesPerSecond = 12;
            for (int n = 1; n <= kNoBrowserItemsClipFrames; ++n)
                clip.frames.push_back(drawNoBrowserItemsFrame(n, dark));
            hearthcore::screens::VideoCatalogue::shared().add(std::move(clip));
        }
        return true;
    }();
    (void)registered;
}

}  // namespace quenlock
