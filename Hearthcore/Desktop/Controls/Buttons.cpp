#include "Hearthcore/Desktop/Controls/Buttons.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <array>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {
namespace {

struct StyleName {
    QLButtonStyle style;
    std::string_view raw;
};
constexpr std::array<StyleName, 5> kStyleNames{{
    {QLButtonStyle::primary, "primary"},
    {QLButtonStyle::secondary, "secondary"},
    {QLButtonStyle::upgrade, "upgrade"},
    {QLButtonStyle::transparent, "transparent"},
    {QLButtonStyle::transparentBordered, "transparentBordered"},
}};

QColor named(std::string_view name, std::string_view fallback) {
    return catalogueColor(name).value_or(colorFromHex(fallback));
}

QColor halfAlpha(QColor colour) {
    colour.setAlphaF(colour.alphaF() * 0.5f);
    return colour;
}

}  // namespace

std::string_view rawValue(QLButtonStyle style) {
    for (const auto &entry : kStyleNames) {
        if (entry.style == style) return entry.raw;
    }
    return "primary";
}

std::optional<QLButtonStyle> buttonStyleFromRawValue(std::string_view text) {
    for (const auto &entry : kStyleNames) {
        if (entry.raw == text) return entry.style;
    }
    return std::nullopt;
}

QColor normalColor(QLButtonStyle style) {
    switch (style) {
        case QLButtonStyle::primary:
            return named("QLDefaultButtonBackgroundColor", "#57646C");
        case QLButtonStyle::secondary:
            return named("QLAccessoryButtonBackgroundColor", "#FFFFFF");
        case QLButtonStyle::upgrade:
            return named("QLAccentPrimaryColor", "#50BBFF");
        case QLButtonStyle::transparent:
        case QLButtonStyle::transparentBordered:
            return QColor(Qt::transparent);
    }
    return QColor(Qt::transparent);
}

QColor pressedColor(QLButtonStyle style) {
    switch (style) {
        case QLButtonStyle::primary:
            return named("QLDefaultButtonPressedColor", "#455159");
        case QLButtonStyle::secondary:
            return named("QLAccessoryButtonPressedColor", "#E8E8E8");
        case QLButtonStyle::upgrade:
            return named("QLUpgradeButtonPressedColor", "#32a0e6");
        case QLButtonStyle::transparent:
        case QLButtonStyle::transparentBordered:
            return QColor(Qt::transparent);
    }
    return QColor(Qt::transparent);
}

QColor titleColor(QLButtonStyle style) {
    switch (style) {
        case QLButtonStyle::primary:
        case QLButtonStyle::upgrade:
            return QColor(Qt::white);
        case QLButtonStyle::secondary:
            return named("QLTextPrimaryColor", "#202020");
        case QLButtonStyle::transparent:
            // The accent as a text colour: dark enough on a light window, light enough on a dark one.
            return named("QLAccentTextColor", "#50bbff");
        case QLButtonStyle::transparentBordered:
            return named("QLTextSecondaryColor", "#4F4F4F");
    }
    return QColor(Qt::white);
}

std::optional<QColor> borderColor(QLButtonStyle style) {
    switch (style) {
        case QLButtonStyle::secondary:
            return named("QLAccessoryButtonBoarderColor", "#D2D2D2");
        case QLButtonStyle::transparentBordered:
            return named("QLTextSecondaryColor", "#4F4F4F");
        default:
            return std::nullopt;
    }
}

ButtonPaint buttonPaint(QLButtonStyle style, bool pressed, bool enabled) {
    ButtonPaint paint;
    paint.background = pressed ? pressedColor(style) : normalColor(style);
    if (!enabled) paint.background = halfAlpha(paint.background);
    paint.border = borderColor(style);
    if (paint.border && !enabled) paint.border = halfAlpha(*paint.border);
    paint.borderWidth = paint.border ? 1.0 : 0.0;
    paint.title = titleColor(style);
    return paint;
}

QLButton::QLButton(QWidget *parent) : QPushButton(parent), layer_(std::make_shared<Layer>()) {
    setUp();
}

QLButton::QLButton(QLButtonStyle style, const QString &title, const QIcon &image, QWidget *parent)
    : QPushButton(parent), layer_(std::make_shared<Layer>()), style_(style) {
    setUp();
    resize(80, 30);
    setTitle(title);
    setImage(image);
    QFont font = this->font();
    font.setPixelSize(13);  // 13 points on a 72-per-inch grid
    setFont(font);
}

QLButton::~QLButton() = default;

