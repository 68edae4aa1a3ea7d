#include "Quenlock/Screens/Sharing/ShareVideos.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quenlock {

using hearthcore::screens::VideoCatalogue;
using hearthcore::screens::VideoClip;
using hearthcore::screens::VideoClipPtr;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 240;
constexpr double kPi = 3.14159265358979323846;

// The mascot: a round body with two eyes, at (x, y) with radius r; `squint` closes the eyes a little.
void drawMascot(QPainter &p, QPointF centre, double r, double squint = 0) {
    p.setPen(QPen(QColor("#2B2B2B"), 3));
    p.setBrush(QColor("#F4C542"));
    p.drawEllipse(centre, r, r);
    p.setBrush(QColor("#2B2B2B"));
    const double eyeHeight = std::max(1.5, r * 0.16 * (1 - squint));
    p.drawEllipse(centre + QPointF(-r * 0.35, -r * 0.2), r * 0.12, eyeHeight);
    p.drawEllipse(centre + QPointF(r * 0.35, -r * 0.2), r * 0.12, eyeHeight);
    QPainterPath smile;
    smile.moveTo(centre + QPointF(-r * 0.35, r * 0.25));
    smile.quadTo(centre + QPointF(0, r * 0.55), centre + QPointF(r * 0.35, r * 0.25));
    p.setBrush(Qt::NoBrush);
    p.drawPath(smile);
}

void drawRocket(QPainter &p, double t) {
    const double rise = std::sin(t * 2 * kPi) * 14;
    const QPointF base(kWidth / 2.0, kHeight / 2.0 + 20 + rise);
    // Flame, flickering.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#FF7043"));
    const double flame = 26 + 10 * std::fabs(std::sin(t * 6 * kPi));
    QPolygonF fire{base + QPointF(-14, 40), base + QPointF(14, 40), base + QPointF(0, 40 + flame)};
    p.drawPolygon(fire);
    p.setPen(QPen(QColor("#2B2B2B"), 3));
    p.setBrush(QColor("#ECEFF1"));
    QPainterPath body;
    body.moveTo(base + QPointF(0, -90));
    body.quadTo(base + QPointF(34, -50), base + QPointF(26, 40));
    body.lineTo(base + QPointF(-26, 40));
    body.quadTo(base + QPointF(-34, -50), base + QPointF(0, -90));
    p.drawPath(body);
    drawMascot(p, base + QPointF(0, -18), 20);
}

void drawLock(QPainter &p, double t) {
    const double open = (1 - std::cos(t * 2 * kPi)) / 2;  // 0 closed, 1 open, back to closed
    const QPointF centre(kWidth / 2.0, kHeight / 2.0 + 30);
    p.setPen(QPen(QColor("#37474F"), 12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double lift = open * 22;
    p.drawArc(QRectF(centre.x() - 34, centre.y() - 96 - lift, 68, 80), 0, 180 * 16);
    p.drawLine(QPointF(centre.x() - 34, centre.y() - 56 - lift), QPointF(centre.x() - 34, centre.y() - 40));
    p.drawLine(QPointF(centre.x() + 34, centre.y() - 56 - lift), QPointF(centre.x() + 34, centre.y() - 40 - lift));
    p.setPen(QPen(QColor("#2B2B2B"), 3));
    p.setBrush(QColor("#90A4AE"));
    p.drawRoundedRect(QRectF(centre.x() - 60, centre.y() - 44, 120, 96), 14, 14);
    drawMascot(p, centre + QPointF(0, 4), 26, open * 0.6);
}

void drawFacepalm(QPainter &p, double t) {
    const QPointF centre(kWidth / 2.0, kHeight / 2.0);
    drawMascot(p, centre, 56, 0.7);
    // The hand swings up to the face and rests there for the second half.
    const double reach = std::min(1.0, t * 2);
    const QPointF hand = centre + QPointF(70 - reach * 52, 80 - reach * 100);
    p.setPen(QPen(QColor("#2B2B2B"), 3));
    p.setBrush(QColor("#E0A82E"));
    p.drawLine(centre + QPointF(48, 40), hand);
    p.drawEllipse(hand, 16, 20);
}

QColor backgroundFor(const std::string &id) {
    if (id == "shareBromOnARocket") return QColor("#B3E5FC");
    if (id == "shareLockScreen") return QColor("#C8E6C9");
    return QColor("#FFE0B2");
}

VideoClip drawClip(const hearthcore::SocialShareContent &content) {
    VideoClip clip;
    clip.name = shareVideoName(content);
    clip.framesPerSecond = kShareVideoFramesPerSecond;
    for (int i = 0; i < kShareVideoFrames; ++i) {
        const double t = static_cast<double>(i) / kShareVideoFrames;
        QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        frame.fill(backgroundFor(content.id));
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        if (content.id == "shareBromOnARocket") {
            drawRocket(p, t);
        } else if (content.id == "shareLockScreen") {
            drawLock(p, t);
        } else {
            drawFacepalm(p, t);
        }
        p.end();
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

}  // namespace

QString shareVideoName(const hearthcore::SocialShareContent &content) {
    return QStringLiteral("share/") + QString::fromStdString(content.id);
}

VideoClipPtr shareVideoClip(const hearthcore::SocialShareContent &content) {
    auto &catalogue = VideoCatalogue::shared();
    const QString name = shareVideoName(content);
    if (auto clip = catalogue.clip(name)) return clip;
    catalogue.add(drawClip(content));
    return catalogue.clip(name);
}

}  // namespace quenlock
