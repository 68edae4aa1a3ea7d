// The settings window's pictures, drawn from SVG text kept here: the tab icons ("iconSecurity", "iconAccount",
// "iconGeneral") and the picture of the change's success page, in the settings' label colour of the appearance.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <string_view>

namespace quenlock {

// The tab icon of that name in `color`, `size` points large; a null image for a name that has none.
QImage settingsTabIcon(std::string_view name, int size, qreal devicePixelRatio, const QColor &color);
// The same icon with the selected tab's tint drawn over it (white at 0.25, half opaque, on the icon's own shape).
QImage highlightedTabIcon(const QImage &icon);
// The success page's picture: a round badge with a tick.
QImage changeSuccessImage(int size, qreal devicePixelRatio);

}  // namespace quenlock
