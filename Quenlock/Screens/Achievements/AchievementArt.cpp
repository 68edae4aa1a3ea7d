#include "Quenlock/Screens/Achievements/AchievementArt.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quenlock {

using hearthcore::AchievementID;

namespace {

enum class Pictogram { key, browser, arrowIn, devices, card, note, phone, share };

struct BadgeLook {
    QColor colour;
    Pictogram pictogram;
};

// The entry of the catalogue whose image name is `name` (the earned form without "Complete").
std::optional<hearthcore::AchievementPtr> byImageName(const QString &name) {
    static const auto catalogue = hearthcore::Achievement::all();
    for (const auto &[id, achievement] : catalogue)
        if (QString::fromStdString(achievement->content().imageName) == name) return achievement;
    return std::nullopt;
}

BadgeLook lookOf(AchievementID id) {
    switch (id) {
        case AchievementID::strongMasterPassword:
            return {QColor("#E0A526"), Pictogram::key};
        case AchievementID::windowsBrowserExtensionAdded:
        case AchievementID::macosBrowserExtensionAdded:
        case AchievementID::iosSafariExtensionAdded:
            return {QColor("#3A8DDE"), Pictogram::browser};
        case AchievementID::androidAutofillEnabled:
        case AchievementID::iosAutofillEnabled:
            return {QColor("#8E5BD6"), Pictogram::phone};
        case AchievementID::windowsImportItems:
        case AchievementID::macosImportItems:
            return {QColor("#2BA58C"), Pictogram::arrowIn};
        case AchievementID::newDeviceAddedWindows:
        case AchievementID::newDeviceAddedMacOS:
        case AchievementID::newDeviceAddediOS:
        case AchievementID::newDeviceAddedAndroid:
            return {QColor("#D65B7A"), Pictogram::devices};
        case AchievementID::creditCardAdded:
            return {QColor("#4E9F3D"), Pictogram::card};
        case AchievementID::secureNoteAdded:
            return {QColor("#C9762B"), Pictogram::note};
        default:
            return {QColor("#50A9D8"), Pictogram::share};
    }
}

void drawPictogram(QPainter &p, Pictogram pictogram, const QRectF &box, const QColor &ink) {
    p.save();
    QPen pen(ink, box.width() * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    auto at = [&](qreal x, qreal y) { return QPointF(o.x() + x * w, o.y() + y * h); };
    switch (pictogram) {
        case Pictogram::key:
            p.drawEllipse(QRectF(at(0.12, 0.32), QSizeF(w * 0.34, h * 0.34)));
            p.drawLine(at(0.46, 0.49), at(0.9, 0.49));
            p.drawLine(at(0.78, 0.49), at(0.78, 0.66));
            p.drawLine(at(0.66, 0.49), at(0.66, 0.62));
            break;
        case Pictogram::browser:
            p.drawRoundedRect(QRectF(at(0.1, 0.18), QSizeF(w * 0.8, h * 0.64)), w * 0.08, w * 0.08);
            p.drawLine(at(0.1, 0.36), at(0.9, 0.36));
            p.drawPoint(at(0.2, 0.27));
            p.drawPoint(at(0.3, 0.27));
            break;
        case Pictogram::arrowIn:
            p.drawLine(at(0.5, 0.12), at(0.5, 0.62));
            p.drawLine(at(0.32, 0.45), at(0.5, 0.63));
            p.drawLine(at(0.68, 0.45), at(0.5, 0.63));
            p.drawLine(at(0.18, 0.7), at(0.18, 0.86));
            p.drawLine(at(0.18, 0.86), at(0.82, 0.86));
            p.drawLine(at(0.82, 0.86), at(0.82, 0.7));
            break;
        case Pictogram::devices:
            p.drawRoundedRect(QRectF(at(0.08, 0.2), QSizeF(w * 0.56, h * 0.42)), w * 0.04, w * 0.04);
            p.drawLine(at(0.2, 0.74), at(0.52, 0.74));
            p.drawRoundedRect(QRectF(at(0.66, 0.34), QSizeF(w * 0.26, h * 0.46)), w * 0.05, w * 0.05);
            break;
        case Pictogram::card:
            p.drawRoundedRect(QRectF(at(0.08, 0.24), QSizeF(w * 0.84, h * 0.54)), w * 0.07, w * 0.07);
            p.drawLine(at(0.08, 0.4), at(0.92, 0.4));
            p.drawLine(at(0.2, 0.62), at(0.44, 0.62));
            break;
        case Pictogram::note:
            p.drawRoundedRect(QRectF(at(0.2, 0.1), QSizeF(w * 0.6, h * 0.8)), w * 0.06, w * 0.06);
            for (qreal y : {0.32, 0.48, 0.64}) p.drawLine(at(0.32, y), at(0.68, y));
            break;
        case Pictogram::phone:
            p.drawRoundedRect(QRectF(at(0.3, 0.1), QSizeF(w * 0.4, h * 0.8)), w * 0.08, w * 0.08);
            p.drawLine(at(0.44, 0.8), at(0.56, 0.8));
            break;
        case Pictogram::share:
            p.drawEllipse(QRectF(at(0.14, 0.4), QSizeF(w * 0.2, h * 0.2)));
            p.drawEllipse(QRectF(at(0.66, 0.14), QSizeF(w * 0.2, h * 0.2)));
            p.drawEllipse(QRectF(at(0.66, 0.66), QSizeF(w * 0.2, h * 0.2)));
            p.drawLine(at(0.32, 0.46), at(0.67, 0.29));
            p.drawLine(at(0.32, 0.54), at(0.67, 0.71));
            break;
    }
    p.restore();
}

void drawPadlock(QPainter &p, const QRectF &box, const QColor &ink) {
    p.save();
    p.setPen(QPen(ink, box.width() * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF shackle(box.x() + box.width() * 0.25, box.y(), box.width() * 0.5, box.height() * 0.6);
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), box.y() + box.height() * 0.45));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), box.y() + box.height() * 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(box.x(), box.y() + box.height() * 0.42, box.width(), box.height() * 0.58),
                      box.width() * 0.12, box.width() * 0.12);
    p.restore();
}

