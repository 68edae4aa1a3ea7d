#include "Hearthcore/Desktop/Controls/Tooltip.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace hearthcore::desktop {
namespace {

// The icons as SVG, drawn on a 16-point grid in black (tinted where shown).
struct IconSource {
    const char *name;
    const char *svg;
};
constexpr IconSource kIcons[] = {
    {"magnifier",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#6B6B6B" )"
     R"(stroke-width="1.6" stroke-linecap="round"><circle cx="6.8" cy="6.8" r="4.6"/><path d="M10.3 10.3L14 14"/></svg>)"},
    {"actionCopyToClipboard",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#000" stroke-width="1.4">)"
     R"(<rect x="5" y="5" width="8.5" height="9" rx="1.5"/><path d="M3 11V3.5A1.5 1.5 0 0 1 4.5 2H10"/></svg>)"},
    {"actionReveal",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#000" stroke-width="1.4">)"
     R"(<path d="M1 8s2.6-4.5 7-4.5S15 8 15 8s-2.6 4.5-7 4.5S1 8 1 8z"/><circle cx="8" cy="8" r="2.2"/></svg>)"},
    {"actionHide",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#000" stroke-width="1.4">)"
     R"(<path d="M1 8s2.6-4.5 7-4.5S15 8 15 8s-2.6 4.5-7 4.5S1 8 1 8z"/><path d="M2.5 13.5l11-11"/></svg>)"},
    {"trash",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#000" stroke-width="1.4">)"
     R"(<path d="M2.5 4h11M6 4V2.5h4V4M4 4l.8 9.5h6.4L12 4M6.7 6.5v4.5M9.3 6.5v4.5"/></svg>)"},
    {"gear",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#000" stroke-width="1.4">)"
     R"(<circle cx="8" cy="8" r="2.3"/><path d="M8 1.2v2.1M8 12.7v2.1M1.2 8h2.1M12.7 8h2.1M3.2 3.2l1.5 1.5)"
     R"(M11.3 11.3l1.5 1.5M3.2 12.8l1.5-1.5M11.3 4.7l1.5-1.5"/><circle cx="8" cy="8" r="4.8"/></svg>)"},
    {"error-indicator",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7" fill="#E5484D"/>)"
     R"(<path d="M8 4v5" stroke="#fff" stroke-width="1.8" stroke-linecap="round"/>)"
     R"(<circle cx="8" cy="11.8" r="1.1" fill="#fff"/></svg>)"},
};

QColor labelTextColor() {
    return catalogueColor("QLLabelTextColor").value_or(colorFromHex("#202020"));
}

}  // namespace

TooltipTypeInfo tooltipTypeInfo(TooltipType type) {
    using Kind = TooltipDismissStyle::Kind;
    switch (type) {
        case TooltipType::copy:
            return {"Copy",
                    "Copied",
                    {Kind::dismissWhenPressedAfterDelay, 0.7},
                    "actionCopyToClipboard",
                    "actionCopyToClipboard",
                    true};
        case TooltipType::reveal:
            return {"Reveal", "Hide", {Kind::toggle, 0}, "actionReveal", "actionHide", true};
        case TooltipType::delete_:
            return {"Delete", "Delete", {Kind::dismissWhenPressed, 0}, "trash", "trash", true};
        case TooltipType::error:
            return {"Invalid Code", "Invalid Code", {Kind::none, 0}, "error-indicator", "error-indicator", false};
    }
    return {};
}

std::optional<QImage> kitIcon(const QString &name) {
    if (auto image = ImageCatalogue::shared().image(name)) return image;
    for (const IconSource &source : kIcons) {
        if (name != QLatin1String(source.name)) continue;
        QSvgRenderer renderer(QByteArray(source.svg));
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        ImageCatalogue::shared().add(name, image);
        return image;
    }
    return std::nullopt;
}

TooltipClickDelegate::~TooltipClickDelegate() = default;

// --- the bubble