void QLButton::setUp() {
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    // Reached by Tab; a click does not take the focus from the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    layer_->name = "QLButton";
    layer_->setDisplayHook([this] { update(); });
    auto &tracking = HoverTracking::enable(*this);
    (void)tracking;
    updateTitleStyling();
    // The layer shows the style from the start, not only from the first paint (a button scrolled out of view has
    // its look too).
    updateLayer();
}

void QLButton::setStyle(QLButtonStyle style) {
    style_ = style;
    updateTitleStyling();
    updateLayer();
    updateGeometry();
    update();
}

void QLButton::setStyleString(std::string_view text) {
    style_ = buttonStyleFromRawValue(text).value_or(QLButtonStyle::primary);
    updateTitleStyling();
    updateLayer();
    updateGeometry();
    update();
}

void QLButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    updateLayer();
    update();
}

void QLButton::setImageIsLeftOfText(bool left) {
    imageIsLeftOfText_ = left;
    update();
}

void QLButton::setTextColorOverride(std::optional<QColor> colour) {
    textColorOverride_ = std::move(colour);
    update();
}

void QLButton::setHoverDelegate(std::shared_ptr<HoverableDelegate> delegate) {
    hoverDelegate_ = std::move(delegate);
    HoverTracking::enable(*this).setDelegate(hoverDelegate_);
}

void QLButton::setTitle(const QString &title) {
    setText(title);
    updateTitleStyling();
    updateImagePosition();
}

void QLButton::setImage(const QIcon &image) {
    setIcon(image);
    updateImagePosition();
}

void QLButton::updateTitleStyling() {
    styledTitleColor_ = textColorOverride_.value_or(titleColor(style_));
    update();
}

void QLButton::updateImagePosition() {
    const bool hasImage = !icon().isNull();
    const bool hasTitle = !text().isEmpty();
    if (hasImage && hasTitle) {
        imagePosition_ = imageIsLeftOfText_ ? ImagePosition::imageLeft : ImagePosition::imageRight;
    } else if (hasTitle) {
        imagePosition_ = ImagePosition::noImage;
    } else if (hasImage) {
        imagePosition_ = ImagePosition::imageOnly;
    }
    updateGeometry();
    update();
}

void QLButton::animateTitleChange(const QString &title) {
    QPointer<QLButton> self(this);
    Queue::main()->async([self, title] {
        if (!self) return;
        AnimationGroup::run([&](AnimationGroup::Context &context) {
            context.duration = 0.75;
            context.allowsImplicitAnimation = true;
            self->setTitle(title);
            if (auto *parent = self->parentWidget()) {
                if (parent->layout()) parent->layout()->activate();
            }
        });
    });
}

namespace {
constexpr int kImageGap = 6;         // between the image and the title
constexpr int kPadding = 12;         // left and right of the content, in the looks with a background or border
constexpr int kLinkPadding = 4;      // in the transparent look, a text-only action
constexpr int kMinimumPadding = 2;   // left and right at the smallest
constexpr int kVerticalPadding = 4;  // above and below the content at the smallest
constexpr int kHeight = 30;          // a titled button's usual height
}  // namespace

int QLButton::horizontalPadding() const {
    return style_ == QLButtonStyle::transparent ? kLinkPadding : kPadding;
}

int QLButton::contentWidth() const {
    const bool showImage = imagePosition_ != ImagePosition::noImage && !icon().isNull();
    const bool showTitle = imagePosition_ != ImagePosition::imageOnly && !text().isEmpty();
    int width = 0;
    if (showTitle) width += QFontMetrics(font()).horizontalAdvance(text());
    if (showImage) width += iconSize().width();
    if (showImage && showTitle) width += kImageGap;
    return width;
}

QSize QLButton::sizeHint() const {
    const bool showTitle = imagePosition_ != ImagePosition::imageOnly && !text().isEmpty();
    const int textHeight = showTitle ? QFontMetrics(font()).height() : 0;
    const int imageHeight = icon().isNull() ? 0 : iconSize().height();
    const int content = std::max(textHeight, imageHeight);
    const int height = showTitle ? std::max(kHeight, content + 2 * kVerticalPadding) : content + 2 * kVerticalPadding;
    return {contentWidth() + 2 * horizontalPadding(), height};
}

QSize QLButton::minimumSizeHint() const {
    const bool showTitle = imagePosition_ != ImagePosition::imageOnly && !text().isEmpty();
    const int textHeight = showTitle ? QFontMetrics(font()).height() : 0;
    const int imageHeight = icon().isNull() ? 0 : iconSize().height();
    // A layout never squeezes the title: only a size set from outside cuts it (with an ellipsis).
    return {contentWidth() + 2 * kMinimumPadding, std::max(textHeight, imageHeight) + kVerticalPadding};
}

