#include "Hearthcore/Desktop/Views/BaseViews.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"

namespace hearthcore::desktop {

// ---- StyledView

StyledView::StyledView(QWidget *parent) : QLView(parent) {}

void StyledView::changed() {
    update();
}

void StyledView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    changed();
}
void StyledView::setBorderWidth(double width) {
    borderWidth_ = width;
    changed();
}
void StyledView::setBorderColor(const QColor &colour) {
    borderColor_ = colour;
    changed();
}
void StyledView::setBackgroundColor(const QColor &colour) {
    backgroundColor_ = colour;
    changed();
}
void StyledView::setShadowColor(std::optional<QColor> colour) {
    shadowColor_ = colour;
    changed();
}
void StyledView::setShadowOffset(QSizeF offset) {
    shadowOffset_ = offset;
    changed();
}
void StyledView::setShadowOpacity(double opacity) {
    shadowOpacity_ = opacity;
    changed();
}
void StyledView::setShadowRadius(double radius) {
    shadowRadius_ = radius;
    changed();
}

void StyledView::updateLayer() {
    updateBorderStyle();
    updateBackgroundStyle();
    Layer &l = layer();
    if (shadowColor_) {
        l.masksToBounds = false;
        l.shadowColor = *shadowColor_;
        l.shadowOffset = QPointF(shadowOffset_.width(), shadowOffset_.height());
        l.shadowOpacity = static_cast<float>(shadowOpacity_);
        l.shadowRadius = shadowRadius_;
    }
}

// ---- ColoredView

ColoredView::ColoredView(QWidget *parent) : QLView(parent) {
    update();
}

void ColoredView::setBackgroundColor(std::optional<QColor> colour) {
    backgroundColor_ = std::move(colour);
    update();
}

void ColoredView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void ColoredView::updateLayer() {
    layer().backgroundColor = backgroundColor_.value_or(QColor());
    if (cornerRadius_ >= 0) layer().cornerRadius = cornerRadius_;
}

void ColoredView::setBackgroundColor(std::optional<QColor> colour, bool animated, double duration,
                                     std::optional<Curve> curve) {
    if (!colour || !animated) {
        setBackgroundColor(std::move(colour));
        return;
    }
    QPointer<ColoredView> self(this);
    const QColor target = *colour;
    ScopedTransaction transaction([self, target] {
        if (self) self->setBackgroundColor(std::optional<QColor>(target));
    });
    Animation animation =
        Animation::basic("backgroundColor", std::nullopt, target, duration, curve.value_or(Curve::standard()));
    animation.holdingEnd();
    animation.onStop = [self, target](bool) {
        if (!self) return;
        self->layer().removeAnimation("backgroundColor");
        self->layer().backgroundColor = target;
    };
    layer().add(std::move(animation), "backgroundColor");
}

// ---- ImageView

namespace {
std::optional<QImage> lookUp(const std::optional<QString> &name) {
    return name ? ImageCatalogue::shared().image(*name) : std::nullopt;
}
}  // namespace

ImageView::ImageView(QWidget *parent) : StyledView(parent) {
    setAttribute(Qt::WA_Hover);
}

void ImageView::setImage(const QImage &image) {
    image_ = image;
    layer().contents = image;
    layer().setNeedsDisplay();
}

void ImageView::setImagePath(const std::optional<QString> &name) {
    if (!name) return;
    base_ = lookUp(name);
    setImage(base_.value_or(QImage()));
    refresh();
}
void ImageView::setActivePath(const std::optional<QString> &name) {
    if (name) active_ = lookUp(name);
}
void ImageView::setHoverImagePath(const std::optional<QString> &name) {
    if (!name) return;
    hover_ = lookUp(name);
    refresh();
}
void ImageView::setDisabledPath(const std::optional<QString> &name) {
    if (!name) return;
    disabled_ = lookUp(name);
    refresh();
}
void ImageView::setPressedImagePath(const std::optional<QString> &name) {
    if (!name) return;
    pressed_ = lookUp(name);
    refresh();
}
void ImageView::setActive(bool active) {
    isActive_ = active;
    refresh();
}
void ImageView::setPressed(bool pressed) {
    isPressed_ = pressed;
    refresh();
}
void ImageView::setShowDisabled(bool disabled) {
    showDisabled_ = disabled;
    refresh();
}
void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    refresh();
}

