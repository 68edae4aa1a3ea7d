#include "Hearthcore/Desktop/Views/ViewAdditions.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/Layer.h"

namespace hearthcore::desktop {

Layer *layerOf(QWidget &view) {
    if (auto *layered = qobject_cast<QLView *>(&view)) return &layered->layer();
    if (auto *button = qobject_cast<QLButton *>(&view)) return &button->layer();
    return nullptr;
}

const Layer *layerOf(const QWidget &view) {
    return layerOf(const_cast<QWidget &>(view));
}

BorderStylable::~BorderStylable() = default;

void BorderStylable::updateBorderStyle() {
    if (Layer *layer = stylableLayer()) layer->cornerRadius = cornerRadius();
    if (Layer *layer = stylableLayer()) layer->borderWidth = borderWidth();
    if (Layer *layer = stylableLayer()) layer->borderColor = borderColor();
}

BackgroundStylable::~BackgroundStylable() = default;

void BackgroundStylable::updateBackgroundStyle() {
    if (!wantsUpdateLayer()) {
        std::fputs("Warning: BackgroundColor needs wantsUpdateLayer == true\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (Layer *layer = stylableLayer()) layer->backgroundColor = backgroundColor();
}

namespace {
void redisplay(QWidget &view, Layer &layer) {
    layer.setNeedsDisplay();
    view.update();
}
}  // namespace

double cornerRadius(const QWidget &view) {
    const Layer *layer = layerOf(view);
    return layer ? layer->cornerRadius : 0;
}

void setCornerRadius(QWidget &view, double radius) {
    if (Layer *layer = layerOf(view)) {
        layer->cornerRadius = radius;
        redisplay(view, *layer);
    }
}

double borderWidth(const QWidget &view) {
    const Layer *layer = layerOf(view);
    return layer ? layer->borderWidth : 0;
}

void setBorderWidth(QWidget &view, double width) {
    if (Layer *layer = layerOf(view)) {
        layer->borderWidth = width;
        redisplay(view, *layer);
    }
}

std::optional<QColor> borderColor(const QWidget &view) {
    const Layer *layer = layerOf(view);
    if (!layer || !layer->borderColor.isValid()) return std::nullopt;
    return layer->borderColor;
}

void setBorderColor(QWidget &view, std::optional<QColor> colour) {
    if (Layer *layer = layerOf(view)) {
        layer->borderColor = colour.value_or(QColor());
        redisplay(view, *layer);
    }
}

QLFlippedView::QLFlippedView(QWidget *parent) : QLView(parent) {}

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

// Marks a control disabled here, so that only those are enabled again: one its screen disabled stays so.
constexpr const char *kDisabledForInteraction = "ql_disabledForInteraction";

void switchControl(QWidget &view, bool disable) {
    if (disable) {
        if (view.testAttribute(Qt::WA_ForceDisabled)) return;
        view.setProperty(kDisabledForInteraction, true);
        view.setEnabled(false);
    } else if (view.property(kDisabledForInteraction).toBool()) {
        view.setProperty(kDisabledForInteraction, QVariant());
        view.setEnabled(true);
    }
}
}  // namespace

void disableInteraction(QWidget &view, bool disable, const std::function<bool(QWidget &)> &filter) {
    if (qobject_cast<QAbstractScrollArea *>(&view)) return;
    if (qobject_cast<QAbstractButton *>(&view)) {
        switchControl(view, disable);
        return;
    }
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        disableInteraction(*child, disable, filter);
    }
    if (filter && !filter(view)) return;
    if (isControl(view)) switchControl(view, disable);
}

bool isFocused(const QWidget &view) {
    return view.window()->isActiveWindow() && view.hasFocus();
}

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

namespace {
// What keeps a button's one target and action: a child object, the context of the click's connection.
const char *const kTargetHolder = "hearthcore.desktop.target";
}  // namespace

void removeTarget(QAbstractButton &button) {
    delete button.findChild<QObject *>(QLatin1String(kTargetHolder), Qt::FindDirectChildrenOnly);
}

void addTarget(QAbstractButton &button, QObject *target, std::function<void()> action) {
    removeTarget(button);
    if (!action) return;
    auto *holder = new QObject(&button);
    holder->setObjectName(QLatin1String(kTargetHolder));
    const bool hasTarget = target != nullptr;
    const QPointer<QObject> weakTarget(target);
    QObject::connect(&button, &QAbstractButton::clicked, holder, [hasTarget, weakTarget, action] {
        if (hasTarget && !weakTarget) return;
        action();
    });
}

QPushButton *buttonWithOnlyImage(const QString &imageName, const QString &accessibleName, ImageCatalogue *bundle,
                                 QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setText(QString());
    button->setAccessibleName(accessibleName);
    const std::optional<QImage> image = bundle ? bundle->image(imageName) : namedImage(imageName);
    if (image) {
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
        button->setIconSize(image->size());
    }
    return button;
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
