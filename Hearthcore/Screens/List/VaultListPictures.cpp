#include "Hearthcore/Screens/List/VaultListPictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Screens/Common/VideoView.h"

namespace hearthcore::screens {

namespace {

QImage canvas(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A rounded tile with a small glyph: a key, a card or a page.
QImage placeholder(char glyph) {
    QImage image = canvas(32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#E6ECF2"));
    painter.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    painter.setPen(QPen(QColor("#6B7785"), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
        case 'k':
            painter.drawEllipse(QRectF(7, 11, 9, 9));
            painter.drawLine(QPointF(16, 15.5), QPointF(25, 15.5));
            painter.drawLine(QPointF(22, 15.5), QPointF(22, 19.5));
            break;
        case 'c':
            painter.drawRoundedRect(QRectF(6, 9, 20, 14), 2, 2);
            painter.drawLine(QPointF(6, 13.5), QPointF(26, 13.5));
            break;
        default:
            painter.drawRect(QRectF(9, 6, 14, 20));
            for (double y : {11.0, 15.0, 19.0}) painter.drawLine(QPointF(12, y), QPointF(20, y));
            break;
    }
    return image;
}

// The mascot: a round vault door with its wheel, tinted for its list.
QImage mascot(const QColor &tint, int side) {
    QImage image = canvas(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF door(side * 0.1, side * 0.1, side * 0.8, side * 0.8);
    painter.setPen(QPen(tint.darker(130), side * 0.04));
    painter.setBrush(tint.lighter(150));
    painter.drawEllipse(door);
    painter.setBrush(tint);
    painter.drawEllipse(door.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22));
    painter.setPen(QPen(Qt::white, side * 0.05, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = door.center();
    painter.drawLine(centre - QPointF(side * 0.12, 0), centre + QPointF(side * 0.12, 0));
    painter.drawLine(centre - QPointF(0, side * 0.12), centre + QPointF(0, side * 0.12));
    return image;
}

// One frame of the "no results" video: the door leans and turns its glass from side to side, looking.
QImage noResultsFrame(int frame, bool dark) {
    const int side = kNoResultsVideoSize;
    QImage image = canvas(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // It starts looking to one side, then sweeps to the other and back.
    const double phase = std::cos(2 * std::numbers::pi * frame / kNoResultsVideoFrames);
    const QColor tint = dark ? QColor("#3E8FD6") : QColor("#50BBFF");
    const QColor rim = dark ? QColor("#9FCBF2") : tint.darker(130);
    const QColor ink = dark ? QColor("#E8E8E8") : QColor("#2B2B2B");
    // The shadow, then the door, leaning the way it looks.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, dark ? 90 : 40));
    painter.drawEllipse(QRectF(30, 104, 60, 8));
    painter.translate(60, 60);
    painter.rotate(6 * phase);
    painter.translate(-60, -60);
    const QRectF door(18, 16, 84, 84);
    painter.setPen(QPen(rim, 4));
    painter.setBrush(tint.lighter(dark ? 115 : 150));
    painter.drawEllipse(door);
    // The eyes follow the glass.
    const double look = 7 * phase;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(40 + look, 42, 14, 16));
    painter.drawEllipse(QRectF(64 + look, 42, 14, 16));
    painter.setBrush(QColor("#2B2B2B"));
    painter.drawEllipse(QRectF(45 + 1.4 * look, 48, 6, 7));
    painter.drawEllipse(QRectF(69 + 1.4 * look, 48, 6, 7));
    QPainterPath mouth;
    mouth.moveTo(53 + look, 74);
    mouth.quadTo(59 + look, 78, 65 + look, 74);
    painter.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mouth);
    // The magnifying glass, held out to the side it looks at.
    const QPointF lens(60 + 34 * phase, 84);
    painter.setPen(QPen(dark ? QColor("#C9C9C9") : QColor("#6B7785"), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(lens + QPointF(7, 7), lens + QPointF(16, 16));
    painter.setBrush(QColor(255, 255, 255, dark ? 60 : 140));
    painter.drawEllipse(lens, 10, 10);
    return image;
}

void addUnlessPresent(const QString &name, const QImage &image) {
    if (!desktop::namedImage(name)) desktop::ImageCatalogue::shared().add(name, image);
}

}  // namespace

void registerVaultListPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        addUnlessPresent("keyIconPlaceholder", placeholder('k'));
        addUnlessPresent("cardIconPlaceholder", placeholder('c'));
        addUnlessPresent("noteIconPlaceholder", placeholder('n'));
        const std::pair<const char *, const char *> tints[] = {{"allItemsBrom", "#50BBFF"},
                                                               {"trashBrom", "#9AA5B1"},
                                                               {"loginsBrom", "#50BBFF"},
                                                               {"creditCardsBrom", "#F5A623"},
                                                               {"secureNotesBrom", "#7ED321"}};
        for (const auto &[name, tint] : tints) {
            addUnlessPresent(name, mascot(QColor(tint), 128));
            addUnlessPresent(QString(name) + "_ext", mascot(QColor(tint), 96));
        }
    });
}

void registerNoResultsVideo() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (bool dark : {false, true}) {
            VideoClip clip;
            clip.name = QString::fromLatin1(kNoResultsVideoName) + (dark ? QStringLiteral("_dark") : QString());
            clip.framesPerSecond = 12;
            for (int frame = 0; frame < kNoResultsVideoFrames; ++frame)
                clip.frames.push_back(noResultsFrame(frame, dark));
            VideoCatalogue::shared().add(std::move(clip));
        }
    });
}

}  // namespace hearthcore::screens