void ImageView::enterEvent(QEnterEvent *event) {
    setHighlighted(true);
    StyledView::enterEvent(event);
}

void ImageView::leaveEvent(QEvent *event) {
    setHighlighted(false);
    StyledView::leaveEvent(event);
}

void ImageView::refresh() {
    const std::optional<QImage> *chosen = &base_;
    if (showDisabled_ && disabled_)
        chosen = &disabled_;
    else if (isPressed_ && pressed_)
        chosen = &pressed_;
    else if (isActive_ && active_)
        chosen = &active_;
    else if (highlighted_ && hover_)
        chosen = &hover_;
    const QImage next = chosen->value_or(QImage());
    if (animateTransitions && !image_.isNull() && !next.isNull() && next != image_) {
        layer().add(Animation::keyframes("contents", {image_, next}, animationDuration, true), "contents");
    }
    setImage(next);
}

// ---- BorderedImageView

BorderedImageView::BorderedImageView(QWidget *parent)
    : ImageView(parent), borderColour_(colorFromHex("#DBDBDB")), borderHighlightColor_(colorFromHex("#CDCDCD")) {
    layer().masksToBounds = true;
    applyBorder();
}

void BorderedImageView::setBorderColour(const QColor &colour) {
    borderColour_ = colour;
    applyBorder();
}
void BorderedImageView::setBorderHighlightColor(const QColor &colour) {
    borderHighlightColor_ = colour;
    applyBorder();
}
void BorderedImageView::setBorderWidth(double width) {
    width_ = width;
    applyBorder();
}
void BorderedImageView::setCornerRadius(double radius) {
    radius_ = radius;
    applyBorder();
}

void BorderedImageView::applyBorder() {
    StyledView::setBorderColor(isHighlighted() ? borderHighlightColor_ : borderColour_);
    StyledView::setBorderWidth(width_);
    StyledView::setCornerRadius(radius_);
}

// ---- HorizontalSeparator

HorizontalSeparator::HorizontalSeparator(QWidget *parent) : QWidget(parent), color(colorFromHex("#F3A374")) {}

void HorizontalSeparator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const double y = height() / 2.0;
    painter.fillRect(QRectF(0, y - width / 2.0, this->QWidget::width(), width), color);
}

// ---- TriangleView

TriangleView::TriangleView(QWidget *parent) : QWidget(parent) {}

std::array<QPointF, 3> TriangleView::corners(QSizeF s) {
    return {QPointF(0, s.height()), QPointF(s.width(), s.height()), QPointF(s.width() * 0.5, 0)};
}

void TriangleView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The corners are y-up; the widget is y-down.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, height()));
    QPainterPath path;
    const auto c = corners(shapeSize);
    path.moveTo(c[0]);
    path.lineTo(c[1]);
    path.lineTo(c[2]);
    path.closeSubpath();
    if (shadowColor) {
        painter.save();
        painter.translate(shadowOffset.width(), shadowOffset.height());
        QColor shade = *shadowColor;
        shade.setAlphaF(shade.alphaF() * (shadowBlurRadius > 0 ? 0.5F : 1.0F));
        painter.fillPath(path, shade);
        painter.restore();
    }
    painter.fillPath(path, shapeColor.value_or(QColor(Qt::black)));
    QPen pen(strokeColor.value_or(QColor(Qt::black)), strokeWidth);
    if (strokeWidth > 0) painter.strokePath(path, pen);
}

// ---- FaviconItemImageView

FaviconItemImageView::FaviconItemImageView(QWidget *parent) : ImageView(parent) {}

void FaviconItemImageView::setIcon(std::optional<Icon> icon) {
    setImage(QImage());
    if (iconView_) removeSubview(*this, *iconView_);
    iconView_ = nullptr;
    if (!icon) return;
    if (auto *image = std::get_if<QImage>(&*icon)) {
        setImage(*image);
    } else if (QWidget *view = std::get<QWidget *>(*icon)) {
        iconView_ = view;
        addAndConstrainSubview(*this, *view, 0);
        view->show();
    }
}

