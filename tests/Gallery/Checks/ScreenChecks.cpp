#include "tests/Gallery/Checks/ScreenChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAccessible>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::gallery {

using desktop::Layer;
using desktop::LayerProperties;
using desktop::QLButton;
using desktop::QLView;

const char *name(FindingKind kind) {
    switch (kind) {
        case FindingKind::cutText:
            return "cut text";
        case FindingKind::zeroSize:
            return "zero size";
        case FindingKind::lowContrast:
            return "low contrast";
        case FindingKind::unfocusable:
            return "no keyboard focus";
        case FindingKind::unnamed:
            return "no accessible name";
        case FindingKind::qtWarning:
            return "Qt warning";
    }
    return "finding";
}

QString describe(const Finding &finding) {
    QString line = QString::fromLatin1(name(finding.kind)) + QStringLiteral(": ");
    if (!finding.widget.isEmpty()) line += finding.widget + QStringLiteral(": ");
    return line + finding.detail;
}

namespace {

// ---- colours

// `top` drawn over the opaque `below` at its own alpha times `alpha`.
QColor over(const QColor &below, const QColor &top, double alpha = 1.0) {
    if (!top.isValid()) return below;
    const QColor b = below.toRgb(), t = top.toRgb();
    const double a = std::clamp(t.alphaF() * alpha, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(t.redF() * a + b.redF() * (1 - a)),
                            static_cast<float>(t.greenF() * a + b.greenF() * (1 - a)),
                            static_cast<float>(t.blueF() * a + b.blueF() * (1 - a)));
}

QString hex(const QColor &colour) {
    return colour.name(QColor::HexRgb).toUpper();
}

// ---- layers: the colour a layer tree paints at one point of its view

QTransform placement(const LayerProperties &p) {
    QTransform t;
    t.translate(p.position.x(), p.position.y());
    t.translate(p.transform.translationX, p.transform.translationY);
    t.rotate(p.transform.rotation * 57.29577951308232);
    t.scale(p.transform.scaleX, p.transform.scaleY);
    t.translate(-p.anchorPoint.x() * p.bounds.width() - p.bounds.x(),
                -p.anchorPoint.y() * p.bounds.height() - p.bounds.y());
    return t;
}

// `point` is in the superlayer's space (y-up); `toSuper` maps this layer's space into it.
QColor layerColourAt(const Layer &layer, const QTransform &superToView, QPointF viewPoint, QColor below,
                     double parentOpacity) {
    const LayerProperties p = layer.presentation();
    const double opacity = parentOpacity * std::clamp(p.opacity, 0.0, 1.0);
    if (p.hidden || opacity <= 0.0) return below;
    const QTransform toView = placement(p) * superToView;
    bool invertible = false;
    const QPointF local = toView.inverted(&invertible).map(viewPoint);
    if (!invertible) return below;
    const bool inside = p.bounds.contains(local);
    if (p.masksToBounds && !inside) return below;
    if (inside && p.backgroundColor.isValid()) below = over(below, p.backgroundColor, opacity);
    if (!p.path.isEmpty() && p.fillColor.isValid() && p.path.contains(local)) below = over(below, p.fillColor, opacity);
    for (const auto &sublayer : layer.sublayers()) below = layerColourAt(*sublayer, toView, viewPoint, below, opacity);
    return below;
}

const Layer *layerOf(const QWidget &widget) {
    if (const auto *view = qobject_cast<const QLView *>(&widget)) return &view->layer();
    if (const auto *button = qobject_cast<const QLButton *>(&widget)) return &button->layer();
    return nullptr;
}

// ---- where a widget is seen

// The chain from the root down to the widget.
std::vector<const QWidget *> chainOf(const QWidget &root, const QWidget &widget) {
    std::vector<const QWidget *> chain;
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        chain.push_back(w);
        if (w == &root) break;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool isScrollViewport(const QWidget &widget) {
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

// The part of the widget its ancestors leave visible, in its own coordinates. Content scrolled inside a scroll
// area is clipped only by what lies inside the area (scrolling shows the rest).
QRect visibleRect(const QWidget &root, const QWidget &widget) {
    QRect rect = widget.rect();
    QPoint offset(0, 0);  // widget origin in the current ancestor's coordinates
    for (const QWidget *w = &widget; w && w != &root; w = w->parentWidget()) {
        offset += w->pos();
        const QWidget *parent = w->parentWidget();
        if (!parent) break;
        if (isScrollViewport(*parent)) break;
        rect &= parent->rect().translated(-offset);
    }
    return rect;
}

double effectiveAlpha(const QWidget &root, const QWidget &widget) {
    double alpha = 1.0;
    for (const QWidget *w : chainOf(root, widget)) alpha *= desktop::presentedAlpha(*w);
    return alpha;
}

QPalette::ColorGroup groupOf(const QWidget &widget) {
    if (!widget.isEnabled()) return QPalette::Disabled;
    return widget.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

// The opaque colour behind the widget's text at `point` (widget coordinates): the root window's colour, then
// every filled widget and painted layer from the root down to the widget itself.
// `colour` with what the widget itself paints at `inRoot` (its filled background, its layer, a field's base).
QColor paintedBy(const QWidget &root, const QWidget &w, QPoint inRoot, QColor colour) {
    const QPalette::ColorGroup group = groupOf(w);
    if (&w != &root && (w.autoFillBackground() || w.testAttribute(Qt::WA_StyledBackground)))
        colour = over(colour, w.palette().color(group, w.backgroundRole()));
    if (const Layer *layer = layerOf(w)) {
        const QPoint local = w.mapFrom(&root, inRoot);
        const QTransform flip(1.0, 0.0, 0.0, -1.0, 0.0, w.height());
        colour = layerColourAt(*layer, flip, QPointF(local) + QPointF(0.5, 0.5), colour, 1.0);
    }
    if (qobject_cast<const QLineEdit *>(&w) || qobject_cast<const QAbstractScrollArea *>(&w)) {
        // Fields and text views paint their base under the text.
        colour = over(colour, w.palette().color(group, QPalette::Base));
    }
    return colour;
}

// `colour` with the widget and every shown descendant of it under `inRoot` painted over it, in drawing order.
QColor paintedWithChildren(const QWidget &root, const QWidget &w, QPoint inRoot, QColor colour) {
    colour = paintedBy(root, w, inRoot, colour);
    for (const QObject *object : w.children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(&root)) continue;
        if (!child->rect().contains(child->mapFrom(&root, inRoot))) continue;
        colour = paintedWithChildren(root, *child, inRoot, colour);
    }
    return colour;
}

QColor backgroundAt(const QWidget &root, const QWidget &widget, QPoint point) {
    const QPoint inRoot = widget.mapTo(&root, point);
    QColor colour = root.palette().color(QPalette::Active, QPalette::Window);
    colour.setAlpha(255);
    const std::vector<const QWidget *> chain = chainOf(root, widget);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const QWidget &w = *chain[i];
        colour = paintedBy(root, w, inRoot, colour);
        if (i + 1 == chain.size()) break;
        // The siblings drawn before the next widget of the chain lie beneath it (a bar under its title, a tint
        // under a backdrop's label).
        for (const QObject *object : w.children()) {
            if (object == chain[i + 1]) break;
            const auto *sibling = qobject_cast<const QWidget *>(object);
            if (!sibling || sibling->isWindow() || !sibling->isVisibleTo(&root)) continue;
            if (!sibling->rect().contains(sibling->mapFrom(&root, inRoot))) continue;
            colour = paintedWithChildren(root, *sibling, inRoot, colour);
        }
    }
    return colour;
}

// ---- text

struct ShownText {
    QString text;
    QColor colour;
};

std::optional<ShownText> shownText(const QWidget &widget) {
    const QPalette::ColorGroup group = groupOf(widget);
    const QPalette &palette = widget.palette();
    if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->text().isEmpty()) return std::nullopt;
        return ShownText{label->text(), palette.color(group, label->foregroundRole())};
    }
    if (const auto *button = qobject_cast<const QLButton *>(&widget)) {
        if (button->title().isEmpty() || button->imagePosition() == desktop::ImagePosition::imageOnly)
            return std::nullopt;
        return ShownText{button->title(), button->styledTitleColor()};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget)) {
        if (button->text().isEmpty()) return std::nullopt;
        return ShownText{button->text(), palette.color(group, QPalette::ButtonText)};
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(&widget)) {
        if (!field->text().isEmpty()) return ShownText{field->displayText(), palette.color(group, QPalette::Text)};
        if (!field->placeholderText().isEmpty())
            return ShownText{field->placeholderText(), palette.color(group, QPalette::PlaceholderText)};
        return std::nullopt;
    }
    if (const auto *edit = qobject_cast<const QTextEdit *>(&widget)) {
        if (edit->document()->isEmpty()) return std::nullopt;
        return ShownText{edit->toPlainText(), palette.color(group, QPalette::Text)};
    }
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(&widget)) {
        if (edit->document()->isEmpty()) return std::nullopt;
        return ShownText{edit->toPlainText(), palette.color(group, QPalette::Text)};
    }
    return std::nullopt;
}