void QLButton::updateLayer() {
    const ButtonPaint paint = buttonPaint(style_, pressed_, isEnabled());
    layer_->backgroundColor = paint.background;
    layer_->borderColor = paint.border.value_or(QColor());
    layer_->borderWidth = paint.borderWidth;
    layer_->cornerRadius = cornerRadius_;
}

QString QLButton::shownTitle() const {
    if (imagePosition_ == ImagePosition::imageOnly || text().isEmpty()) return {};
    const bool showImage = imagePosition_ != ImagePosition::noImage && !icon().isNull();
    const int room = std::max(0, width() - 2 * kMinimumPadding - (showImage ? iconSize().width() + kImageGap : 0));
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room);
}

void QLButton::paintEvent(QPaintEvent *) {
    updateLayer();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayerTree(painter, *layer_, height());

    // Image and title: the title moves 3 points away from the image, the image 3 points outwards. A title that
    // does not fit is cut with an ellipsis, never clipped.
    const QSize iconSize = icon().isNull() ? QSize() : this->iconSize();
    const QFontMetrics metrics(font());
    const bool showImage = imagePosition_ != ImagePosition::noImage && !icon().isNull();
    const int gap = showImage && !title().isEmpty() && imagePosition_ != ImagePosition::imageOnly ? kImageGap : 0;
    const QString title = shownTitle();
    const int titleWidth = title.isEmpty() ? 0 : metrics.horizontalAdvance(title);
    const bool showTitle = titleWidth > 0;
    const int total = (showImage ? iconSize.width() : 0) + titleWidth + (showImage && showTitle ? gap : 0);
    int x = (width() - total) / 2;
    auto drawImage = [&] {
        const QRect target(QPoint(x, (height() - iconSize.height()) / 2), iconSize);
        icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconSize.width() + (showTitle ? gap : 0);
    };
    auto drawTitle = [&] {
        painter.setPen(styledTitleColor_);
        painter.setFont(font());
        painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        x += titleWidth + (showImage ? gap : 0);
    };
    if (showImage && imagePosition_ != ImagePosition::imageRight) drawImage();
    if (showTitle) drawTitle();
    if (showImage && imagePosition_ == ImagePosition::imageRight) drawImage();

    // The keyboard focus: a ring in the focus colour just inside the edge.
    if (hasFocus()) paintFocusRing(painter, QRectF(rect()), cornerRadius_);
}

void QLButton::resizeEvent(QResizeEvent *event) {
    layer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    QPushButton::resizeEvent(event);
}

void QLButton::focusInEvent(QFocusEvent *event) {
    QPushButton::focusInEvent(event);
    update();
}

void QLButton::focusOutEvent(QFocusEvent *event) {
    QPushButton::focusOutEvent(event);
    update();
}

void QLButton::mousePressEvent(QMouseEvent *event) {
    if (!isEnabled()) return;
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QPushButton::mousePressEvent(event);
}

void QLButton::mouseReleaseEvent(QMouseEvent *event) {
    QPushButton::mouseReleaseEvent(event);
    if (pressed_) {
        pressed_ = false;
        update();
    }
}

void QLButton::showEvent(QShowEvent *event) {
    updateTitleStyling();
    QPushButton::showEvent(event);
}

bool QLButton::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    return QPushButton::event(event);
}

void applyCodeButtonStyle(QLButton &button, CodeButtonStyle style) {
    switch (style) {
        case CodeButtonStyle::primary:
            button.setStyle(QLButtonStyle::primary);
            button.setTextColorOverride(QColor(Qt::white));
            break;
        case CodeButtonStyle::secondary:
            button.setStyle(QLButtonStyle::secondary);
            button.setTextColorOverride(catalogueColor("QLTextPrimaryColor").value_or(colorFromHex("#202020")));
            break;
        case CodeButtonStyle::transparent:
            button.setStyle(QLButtonStyle::transparent);
            button.setTextColorOverride(catalogueColor("QLAccentTextColor").value_or(colorFromHex("#50BBFF")));
            break;
    }
    if (style == CodeButtonStyle::transparent) {
        button.setMinimumHeight(0);
        button.setCornerRadius(0);
    } else {
        button.setMinimumHeight(30);
        button.setCornerRadius(4);
    }
    button.setTitle(button.title());  // restyle with the override
}

}  // namespace hearthcore::desktop
