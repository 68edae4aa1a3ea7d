// The sidebar's icons: SVG drawings of our own in the shell's resources (":/quenlock/sidebar/<name>.svg"), one
// per row and one for its selected form, each drawn in the ink of the appearance into the kit's image catalogue
// under its name (light) and its name with "_dark" (dark). A drawing names its ink #000000.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

namespace quenlock {

// Every icon of the sidebar, drawn once per process.
void registerSidebarIcons();
// The catalogue's name of an icon in the current appearance; none for none.
std::optional<QString> sidebarIconName(const std::optional<QString> &name);
// The ink an icon is drawn in: the selected form's, or the plain one's, in either appearance.
QColor sidebarIconInk(bool active, bool dark);
// An icon drawn from its SVG in an ink at `side` pixels; none when the resource is missing or unreadable.
std::optional<QImage> drawSidebarIcon(const QString &name, const QColor &ink, int side);

}  // namespace quenlock