QImage canvas(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The badge of one achievement, `glow` (0…1) adding the rays of the celebration.
void drawBadge(QPainter &p, const QRectF &box, const BadgeLook &look, bool earned, qreal glow = 0) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    const qreal radius = box.width() / 2;
    if (glow > 0) {
        p.save();
        QColor ray = look.colour;
        ray.setAlphaF(0.35 * glow);
        p.setPen(QPen(ray, radius * 0.08, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 12; ++i) {
            const qreal angle = i * M_PI / 6 + glow * 0.6;
            const QPointF direction(std::cos(angle), std::sin(angle));
            p.drawLine(centre + direction * radius * 0.95, centre + direction * radius * (1.0 + 0.5 * glow));
        }
        p.restore();
    }
    const QColor fill = earned ? look.colour : QColor("#B8BCC2");
    QRadialGradient gradient(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.4);
    gradient.setColorAt(0, fill.lighter(135));
    gradient.setColorAt(1, fill.darker(110));
    p.setPen(QPen(fill.darker(135), radius * 0.06));
    p.setBrush(gradient);
    p.drawEllipse(centre, radius * 0.9, radius * 0.9);
    const QRectF inner(centre.x() - radius * 0.5, centre.y() - radius * 0.5, radius, radius);
    drawPictogram(p, look.pictogram, inner, earned ? QColor("#FFFFFF") : QColor("#F2F3F5"));
    if (!earned) {
        const QRectF lock(centre.x() + radius * 0.32, centre.y() + radius * 0.3, radius * 0.4, radius * 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#FFFFFF"));
        p.drawEllipse(lock.center(), radius * 0.34, radius * 0.34);
        drawPadlock(p, lock.adjusted(radius * 0.06, radius * 0.04, -radius * 0.06, -radius * 0.06), QColor("#5F6368"));
    }
}

}  // namespace

QImage achievementIcon(const QString &imageName, int side, qreal devicePixelRatio) {
    QString base = imageName;
    const bool earned = base.endsWith(QStringLiteral("Complete"));
    if (earned) base.chop(8);
    const auto achievement = byImageName(base);
    const BadgeLook look = lookOf(achievement ? (*achievement)->achievementID() : AchievementID::other);
    QImage image = canvas(QSize(side, side), devicePixelRatio);
    QPainter p(&image);
    drawBadge(p, QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84), look, earned && achievement);
    return image;
}

