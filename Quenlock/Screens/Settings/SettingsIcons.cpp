#include "Quenlock/Screens/Settings/SettingsIcons.h"

#include <QPainter>

#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

namespace {

const char *iconPath(std::string_view name) {
    // 24-unit outlines, stroked.
    if (name == "iconSecurity")
        return R"(<path d="M12 2.5l8 3v6c0 5-3.4 8.6-8 10-4.6-1.4-8-5-8-10v-6z"/><rect x="8.5" y="10.5" width="7" )"
               R"(height="6" rx="1"/><path d="M10 10.5V9a2 2 0 0 1 4 0v1.5"/>)";
    if (name == "iconAccount") return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/>)";
    if (name == "iconGeneral")
        return R"(<path d="M4 7h10M18 7h2M4 17h4M12 17h8"/><circle cx="16" cy="7" r="2"/><circle cx="10" cy="17" )"
               R"(r="2"/>)";
    return nullptr;
}

}  // namespace

QImage settingsTabIcon(std::string_view name, int size, qreal devicePixelRatio, const QColor &color) {
    const char *path = iconPath(name);
    if (!path) return {};
    const QByteArray svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                                          R"(stroke="%1" stroke-width="1.8" stroke-linecap="round" )"
                                          R"(stroke-linejoin="round">%2</svg>)")
                               .arg(color.name(), QString::fromLatin1(path))
                               .toUtf8();
    return svgImage(svg, QSize(size, size), devicePixelRatio);
}

QImage highlightedTabIcon(const QImage &icon) {
    if (icon.isNull()) return {};
    QImage tinted = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(tinted.rect(), QColor::fromRgbF(0.25F, 0.25F, 0.25F, 0.5F));
    painter.end();
    tinted.setDevicePixelRatio(icon.devicePixelRatio());
    return tinted;
}

QImage changeSuccessImage(int size, qreal devicePixelRatio) {
    const QByteArray svg = QByteArrayLiteral(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><circle cx="32" cy="32" r="30" )"
        R"(fill="#2E9E6A"/><circle cx="32" cy="32" r="24" fill="none" stroke="#FFFFFF" stroke-opacity="0.35" )"
        R"(stroke-width="2"/><path d="M20 33l8 8 16-18" fill="none" stroke="#FFFFFF" stroke-width="5" )"
        R"(stroke-linecap="round" stroke-linejoin="round"/></svg>)");
    return svgImage(svg, QSize(size, size), devicePixelRatio);
}

}  // namespace quenlock
