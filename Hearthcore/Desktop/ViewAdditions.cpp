#include "Desktop/ViewAdditions.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include "Desktop/Palette.h"

namespace hearthcore::desktop {

void removeSubviews(QWidget &view) {
    const auto children = view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) delete child;
}

std::optional<QImage> snapshot(QWidget &view) {
    if (view.size().isEmpty()) return std::nullopt;
    return view.grab().toImage();
}

namespace {
bool isControl(const QWidget &view) {
    return qobject_cast<const QLineEdit *>(&view) || qobject_cast<const QAbstractSlider *>(&view) ||
           qobject_cast<const QAbstractSpinBox *>(&view) || qobject_cast<const QComboBox *>(&view);
}
}  // namespace

void disableInteraction(QWidget &view, bool disable, const std::function<bool(QWidget &)> &filter) {
    if (qobject_cast<QAbstractScrollArea *>(&view)) return;
    if (qobject_cast<QAbstractButton *>(&view)) {
        view.setEnabled(!disable);
        return;
    }
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        disableInteraction(*child, disable, filter);
    }
    if (filter && !filter(view)) return;
    if (isControl(view)) view.setEnabled(!disable);
}

bool isFocused(const QWidget &view) { return view.window()->isActiveWindow() && view.hasFocus(); }

void setFocused(QWidget &view) {
    if (view.isVisible()) view.setFocus(Qt::OtherFocusReason);
}

void makeDivider(QFrame &line) {
    line.setFrameShape(QFrame::HLine);
    line.setFrameShadow(QFrame::Plain);
    line.setFixedHeight(1);
    QPalette palette = line.palette();
    palette.setColor(QPalette::WindowText, palette::qlDefaultControlBorderColor());
    line.setPalette(palette);
}

QImage withTint(const QImage &image, const QColor &colour) {
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), colour);
    return copy;
}

QImage imageWithColor(const QColor &colour, int height) {
    QImage image(10, std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

void addQuadCurveToPoint(QPainterPath &path, QPointF end, QPointF control) {
    const QPointF current = path.currentPosition();
    path.cubicTo(current + 2.0 / 3.0 * (control - current), end + 2.0 / 3.0 * (control - end), end);
}

}  // namespace hearthcore::desktop