// ---- gradients

QLGradientView::QLGradientView(QWidget *parent) : StyledView(parent) {}

void QLGradientView::setGradientDirection(std::optional<GradientDirection> direction) {
    direction_ = direction;
    update();
}

void QLGradientView::display() {
    updateLayer();
}

void QLGradientView::updateLayer() {
    StyledView::updateLayer();
    const GradientDirection d =
        direction_.value_or(vertical ? GradientDirection::vertical : GradientDirection::horizontal);
    switch (d) {
        case GradientDirection::vertical:
            gradient_.startPoint = {0.5, 1.0};
            gradient_.endPoint = {0.5, 0.0};
            break;
        case GradientDirection::horizontal:
            gradient_.startPoint = {0.0, 0.5};
            gradient_.endPoint = {1.0, 0.5};
            break;
        case GradientDirection::diagonal:
            gradient_.startPoint = {0.0, 0.0};
            gradient_.endPoint = {1.0, 1.0};
            break;
    }
    if (colorA && colorB && colorA->isValid() && colorB->isValid()) gradient_.colors = {*colorA, *colorB};
}

void QLGradientView::paintEvent(QPaintEvent *event) {
    QLView::paintEvent(event);
    if (gradient_.colors.size() < 2) return;
    // Two clear colours draw nothing.
    if (gradient_.colors[0].alpha() == 0 && gradient_.colors[1].alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.setClipPath(outline);
    // Unit points are y-up.
    auto at = [this](QPointF unit) { return QPointF(unit.x() * width(), (1.0 - unit.y()) * height()); };
    QLinearGradient gradient(at(gradient_.startPoint), at(gradient_.endPoint));
    gradient.setColorAt(0, gradient_.colors[0]);
    gradient.setColorAt(1, gradient_.colors[1]);
    painter.fillRect(rect(), gradient);
}

GradientView::GradientView(QWidget *parent) : QLGradientView(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientView::setEditMode(bool editing) {
    useAlternate = editing;
    update();
}

void GradientView::updateLayer() {
    QLGradientView::updateLayer();
    if (useAlternate) gradient_.colors = {alternateColorA, alternateColorB};
}

// ---- FrostedView

namespace {

// Set while a backdrop is being drawn: a blurred view met inside it draws nothing, so backdrops never nest.
bool drawingBackdrop = false;

QImage blurredImage(const QImage &source, double radius) {
    QGraphicsScene scene;
    auto *item = scene.addPixmap(QPixmap::fromImage(source));
    auto *effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(radius);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    const QRectF area(QPointF(0, 0), QSizeF(source.size()));
    scene.setSceneRect(area);
    QImage blurred(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    QPainter painter(&blurred);
    scene.render(&painter, area, area);
    return blurred;
}

}  // namespace

BackdropBlurView::BackdropBlurView(QWidget *blurred, QWidget *parent) : QLView(parent), blurred_(blurred) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QImage BackdropBlurView::backdrop() const {
    QWidget *view = blurred_ ? blurred_.data() : const_cast<BackdropBlurView *>(this);
    QWidget *window = view->window();
    if (view == window || size().isEmpty() || drawingBackdrop) return {};
    // The view's ancestors, from the window down to the view.
    std::vector<QWidget *> chain;
    for (QWidget *w = view; w; w = w->parentWidget()) {
        chain.insert(chain.begin(), w);
        if (w == window) break;
    }
    // The view's area in the window and a margin the blur reaches across, within the window.
    const QRect own(mapTo(window, QPoint(0, 0)), size());
    const int margin = int(std::ceil(blurRadius));
    const QRect area = own.adjusted(-margin, -margin, margin, margin) & window->rect();
    if (area.isEmpty()) return {};
    QImage beneath(area.size(), QImage::Format_ARGB32_Premultiplied);
    beneath.fill(Qt::transparent);
    drawingBackdrop = true;
    {
        QPainter painter(&beneath);
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            QWidget *ancestor = chain[i];
            QWidget *next = chain[i + 1];
            const QPoint origin = ancestor == window ? QPoint(0, 0) : ancestor->mapTo(window, QPoint(0, 0));
            // The ancestor's own drawing, its background and its layers (it may be being drawn itself right
            // now, so it is not asked to draw again), then what is stacked behind `next`.
            painter.save();
            painter.translate(origin - area.topLeft());
            if (ancestor->isWindow() || ancestor->autoFillBackground())
                painter.fillRect(ancestor->rect(), ancestor->palette().brush(ancestor->backgroundRole()));
            if (auto *layered = qobject_cast<QLView *>(ancestor))
                paintLayerTree(painter, layered->layer(), layered->height(), layered->isFlipped());
            painter.restore();
            for (QObject *object : ancestor->children()) {
                if (object == next) break;
                auto *sibling = qobject_cast<QWidget *>(object);
                if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
                const QPoint at = sibling->mapTo(window, QPoint(0, 0));
                const QRect covered = QRect(at, sibling->size()) & area;
                if (covered.isEmpty()) continue;
                // The part rendered lands with its own top left at the offset given.
                sibling->render(&painter, covered.topLeft() - area.topLeft(), QRegion(covered.translated(-at)),
                                QWidget::DrawChildren);
            }
        }
    }
    drawingBackdrop = false;
    const QImage blurred = blurredImage(beneath, blurRadius);
    return blurred.copy(QRect(own.topLeft() - area.topLeft(), size()));
}

void BackdropBlurView::paintEvent(QPaintEvent *event) {
    QLView::paintEvent(event);
    const QImage image = backdrop();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}

FrostedView::FrostedView(WindowSystem *windows, QWidget *parent)
    : QLView(parent),
      activeFrostedColor(catalogueColor("QLSideBarActiveColor").value_or(colorFromHex("#18273D", 0.75))),
      inactiveFrostedColor(catalogueColor("QLSideBarInactiveColor").value_or(colorFromHex("#AAAAAA", 0.65))),
      windows_(windows),
      effect_(new BackdropBlurView(this, this)),
      tint_(new QLView(this)) {
    // The blurred backdrop under the tint, both filling the view, beneath whatever is added to it later.
    addAndConstrainSubview(*this, *effect_, 0);
    addAndConstrainSubview(*this, *tint_, 0);
    tint_->layer().backgroundColor = activeFrostedColor;
    if (windows_) {
        subscription_ = windows_->applicationActiveChanged.addHandler(self_, [](FrostedView *view, bool active) {
            if (active)
                view->windowGainedFocus();
            else
                view->windowLostFocus();
        });
    } else {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                windowGainedFocus();
            else
                windowLostFocus();
        });
    }
}

