// The look the account flows share: the one error line of a form, in a red that reads on the window in the light
// and the dark appearance and follows the appearance as it changes, and pictures drawn from the SVG text kept in
// the code, at the device's pixel ratio.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace quenlock {

// The error text's colour in the appearance (at least 4.5:1 against the window's background).
QColor errorLineColor(bool dark);
// Wraps the label's words and keeps its text in the error colour of the current appearance from now on.
void styleErrorLine(QLabel &label);

// Paints the flow's screen in the window colours of the current appearance (its background, its texts and its
// fields' texts, which its children take from it) from now on.
void followAppearance(QWidget &root);

// A flow screen's frame: `root` filled by a content view that holds a column `width` wide, centred. The column's
// layout stacks what is added to it from the middle, 16 points clear of the top and the bottom, without spacing.
struct CentredColumn {
    hearthcore::desktop::QLView *content;
    QWidget *column;
    QVBoxLayout *layout;
};
CentredColumn centredColumn(hearthcore::desktop::QLView &root, int width);
// A flow screen's root view named `name`, `size` large and following the appearance, with its centred column.
std::unique_ptr<hearthcore::desktop::QLView> flowScreenRoot(const char *name, QSize size, int columnWidth,
                                                            CentredColumn &frame);

// What a flow's column holds, each added to `layout` at once: the screen's heading ("title", bold, `scale` times
// the font's size, centred and wrapped, 8 points above what follows), a centred wrapped paragraph named `name`,
// and a button named `name` that Return presses when it has the focus.
QLabel *flowHeading(const QString &text, QWidget *parent, QVBoxLayout *layout, qreal scale = 1.6);
QLabel *flowParagraph(const QString &text, const char *name, QWidget *parent, QVBoxLayout *layout);
hearthcore::desktop::QLButton *flowButton(hearthcore::desktop::QLButtonStyle style, const QString &title,
                                          const char *name, QWidget *parent, QLayout *layout);

// The picture the SVG text draws, `size` points large at the pixel ratio; a null image when the text is no SVG.
QImage svgImage(const QByteArray &svg, QSize size, qreal devicePixelRatio);

}  // namespace quenlock