bool isLargeText(const QFont &font) {
    const QFontInfo info(font);
    const double points = info.pixelSize() * 72.0 / 96.0;
    return points >= 18.0 || (points >= 14.0 && info.weight() >= QFont::Bold);
}

// The smallest size the widget's text needs, where it can be measured; for a wrapped label the height its width
// needs.
std::optional<QSize> neededSize(const QWidget &widget, QSize visible) {
    const QFontMetrics metrics(widget.font());
    if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->text().isEmpty()) return std::nullopt;
        if (label->wordWrap()) {
            return QSize(label->minimumSizeHint().width(), label->heightForWidth(visible.width()));
        }
        return label->sizeHint();
    }
    const auto *button = qobject_cast<const QAbstractButton *>(&widget);
    if (button && !button->text().isEmpty()) {
        int width = metrics.horizontalAdvance(button->text());
        if (const auto *kit = qobject_cast<const QLButton *>(button)) {
            if (kit->imagePosition() == desktop::ImagePosition::imageOnly) return std::nullopt;
            if (kit->imagePosition() != desktop::ImagePosition::noImage && !kit->icon().isNull())
                width += kit->iconSize().width() + 6;
        } else if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
            width += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
        } else if (!button->icon().isNull()) {
            width += button->iconSize().width() + 4;
        }
        return QSize(width, metrics.height());
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(&widget)) {
        if (field->text().isEmpty() && field->placeholderText().isEmpty()) return std::nullopt;
        const QMargins margins = field->textMargins();
        return QSize(0, metrics.height() + margins.top() + margins.bottom());
    }
    return std::nullopt;
}