void FrostedView::windowGainedFocus() {
    tint_->layer().backgroundColor = activeFrostedColor;
    tint_->layer().setNeedsDisplay();
}

void FrostedView::windowLostFocus() {
    tint_->layer().backgroundColor = inactiveFrostedColor;
    tint_->layer().setNeedsDisplay();
}

void FrostedView::showEvent(QShowEvent *event) {
    QLView::showEvent(event);
    const bool active =
        windows_ ? windows_->isApplicationActive() : QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (active)
        windowGainedFocus();
    else
        windowLostFocus();
}

// ---- FloatingTableHeaderView

FloatingTableHeaderView::FloatingTableHeaderView(QWidget *parent)
    : QWidget(parent),
      label_(nullptr),
      divider_(nullptr),
      left_(LayoutConstraint::pin(QStringLiteral("headerLabel+left"), kHeaderLeftSpaceLeftAligned)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *content = new QWidget(this);
    label_ = new QLabel(content);
    label_->setObjectName(QStringLiteral("headerLabel"));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label_->font();
    font.setBold(true);
    label_->setFont(font);
    auto *pins = new PinLayout(content);
    pins->pin(*label_, {{QStringLiteral("headerLabel+left"), PinEdge::left, kHeaderLeftSpaceLeftAligned},
                        {QStringLiteral("headerLabel+right"), PinEdge::right, -8},
                        {QStringLiteral("headerLabel+top"), PinEdge::top, 0},
                        {QStringLiteral("headerLabel+bottom"), PinEdge::bottom, 0}});
    installConstraint(*content, left_);
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    QPalette p = divider_->palette();
    p.setColor(QPalette::Window, colorFromHex("#DBDBDB"));
    divider_->setPalette(p);
    column->addWidget(content, 1);
    column->addWidget(divider_);
    setText(QString());
}

