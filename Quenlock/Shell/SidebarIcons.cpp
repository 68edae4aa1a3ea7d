#include "Quenlock/Shell/SidebarIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <mutex>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace quenlock {

namespace {

constexpr int kDrawnSide = 40;  // twice the icon's size, sharp at scale 2
const QString kDarkSuffix = QStringLiteral("_dark");

// Each drawing, and whether it is a selected form (drawn in the selected ink).
struct Icon {
    const char *name;
    bool active;
};
constexpr Icon kIcons[] = {
    {"thick-all-icon", false},
    {"thick-all-icon-active", true},
    {"thick-login-icon", false},
    {"thick-login-icon-active", true},
    {"secure-notes-thick", false},
    {"secure-notes-thick-active", true},
    {"credit-cards-thick", false},
    {"credit-cards-active", true},
    {"trash", false},
    {"trash-active", true},
    {"iconAchievements", false},
    {"iconAchievementsActive", true},
    {"newDeviceKey", false},
    {"shareYourBrom", false},
};

}  // namespace

QColor sidebarIconInk(bool active, bool dark) {
    if (active) return QColor(Qt::white);
    return dark ? QColor("#AEB4BD") : QColor("#C9CFD8");
}

std::optional<QImage> drawSidebarIcon(const QString &name, const QColor &ink, int side) {
    QFile file(QStringLiteral(":/quenlock/sidebar/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray svg = file.readAll();
    svg.replace("#000000", ink.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return std::nullopt;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

void registerSidebarIcons() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto &catalogue = hearthcore::desktop::ImageCatalogue::shared();
        for (const Icon &icon : kIcons) {
            const QString name = QString::fromLatin1(icon.name);
            for (const bool dark : {false, true}) {
                const auto image = drawSidebarIcon(name, sidebarIconInk(icon.active, dark), kDrawnSide);
                if (!image) {
                    QL_LOG_ERROR("the sidebar icon {} is missing", icon.name);
                    continue;
                }
                catalogue.add(dark ? name + kDarkSuffix : name, *image);
            }
        }
    });
}

std::optional<QString> sidebarIconName(const std::optional<QString> &name) {
    if (!name) return std::nullopt;
    return hearthcore::desktop::isDarkMode() ? *name + kDarkSuffix : *name;
}

}  // namespace quenlock