// A text view whose text does not fit and that shows no scroll bar for the rest.
std::optional<QString> unscrollableOverflow(const QAbstractScrollArea &area) {
    const QTextDocument *document = nullptr;
    if (const auto *edit = qobject_cast<const QTextEdit *>(&area)) document = edit->document();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(&area)) document = edit->document();
    if (!document || document->isEmpty()) return std::nullopt;
    const QSize viewport = area.viewport()->size();
    const auto *vertical = area.verticalScrollBar();
    // Without a scroll bar shown nothing tells that more text follows.
    const bool canScroll = vertical && vertical->isVisibleTo(&area);
    const double height = qobject_cast<const QTextEdit *>(&area)
                              ? document->size().height()
                              : document->size().height() * QFontMetrics(area.font()).lineSpacing();
    if (!canScroll && height > viewport.height() + 1.0) {
        return QStringLiteral("its text is %1 high in a view %2 high with no scroll bar")
            .arg(std::ceil(height))
            .arg(viewport.height());
    }
    return std::nullopt;
}

// ---- names

QString segment(const QWidget &widget) {
    QString part = widget.objectName().isEmpty() ? QString() : widget.objectName();
    return part;
}

QString widgetName(const QWidget &root, const QWidget &widget) {
    QStringList path;
    for (const QWidget *w : chainOf(root, widget)) {
        const QString part = segment(*w);
        if (!part.isEmpty()) path << part;
    }
    QString name = path.join('/');
    if (!name.isEmpty()) name += ' ';
    name += QStringLiteral("(%1").arg(QString::fromLatin1(widget.metaObject()->className()));
    if (const auto text = shownText(widget)) {
        QString shown = text->text.simplified();
        if (shown.size() > 40) shown = shown.left(39) + QChar(0x2026);
        name += QStringLiteral(" \"%1\"").arg(shown);
    }
    const QPoint at = widget.mapTo(&root, QPoint(0, 0));
    name += QStringLiteral(" at %1,%2 %3x%4)").arg(at.x()).arg(at.y()).arg(widget.width()).arg(widget.height());
    return name;
}

bool isControlRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// Parts that belong to a control of their own (a scroll bar of a scroll area, a combo box's line edit).
bool isPartOfAnotherControl(const QWidget &widget) {
    if (qobject_cast<const QScrollBar *>(&widget)) return true;
    if (qobject_cast<const QComboBox *>(widget.parentWidget())) return true;
    return false;
}