TooltipView::TooltipView(QWidget *parent) : QWidget(parent), label_(new QLabel(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4 + kPointerHeight);
    layout->addWidget(label_);
    QFont font = label_->font();
    font.setPixelSize(11);
    label_->setFont(font);
}

QString TooltipView::text() const {
    return label_->text();
}

void TooltipView::setText(const QString &text) {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, labelTextColor());
    label_->setPalette(palette);
    label_->setText(text);
    label_->adjustSize();
    updateGeometry();
    adjustSize();
}

QSize TooltipView::sizeHint() const {
    const QSize label = label_->sizeHint();
    return {label.width() + 8 + 8, label.height() + 4 + 4 + kPointerHeight};
}

void TooltipView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, 0.5, width() - 1.0, height() - kPointerHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, 4, 4);
    const double mid = width() / 2.0;
    QPainterPath pointer;
    pointer.moveTo(mid - 4, body.bottom());
    pointer.lineTo(mid, body.bottom() + kPointerHeight);
    pointer.lineTo(mid + 4, body.bottom());
    pointer.closeSubpath();
    path = path.united(pointer);
    const bool dark = catalogueColor("QLTextPrimaryColor").value_or(QColor(Qt::black)).lightness() > 128;
    painter.fillPath(path, dark ? colorFromHex("#2B2B2B") : colorFromHex("#FFFFFF"));
    painter.setPen(QPen(dark ? colorFromHex("#4A4A4A") : colorFromHex("#D2D2D2"), 1.0));
    painter.drawPath(path);
}

// --- the button

QLTooltipButton::QLTooltipButton(std::optional<TooltipType> type, std::shared_ptr<TooltipClickDelegate> delegate,
                                 QWidget *parent)
    : QLButton(QLButtonStyle::transparent, QString(), QIcon(), parent), type_(type), delegate_(std::move(delegate)) {
    if (type_) {
        const TooltipTypeInfo info = tooltipTypeInfo(*type_);
        texts = {info.normalText, info.pressedText};
        dismissStyle = info.dismissStyle;
    }
    setFixedWidth(kWidth);
    setIconSize(QSize(16, 16));
    // Reached by Tab and pressed with Space like any button; named by what it does.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    updateAccessibleName();
}

void QLTooltipButton::updateAccessibleName() {
    // A button without a type is named by the captions its owner gave it (not the placeholders).
    if (!type_ && texts == std::pair<QString, QString>{"Text", "Pressed!"}) return;
    const bool toggled = dismissStyle.kind == TooltipDismissStyle::Kind::toggle && toggleStateOn_;
    const QString name = toggled ? texts.second : texts.first;
    if (!name.isEmpty()) setAccessibleName(name);
}

void QLTooltipButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isEnabled()) buttonPressed();
    QLButton::keyPressEvent(event);
}

QLTooltipButton::~QLTooltipButton() {
    for (const auto &connection : observers_) disconnect(connection);
    closeBubble();
    delete popup_;
}

void QLTooltipButton::openBubble() {
    // An open bubble is refreshed in place: hiding and showing it again would itself send the pointer's
    // enter and leave events round once more.
    if (dismissTimer_) dismissTimer_->cancel();
    if (!popup_) {
        // A tool-tip window: above the field's window, never focused, never activated when shown, and
        // transparent to the pointer (so showing it under the pointer never reads as leaving the button).
        popup_ = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                          Qt::WindowTransparentForInput);
        popup_->setAttribute(Qt::WA_ShowWithoutActivating);
        popup_->setAttribute(Qt::WA_TranslucentBackground);
        popup_->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QHBoxLayout(popup_);
        layout->setContentsMargins(0, 0, 0, 0);
        tooltipView_ = new TooltipView(popup_);
        layout->addWidget(tooltipView_);
    }
    const bool toggled = dismissStyle.kind == TooltipDismissStyle::Kind::toggle && toggleStateOn_;
    tooltipView_->setText(toggled ? texts.second : texts.first);
    placeBubble();
    if (!popup_->isVisible()) popup_->show();
}