void FloatingTableHeaderView::setText(const QString &text) {
    text_ = text;
    label_->setText(text);
}

void FloatingTableHeaderView::setTextAlignment(bool center) {
    left_->setConstant(center ? kHeaderLeftSpaceCentered : kHeaderLeftSpaceLeftAligned);
}

// ---- MaterialPalette

const std::array<QColor, 16> &MaterialPalette::colors() {
    static const std::array<QColor, 16> colours = {
        QColor(0xE9, 0x1E, 0x63), QColor(0xF4, 0x43, 0x36), QColor(0x72, 0x72, 0xA6), QColor(0x9C, 0x27, 0xB0),
        QColor(0x67, 0x3A, 0xB7), QColor(0x03, 0xA9, 0xF4), QColor(0x16, 0x84, 0xDE), QColor(0x3F, 0x51, 0xB5),
        QColor(0x72, 0x95, 0xA6), QColor(0x00, 0xBC, 0xD4), QColor(0x70, 0xDE, 0x2C), QColor(0x00, 0xC8, 0x53),
        QColor(0x00, 0x96, 0x88), QColor(0xFF, 0xC1, 0x07), QColor(0xFF, 0x98, 0x00), QColor(0xFF, 0x57, 0x22),
    };
    return colours;
}

std::int32_t MaterialPalette::seedHash(const QString &seed) {
    std::uint32_t h = 5381;  // unsigned, so the wrap-around is defined; read back as signed below
    for (const char32_t scalar : seed.toUcs4()) h = h * 33U + static_cast<std::uint32_t>(scalar);
    return static_cast<std::int32_t>(h);
}

int MaterialPalette::index(const QString &seed) {
    const auto h = static_cast<std::int64_t>(seedHash(seed));
    return static_cast<int>(std::llabs(h) % static_cast<std::int64_t>(colors().size()));
}

QColor MaterialPalette::randomizeMaterialColor(const QString &seed) {
    return colors()[static_cast<std::size_t>(index(seed))];
}

// ---- FaviconPlaceholder

FaviconPlaceholder::FaviconPlaceholder(QWidget *parent)
    : QWidget(parent), background_(new StyledView(this)), firstLetter_(new QLabel(background_)) {
    addAndConstrainSubview(*this, *background_, 0);
    addAndConstrainSubview(*background_, *firstLetter_, 0);
    background_->setCornerRadius(4);
    firstLetter_->setAlignment(Qt::AlignCenter);
    QFont font = firstLetter_->font();
    font.setBold(true);
    font.setPixelSize(14);
    firstLetter_->setFont(font);
    firstLetter_->setForegroundRole(QPalette::WindowText);  // also inside a table, whose text role differs
}

// The tile of a name without a seed: a control grey, in either appearance.
QColor FaviconPlaceholder::controlColor() {
    return palette::qlPrimaryButtonDefault();
}

void FaviconPlaceholder::setLetter(std::optional<QString> letter) {
    letter_ = std::move(letter);
    if (letter_) firstLetter_->setText(*letter_);
    const QColor tile = seed ? MaterialPalette::randomizeMaterialColor(*seed) : controlColor();
    background_->setBackgroundColor(tile);
    background_->layer().setNeedsDisplay();
    // White on the darker tiles, black on the lighter ones: the letter reads at 4.5:1 on every one.
    QPalette p = firstLetter_->palette();
    p.setColor(QPalette::WindowText, readableTextColour(tile));
    firstLetter_->setPalette(p);
}

}  // namespace hearthcore::desktop