void checkOne(const QWidget &root, const QWidget &widget, const CheckOptions &options, std::vector<Finding> &findings) {
    const auto text = shownText(widget);
    const QString who = widgetName(root, widget);
    if (text && (widget.width() <= 0 || widget.height() <= 0)) {
        findings.push_back({FindingKind::zeroSize, who,
                            QStringLiteral("it holds text but is %1x%2").arg(widget.width()).arg(widget.height())});
        return;
    }
    const QRect visible = visibleRect(root, widget);
    if (visible.isEmpty()) return;

    // Moving, a control is held to its own size; at rest, to the part of it its ancestors show.
    const QSize shown = options.inMotion ? widget.size() : visible.size();
    if (const auto needed = neededSize(widget, shown)) {
        if (shown.width() + 1 < needed->width() || shown.height() + 1 < needed->height()) {
            findings.push_back({FindingKind::cutText, who,
                                QStringLiteral("its text needs %1x%2, %3x%4 is shown")
                                    .arg(needed->width())
                                    .arg(needed->height())
                                    .arg(shown.width())
                                    .arg(shown.height())});
        }
    }
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(&widget)) {
        if (text && (area->viewport()->width() <= 0 || area->viewport()->height() <= 0)) {
            findings.push_back({FindingKind::zeroSize, who,
                                QStringLiteral("it holds text but shows it in %1x%2")
                                    .arg(area->viewport()->width())
                                    .arg(area->viewport()->height())});
        } else if (const auto overflow = unscrollableOverflow(*area)) {
            findings.push_back({FindingKind::cutText, who, *overflow});
        }
    }

    if (text && widget.isEnabled()) {
        const double alpha = effectiveAlpha(root, widget);
        if (!(options.inMotion && alpha < 0.999) && alpha > 0.0) {
            const QColor background = backgroundAt(root, widget, visible.center());
            const QColor foreground = over(background, text->colour, alpha);
            const double ratio = desktop::contrastRatio(foreground, background);
            const double needed = isLargeText(widget.font()) ? 3.0 : 4.5;
            if (ratio + 1e-9 < needed) {
                findings.push_back({FindingKind::lowContrast, who,
                                    QStringLiteral("%1 on %2 is %3:1, needs %4:1")
                                        .arg(hex(text->colour), hex(background))
                                        .arg(ratio, 0, 'f', 2)
                                        .arg(needed, 0, 'f', 1)});
            }
        }
    }

    if (widget.isEnabled() && !isPartOfAnotherControl(widget)) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(&widget));
        if (accessible && isControlRole(accessible->role()) && !accessible->state().invisible) {
            const bool readOnly = accessible->state().readOnly;
            if (!readOnly && !(widget.focusPolicy() & Qt::TabFocus)) {
                findings.push_back({FindingKind::unfocusable, who, QStringLiteral("a control Tab never reaches")});
            }
            if (accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                findings.push_back(
                    {FindingKind::unnamed, who, QStringLiteral("a control a screen reader cannot name")});
            }
        }
    }
}

void visit(const QWidget &root, const QWidget &widget, const CheckOptions &options, std::vector<Finding> &findings) {
    if (&widget != &root && (widget.isWindow() || !widget.isVisibleTo(&root))) return;
    checkOne(root, widget, options, findings);
    for (const QObject *child : widget.children()) {
        if (const auto *w = qobject_cast<const QWidget *>(child)) visit(root, *w, options, findings);
    }
}

// ---- Qt's warnings

std::mutex captureMutex;
std::vector<QString> *capturedMessages = nullptr;

// The platform plugin's notices that it lacks a window-system feature (the offscreen plugin has no keyboard grab,
// no window masks): facts about the plugin, not faults of a screen.
bool isPlatformNotice(const QString &message) {
    return message.startsWith(QStringLiteral("This plugin does not support"));
}

void captureHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg || isPlatformNotice(message)) return;
    std::lock_guard lock(captureMutex);
    if (capturedMessages) capturedMessages->push_back(message);
}

}  // namespace

std::vector<Finding> checkWidgets(const QWidget &root, const CheckOptions &options) {
    std::vector<Finding> findings;
    visit(root, root, options, findings);
    return findings;
}

QtWarningCapture::QtWarningCapture() {
    {
        std::lock_guard lock(captureMutex);
        capturedMessages = new std::vector<QString>;
    }
    previous_ = qInstallMessageHandler(captureHandler);
}

QtWarningCapture::~QtWarningCapture() {
    qInstallMessageHandler(previous_);
    std::lock_guard lock(captureMutex);
    delete capturedMessages;
    capturedMessages = nullptr;
}

std::vector<Finding> QtWarningCapture::take() {
    std::vector<QString> messages;
    {
        std::lock_guard lock(captureMutex);
        messages.swap(*capturedMessages);
    }
    std::vector<Finding> findings;
    std::set<QString> seen;
    for (const QString &message : messages) {
        if (!seen.insert(message).second) continue;
        const auto count = std::count(messages.begin(), messages.end(), message);
        findings.push_back({FindingKind::qtWarning,
                            {},
                            count > 1 ? QStringLiteral("%1 (%2 times)").arg(message).arg(count) : message});
    }
    return findings;
}

}  // namespace hearthcore::gallery
