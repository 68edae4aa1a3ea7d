#include "Hearthcore/Screens/Lock/MascotFrames.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"

namespace hearthcore::screens {

using desktop::frameAnimation2Name;
using desktop::ImageCatalogue;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One pose of the mascot. Offsets are in pixels of the 120-pixel frame.
struct Pose {
    double rise = 0;     // 0 sits on the ground line, 1 is below the frame
    double hop = 0;      // pixels above the ground
    double squash = 0;   // -1 tall … 1 flat
    double look = 0;     // -1 left … 1 right
    double lid = 0;      // 0 open … 1 closed
    double mouth = 0.2;  // -1 frown … 1 smile
    double shake = 0;    // sideways offset
    double paws = 0;     // 0 down … 1 over the eyes
    double opacity = 1;
};

double ease(double t) {
    return t * t * (3 - 2 * t);
}
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
double fraction(int n, int count) {
    return count <= 1 ? 1.0 : static_cast<double>(n - 1) / (count - 1);
}

QImage draw(const Pose &pose) {
    QImage image(kMascotFrameSize, kMascotFrameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(pose.opacity, 0.0, 1.0));

    const double width = 76 * (1 + 0.18 * pose.squash);
    const double height = 70 * (1 - 0.18 * pose.squash);
    const double ground = 108 + pose.rise * 110;
    const double cx = 60 + pose.shake;
    const QRectF body(cx - width / 2, ground - height - pose.hop, width, height);

    // Shadow on the ground, smaller while hopping.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    const double shadow = width * (1 - std::min(pose.hop, 30.0) / 60);
    p.drawEllipse(QRectF(cx - shadow / 2, ground - 3, shadow, 6));

    // Ears, body and belly.
    p.setBrush(QColor(0x4A, 0x8F, 0xD9));
    for (int side : {-1, 1}) {
        QPainterPath ear;
        const double x = cx + side * width * 0.28;
        ear.moveTo(x - 10, body.top() + 12);
        ear.lineTo(x + side * 6, body.top() - 14);
        ear.lineTo(x + 10, body.top() + 10);
        ear.closeSubpath();
        p.drawPath(ear);
    }
    p.drawRoundedRect(body, width * 0.45, height * 0.45);
    p.setBrush(QColor(0xCF, 0xE5, 0xFA));
    p.drawEllipse(QRectF(cx - width * 0.3, body.center().y() + 8, width * 0.6, height * 0.36));

    // Eyes: white, pupils that look, lids that close.
    const double eyeY = body.top() + height * 0.36;
    for (int side : {-1, 1}) {
        const QPointF centre(cx + side * width * 0.19, eyeY);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 9, 9);
        p.setBrush(QColor(0x1C, 0x24, 0x33));
        p.drawEllipse(centre + QPointF(5 * std::clamp(pose.look, -1.0, 1.0), 1), 4.2, 4.2);
        if (pose.lid > 0) {
            p.setBrush(QColor(0x3B, 0x78, 0xBF));
            p.drawRect(QRectF(centre.x() - 10, centre.y() - 10, 20, 20 * std::min(pose.lid, 1.0)));
        }
    }

    // Mouth: a curve bent by the mood.
    QPainterPath mouth;
    const double my = body.top() + height * 0.55;
    mouth.moveTo(cx - 9, my);
    mouth.quadTo(cx, my + 9 * pose.mouth, cx + 9, my);
    p.setBrush(Qt::NoBrush);
    QPen pen(QColor(0x1C, 0x24, 0x33), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPath(mouth);

    // Paws: down at the sides, or raised over the eyes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3B, 0x78, 0xBF));
    for (int side : {-1, 1}) {
        const QPointF down(cx + side * width * 0.42, body.bottom() - 14);
        const QPointF up(cx + side * width * 0.19, eyeY);
        const double t = ease(std::clamp(pose.paws, 0.0, 1.0));
        p.drawEllipse(QPointF(lerp(down.x(), up.x(), t), lerp(down.y(), up.y(), t)), 9, 8);
    }
    return image;
}

using PoseAt = Pose (*)(int n, int count);

Pose intro(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.rise = 1 - ease(std::min(1.0, t * 1.4));
    pose.opacity = std::min(1.0, t * 3);
    pose.squash = t > 0.7 ? std::sin((t - 0.7) / 0.3 * kPi) * 0.4 : 0;
    pose.lid = t > 0.85 ? std::sin((t - 0.85) / 0.15 * kPi) : 0;  // a blink on landing
    return pose;
}

Pose cursor(int n, int count) {
    Pose pose;
    pose.look = -1 + 2 * fraction(n, count);
    pose.mouth = 0.3;
    return pose;
}

Pose transition(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.look = 1 - t;
    pose.squash = 0.25 * t;
    pose.mouth = 0.3 - 0.3 * t;
    return pose;
}

Pose fail1(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.shake = 6 * std::sin(t * 4 * kPi) * (1 - t);
    pose.mouth = -0.6;
    pose.squash = 0.25 * (1 - t);
    return pose;
}

Pose fail2(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.shake = 8 * std::sin(t * 8 * kPi) * (1 - t);
    pose.mouth = -0.9;
    pose.lid = 0.5 * ease(t);
    pose.squash = 0.3;
    return pose;
}

Pose fail3(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.paws = t < 0.5 ? ease(t * 2) : 1.0;
    pose.mouth = -1;
    pose.squash = 0.35 * ease(t);
    pose.lid = 1;
    return pose;
}

Pose success(int n, int count) {
    const double t = fraction(n, count);
    Pose pose;
    pose.hop = 26 * std::sin(std::min(1.0, t * 1.25) * kPi);
    pose.squash = t < 0.15 ? 0.4 * (t / 0.15) : (t > 0.8 ? 0.4 * std::sin((t - 0.8) / 0.2 * kPi) : -0.25);
    pose.mouth = 1;
    pose.lid = t > 0.3 && t < 0.8 ? 0.55 : 0;  // happy eyes in the air
    return pose;
}

void add(const MascotSequence &sequence, PoseAt at) {
    const QString name = QString::fromLatin1(sequence.name);
    const int count = sequence.frames;
    ImageCatalogue::shared().addSequence(
        count, [name](int n) { return frameAnimation2Name(name, n); },
        [at, count](int n) { return draw(at(n, count)); });
}

}  // namespace

void registerMascotFrames() {
    static std::once_flag once;
    std::call_once(once, [] {
        add(kMascotIntro, intro);
        add(kMascotFail1, fail1);
        add(kMascotFail2, fail2);
        add(kMascotFail3, fail3);
        add(kMascotSuccess, success);
        add(kMascotCursor, cursor);
        add(kMascotTransition, transition);
    });
}

}  // namespace hearthcore::screens