QImage achievementHeaderArt(QSize size, bool dark, qreal devicePixelRatio) {
    QImage image = canvas(size, devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, dark ? QColor("#1F3447") : QColor("#DDEFFC"));
    sky.setColorAt(1, dark ? QColor("#2A2340") : QColor("#F3E9FB"));
    p.fillRect(QRect(QPoint(), size), sky);
    // A row of badges, growing towards the middle, on a soft hill.
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor("#26313B") : QColor("#FFFFFF"));
    QPainterPath hill;
    hill.moveTo(0, size.height());
    hill.cubicTo(size.width() * 0.3, size.height() * 0.55, size.width() * 0.7, size.height() * 0.55, size.width(),
                 size.height());
    p.drawPath(hill);
    const AchievementID ids[] = {AchievementID::secureNoteAdded, AchievementID::macosImportItems,
                                 AchievementID::strongMasterPassword, AchievementID::creditCardAdded,
                                 AchievementID::newDeviceAddedMacOS};
    const qreal sizes[] = {0.22, 0.3, 0.4, 0.3, 0.22};
    for (int i = 0; i < 5; ++i) {
        const qreal side = size.height() * sizes[i];
        const qreal x = size.width() * (0.18 + i * 0.16) - side / 2;
        const qreal y = size.height() * 0.52 - side / 2;
        drawBadge(p, QRectF(x, y, side, side), lookOf(ids[i]), i != 1 && i != 4, i == 2 ? 0.8 : 0);
    }
    return image;
}

QImage achievementCheckmark(int side, qreal devicePixelRatio) {
    QImage image = canvas(QSize(side, side), devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#3E9C35"));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setPen(QPen(Qt::white, side * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF(
        {QPointF(side * 0.28, side * 0.52), QPointF(side * 0.44, side * 0.68), QPointF(side * 0.72, side * 0.36)}));
    return image;
}

QImage achievementPlayback(int side, qreal devicePixelRatio) {
    QImage image = canvas(QSize(side, side), devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1C7ED6"));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF(
        {QPointF(side * 0.4, side * 0.3), QPointF(side * 0.72, side * 0.5), QPointF(side * 0.4, side * 0.7)}));
    return image;
}

QImage achievementNewLabel(qreal devicePixelRatio) {
    const QSize size(40, 18);
    QImage image = canvas(size, devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#C62828"));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 9, 9);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, QStringLiteral("NEW"));
    return image;
}

void registerAchievementVideos() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    constexpr int kSide = 240;
    for (const auto &[id, achievement] : hearthcore::Achievement::all()) {
        if (achievement->content().videoName.empty()) continue;
        hearthcore::screens::VideoClip clip;
        clip.name = QString::fromStdString(achievement->content().videoName);
        clip.framesPerSecond = kAchievementClipFramesPerSecond;
        for (int frame = 0; frame < kAchievementClipFrames; ++frame) {
            const qreal t = static_cast<qreal>(frame) / (kAchievementClipFrames - 1);
            QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            // The badge grows in with a little overshoot, then glows.
            const qreal grow = t < 0.3 ? t / 0.3 * 1.1 : (t < 0.4 ? 1.1 - (t - 0.3) : 1.0);
            const qreal side = kSide * 0.62 * grow;
            drawBadge(p, QRectF((kSide - side) / 2, (kSide - side) / 2, side, side), lookOf(id), true,
                      t < 0.3 ? 0 : std::sin((t - 0.3) / 0.7 * M_PI));
            p.end();
            clip.frames.push_back(std::move(image));
        }
        // The badge reads on both window colours: the dark twin is the same clip.
        hearthcore::screens::VideoClip dark = clip;
        dark.name += QStringLiteral("_dark");
        hearthcore::screens::VideoCatalogue::shared().add(std::move(clip));
        hearthcore::screens::VideoCatalogue::shared().add(std::move(dark));
    }
}

}  // namespace quenlock