void QLTooltipButton::closeBubble() {
    if (dismissTimer_) dismissTimer_->cancel();
    if (popup_) popup_->hide();
}

void QLTooltipButton::placeBubble() {
    if (!popup_ || !tooltipView_) return;
    const QSize size = tooltipView_->sizeHint();
    popup_->resize(size);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const int x = origin.x() + (width() - size.width()) / 2 + static_cast<int>(popUpOffset.x());
    const int y = origin.y() - size.height() - static_cast<int>(popUpOffset.y());
    popup_->move(x, y);
}

void QLTooltipButton::enterEvent(QEnterEvent *event) {
    QLButton::enterEvent(event);
    openBubble();
}

void QLTooltipButton::leaveEvent(QEvent *event) {
    QLButton::leaveEvent(event);
    closeBubble();
}

void QLTooltipButton::mousePressEvent(QMouseEvent *event) {
    QLButton::mousePressEvent(event);
    buttonPressed();
    placeBubble();
}

void QLTooltipButton::buttonPressed() {
    QString caption = texts.second;
    switch (dismissStyle.kind) {
        case TooltipDismissStyle::Kind::dismissWhenPressedAfterDelay: {
            if (!dismissTimer_) dismissTimer_ = std::make_unique<Timer>(Queue::main(), uiClock());
            QPointer<QLTooltipButton> self(this);
            dismissTimer_->start(dismissStyle.delay, false, [self] {
                if (self && self->popup_) self->popup_->hide();
            });
            break;
        }
        case TooltipDismissStyle::Kind::toggle:
            if (tooltipView_ && tooltipView_->text() == texts.second) caption = texts.first;
            toggleStateOn_ = !toggleStateOn_;
            needsIconUpdate_ = true;
            updateAccessibleName();
            update();
            break;
        case TooltipDismissStyle::Kind::dismissWhenPressed:
            closeBubble();
            break;
        case TooltipDismissStyle::Kind::none:
            break;
    }
    if (tooltipView_) tooltipView_->setText(caption);
    if (delegate_ && type_) delegate_->tooltipClicked(*type_);
}

void QLTooltipButton::updateIcon() {
    if (!type_) {
        if (!icon().isNull()) {
            const QImage current = icon().pixmap(32, 32).toImage();
            setImage(QIcon(QPixmap::fromImage(withTint(current, labelTextColor()))));
        }
        return;
    }
    const TooltipTypeInfo info = tooltipTypeInfo(*type_);
    iconName_ = (*type_ == TooltipType::reveal && toggleStateOn_) ? info.toggledIcon : info.icon;
    const auto image = kitIcon(iconName_);
    if (!image) {
        setImage(QIcon());
        return;
    }
    setImage(QIcon(QPixmap::fromImage(info.tinted ? withTint(*image, labelTextColor()) : *image)));
}

void QLTooltipButton::updateLayer() {
    QLButton::updateLayer();
    if (!needsIconUpdate_) return;
    needsIconUpdate_ = false;
    updateIcon();
}

void QLTooltipButton::showEvent(QShowEvent *event) {
    QLButton::showEvent(event);
    updateAccessibleName();  // the captions may have been set since
    // One observer at a time: the earlier ones go before the new one is added.
    for (const auto &connection : observers_) disconnect(connection);
    observers_.clear();
    QPointer<QLTooltipButton> self(this);
    observers_.push_back(
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
            if (self && state != Qt::ApplicationActive) self->closeBubble();
        }));
    needsIconUpdate_ = true;  // the appearance may have changed while hidden
}

void QLTooltipButton::hideEvent(QHideEvent *event) {
    closeBubble();
    QLButton::hideEvent(event);
}

void QLTooltipButton::resizeEvent(QResizeEvent *event) {
    QLButton::resizeEvent(event);
    if (popup_ && popup_->isVisible()) placeBubble();
}

void QLTooltipButton::moveEvent(QMoveEvent *event) {
    QLButton::moveEvent(event);
    if (popup_ && popup_->isVisible()) placeBubble();
}

}  // namespace hearthcore::desktop
