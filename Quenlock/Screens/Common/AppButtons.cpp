#include "Quenlock/Screens/Common/AppButtons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <cmath>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace quenlock {

namespace palette = hearthcore::desktop::palette;

// ---- the link button

LinkButton::LinkButton(QWidget *parent) : QPushButton(parent) {
    setUp();
}

LinkButton::LinkButton(const QString &title, QString linkURL, QWidget *parent)
    : QPushButton(title, parent), linkURL_(std::move(linkURL)) {
    setUp();
}

void LinkButton::setUp() {
    setObjectName("linkButton");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { sendAction(); });
}

bool LinkButton::sendAction() {
    const QUrl url(linkURL_, QUrl::StrictMode);
    if (linkURL_.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return true;
    static hearthcore::desktop::QtUrlOpener desktop;
    hearthcore::desktop::UrlOpener &opener = opener_ ? *opener_ : desktop;
    (void)opener.open(url.toString(QUrl::FullyEncoded).toStdString());
    return true;
}

void LinkButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(underMouse());
    painter.setFont(font);
    QColor ink = palette::qlLinkTextColor();
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.5);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- the image button

ImageButton::ImageButton(QWidget *parent) : QPushButton(parent) {
    setUp();
}

ImageButton::ImageButton(const QString &title, const QIcon &image, QWidget *parent)
    : QPushButton(image, title, parent) {
    setUp();
}

void ImageButton::setUp() {
    setObjectName("imageButton");
    setFlat(true);
    setAutoDefault(false);
    setIconSize(kImageSize);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int ImageButton::preferredWidth() const {
    double width = QFontMetricsF(font()).horizontalAdvance(text()) + 4 + kTitleOffset;
    if (!icon().isNull()) width += iconSize().width() + 6;
    return static_cast<int>(std::ceil(width));
}

QSize ImageButton::sizeHint() const {
    return {preferredWidth(), kDefaultHeight};
}

void ImageButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QPushButton::changeEvent(event);
}

void ImageButton::paintEvent(QPaintEvent *) {
    // Drawn the same pressed or not: the button shows no highlight.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = 2;
    if (!icon().isNull()) {
        const QRect image(QPoint(x, (height() - iconSize().height()) / 2), iconSize());
        icon().paint(&painter, image, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconSize().width() + 6;
    }
    QColor title = palette::qlSecondaryTextColor();
    if (!isEnabled()) title.setAlphaF(title.alphaF() * 0.5);
    painter.setPen(title);
    painter.setFont(font());
    painter.drawText(QRect(x + kTitleOffset, 0, width() - x - kTitleOffset, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    if (hasFocus()) {
        painter.setPen(QPen(palette::qlFocusRingFocusedColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
}

// ---- the navigation button

ChrevonButton::ChrevonButton(QWidget *parent) : QPushButton(parent) {
    setUp();
}

ChrevonButton::ChrevonButton(const QString &title, const QIcon &image, QWidget *parent)
    : QPushButton(image, title, parent) {
    setUp();
}

void ChrevonButton::setUp() {
    setObjectName("chrevonButton");
    setAutoDefault(false);
    setIconSize({16, 16});
    QFont font = this->font();
    font.setPixelSize(15);
    setFont(font);
    backgroundColor_ = palette::qlNavigationButtonBackgroundColor();
}

QRect ChrevonButton::imageRect(const QRect &frame) const {
    QRect placed = frame;
    placed.moveLeft(kImageLeft);
    return placed;
}

QRect ChrevonButton::titleRect(const QRect &frame) const {
    QRect placed = frame;
    placed.moveLeft(icon().isNull() ? kTitleLeftWithoutImage : kTitleLeftWithImage);
    return placed;
}

QSize ChrevonButton::sizeHint() const {
    const int titleLeft = icon().isNull() ? kTitleLeftWithoutImage : kTitleLeftWithImage;
    const int title = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {titleLeft + title + 16, std::max(40, QFontMetrics(font()).height() + 16)};
}

void ChrevonButton::highlight(bool down) {
    backgroundColor_ = down ? palette::qlNavigationButtonPressedColor() : palette::qlNavigationButtonBackgroundColor();
    update();
}

void ChrevonButton::mousePressEvent(QMouseEvent *event) {
    QPushButton::mousePressEvent(event);
    highlight(isDown());
}

void ChrevonButton::mouseReleaseEvent(QMouseEvent *event) {
    QPushButton::mouseReleaseEvent(event);
    highlight(isDown());
}

void ChrevonButton::changeEvent(QEvent *event) {
    // The catalogue's colours follow the appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) highlight(isDown());
    QPushButton::changeEvent(event);
}

void ChrevonButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() ? palette::qlFocusRingFocusedColor() : palette::qlNavigationButtonBorderColor(),
                        hasFocus() ? 2 : 1));
    painter.setBrush(backgroundColor_);
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
    if (isDown()) {
        // The bezel of a held button, over the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(hearthcore::desktop::isDarkMode() ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22));
        painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
    }
    const QRect content(0, 0, width(), height());
    if (!icon().isNull()) {
        const QRect frame =
            imageRect(QRect(0, (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height()));
        icon().paint(&painter, frame, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    const QRect title = titleRect(QRect(0, 0, content.width() - titleRect(content).left(), height()));
    QColor ink = palette::qlLabelFontColor();
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.5);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace quenlock
