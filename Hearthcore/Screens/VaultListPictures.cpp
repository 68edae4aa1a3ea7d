#include "Screens/VaultListPictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

#include "Desktop/FrameAnimation.h"
#include "Desktop/Menu.h"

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

}  // namespace hearthcore::screens
