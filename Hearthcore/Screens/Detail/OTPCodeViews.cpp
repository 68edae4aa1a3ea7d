#include "Hearthcore/Screens/Detail/OTPCodeViews.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <cmath>
#include <numbers>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace hearthcore::screens {

using namespace desktop;

namespace {

QColor named(std::string_view name, std::string_view fallback) {
    return catalogueColor(name).value_or(colorFromHex(fallback));
}

QFont codeFont() {
    QFont font("RobotoMono");
    if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    return font;
}

// One character, drawn into an image of the slot's size (device pixels at twice the size for sharp text).
QImage characterImage(const QString &character, QSizeF size) {
    const QSize pixels(std::max(1, int(std::ceil(size.width() * 2))), std::max(1, int(std::ceil(size.height() * 2))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setFont(codeFont());
    painter.setPen(named("QLLoginTextColor", "#444444"));
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, character);
    return image;
}

}  // namespace

// ---- the code display

struct OTPCodeTextView::Position {
    std::shared_ptr<Layer> current = std::make_shared<Layer>();
    std::shared_ptr<Layer> next = std::make_shared<Layer>();
    QString currentText, nextText;
    bool hidden = false;
    int rolls = 0;  // animations started and not yet ended
};

OTPCodeTextView::OTPCodeTextView(QWidget *parent) : QLView(parent) {
    // Characters outside the display during the roll are not drawn.
    layer().masksToBounds = true;
    resize(100, 19);
}

OTPCodeTextView::~OTPCodeTextView() {
    lifetime_.end();
}

QString OTPCodeTextView::currentCharacter(int position) const {
    return positions_.at(position)->currentText;
}
QString OTPCodeTextView::nextCharacter(int position) const {
    return positions_.at(position)->nextText;
}
bool OTPCodeTextView::isPositionHidden(int position) const {
    return positions_.at(position)->hidden;
}
bool OTPCodeTextView::isRolling(int position) const {
    return positions_.at(position)->rolls > 0;
}
const Layer &OTPCodeTextView::currentLayer(int position) const {
    return *positions_.at(position)->current;
}
const Layer &OTPCodeTextView::nextLayer(int position) const {
    return *positions_.at(position)->next;
}

QString OTPCodeTextView::shownCode() const {
    QString code;
    for (const auto &p : positions_)
        if (!p->hidden) code += p->currentText;
    return code;
}

void OTPCodeTextView::placeLayers() {
    const double h = height();
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        auto &p = *positions_[i];
        const double x = kCharacterWidth * double(i);
        p.current->setFrame(QRectF(x, 0, kCharacterWidth, h));
        p.next->setFrame(QRectF(x, h, kCharacterWidth, h));  // y-up: directly above the slot
    }
}

void OTPCodeTextView::updateCode(const QString &code, bool animate) {
    // Whole user-perceived characters, so a combined character keeps its slot.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end)
        characters << code.mid(start, end - start);
    const int n = int(characters.size());
    if (n == 0) return;
    while (int(positions_.size()) < n) {
        auto position = std::make_unique<Position>();
        position->next->hidden = true;
        layer().addSublayer(position->current);
        layer().addSublayer(position->next);
        positions_.push_back(std::move(position));
    }
    placeLayers();
    const double h = height();
    for (int i = 0; i < n; ++i) {
        auto &p = *positions_[i];
        p.nextText = characters[i];
        p.next->contents = characterImage(characters[i], QSizeF(kCharacterWidth, h));
        p.next->hidden = false;
        p.next->setNeedsDisplay();
        std::weak_ptr<bool> alive = lifetime_.token();
        const QString character = characters[i];
        if (!animate) {
            Queue::main()->async([this, alive, i, character, n] {
                if (alive.lock()) arrive(i, character, n);
            });
            continue;
        }
        // The pair moves down by one display height: the slot's character leaves below, the next one enters.
        // The delay is waited for on the main queue, then the move starts from where the pair is.
        ++p.rolls;
        const double delay = kRollDelay + kRollStagger * i;
        Queue::main()->asyncLater(
            delay,
            [this, alive, i, character, n, h] {
                if (!alive.lock()) return;
                auto &slot = *positions_[i];
                for (const auto &l : {slot.current, slot.next}) {
                    Animation move = Animation::basic("position.y", std::nullopt, l->position.y() - h, kRollDuration,
                                                      Curve::easeInEaseOut());
                    if (l == slot.current) {
                        move.onStop = [this, alive, i, character, n](bool finished) {
                            if (!alive.lock()) return;
                            --positions_[i]->rolls;
                            // A roll replaced by a later code's roll leaves the slot to that one.
                            if (finished) arrive(i, character, n);
                        };
                    }
                    l->add(std::move(move), "roll");
                }
            },
            uiClock());
    }
    update();
}

void OTPCodeTextView::arrive(int i, const QString &character, int length) {
    auto &p = *positions_[i];
    p.currentText = character;
    p.current->contents = characterImage(character, QSizeF(kCharacterWidth, height()));
    p.current->setNeedsDisplay();
    p.next->hidden = true;
    // The last position of this code hides whatever an earlier, longer code left behind.
    if (i == length - 1) {
        for (std::size_t k = 0; k < positions_.size(); ++k) {
            positions_[k]->hidden = int(k) >= length;
            positions_[k]->current->hidden = positions_[k]->hidden;
        }
    }
    placeLayers();
    update();
}

// ---- the countdown ring

OTPDelegate::~OTPDelegate() = default;

namespace otpring {

QColor colorAt(double p) {
    static const QColor green = colorFromHex("#A8C957"), yellow = colorFromHex("#AACA00"),
                        orange = colorFromHex("#FD7700"), red = colorFromHex("#F81E00");
    if (p >= 0.83 && p <= 1) return green;
    if (p >= 0.67 && p < 0.83) return interpolate(green, yellow, (0.83 - p) / 0.16);
    if (p >= 0.4 && p < 0.67) return yellow;
    if (p >= 0.33 && p < 0.4) return interpolate(yellow, orange, (0.4 - p) / 0.07);
    if (p >= 0.26 && p < 0.33) return orange;
    if (p >= 0.17 && p < 0.26) return interpolate(orange, red, (0.26 - p) / 0.09);
    return red;
}

namespace {
constexpr double pi = std::numbers::pi;

// An arc as a polyline, from `start` to `end` going clockwise (decreasing angle) when `clockwise`.
void appendArc(QPainterPath &path, QPointF centre, double r, double start, double end, bool clockwise) {
    double sweep = clockwise ? start - end : end - start;
    sweep = std::fmod(sweep, 2 * pi);
    if (sweep < 0) sweep += 2 * pi;
    const int steps = std::max(1, int(std::ceil(sweep / (pi / 48))));
    for (int k = 0; k <= steps; ++k) {
        const double a = start + (clockwise ? -1 : 1) * sweep * k / steps;
        const QPointF point(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        if (k == 0 && path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
}
}  // namespace

QPainterPath backgroundCircle(double width, double height) {
    QPainterPath path;
    appendArc(path, QPointF(width / 2, height / 2), kRadius, 0, 2 * pi - 1e-9, false);
    path.closeSubpath();
    return path;
}

std::optional<OTPRingDrawing> drawingAt(double p, double width, double height, double invert) {
    if (!(p >= 0)) return std::nullopt;
    const double lw = kLineWidth, cx = width / 2, cy = height / 2;
    const double e = p > 0.97 ? 1 + std::cos(pi * (1 - p) / 0.03) : 0;
    const double r = kRadius - 3 * lw;
    const double u = std::asin(lw / r);
    double a, c, t;
    if (p < 0.5) {
        a = std::abs(std::cos(pi * (0.5 - p)));
        c = std::cos(pi * p);
        t = std::abs(c);
    } else {
        a = 1 - e;
        c = std::cos(pi * p);
        t = 0;
    }
    OTPRingDrawing drawing;
    drawing.startAngle = invert * (pi / 2 - (1 - t) * u - e * pi);
    drawing.endAngle = invert * pi * (0.5 - 2 * p);
    appendArc(drawing.wedge, QPointF(cx, cy), r, drawing.startAngle, drawing.endAngle, invert == 1);
    if (p > 0.75) {
        const double k = std::cos(pi * (0.5 - 2 * (p - 0.75)));
        drawing.wedge.lineTo(cx - (2 * k - 1) * lw, cy - invert * lw / 2);
    }
    drawing.wedge.lineTo(cx + a * lw, cy + c * invert * lw);
    drawing.wedge.closeSubpath();
    drawing.color = colorAt(p);
    drawing.wedgeLineWidth = p < 0.1 ? lw * 2 * p / 0.1 : lw * 2;
    return drawing;
}

}  // namespace otpring

OTPTimeRemainingRing::OTPTimeRemainingRing(QWidget *parent)
    : QLView(parent), background_(std::make_shared<Layer>()), wedge_(std::make_shared<Layer>()) {
    background_->lineWidth = otpring::kLineWidth;
    wedge_->lineWidth = 2 * otpring::kLineWidth;
    layer().addSublayer(background_);
    layer().addSublayer(wedge_);
    setFixedWidth(int(2 * otpring::kRadius + otpring::kLineWidth));
}

OTPTimeRemainingRing::~OTPTimeRemainingRing() = default;

double OTPTimeRemainingRing::mediaTime() {
    return std::chrono::duration<double>(uiClock()->now().time_since_epoch()).count();
}

double OTPTimeRemainingRing::progress() const {
    return (expiryTime_ - mediaTime()) / cycleTime_;
}

void OTPTimeRemainingRing::update(double timeRemaining, double totalTime) {
    cycleTime_ = totalTime > 0 ? totalTime : 30;
    expiryTime_ = mediaTime() + timeRemaining;
    counting_ = true;
    if (!isAnimationRunning_) startLoop();
}

void OTPTimeRemainingRing::startLoop() {
    if (!isVisible()) return;  // picked up by the next show
    ++loop_;
    updateRingProgress();
}

void OTPTimeRemainingRing::updateRingProgress() {
    isAnimationRunning_ = true;
    if (progress() >= 0) {
        QLView::update();
        QPointer<OTPTimeRemainingRing> self(this);
        const std::uint64_t loop = loop_;
        Queue::main()->asyncLater(
            otpring::kTick,
            [self, loop] {
                // A ring that is gone, hidden (which ends the loop) or restarted is left alone.
                if (self && self->loop_ == loop && self->isAnimationRunning_) self->updateRingProgress();
            },
            uiClock());
        return;
    }
    isAnimationRunning_ = false;
    counting_ = false;
    ++expiryCount_;
    if (auto delegate = delegate_.lock()) delegate->otpExpired();
}

void OTPTimeRemainingRing::showEvent(QShowEvent *event) {
    QLView::showEvent(event);
    if (counting_ && !isAnimationRunning_) startLoop();
}

void OTPTimeRemainingRing::hideEvent(QHideEvent *event) {
    QLView::hideEvent(event);
    isAnimationRunning_ = false;
    ++loop_;
}

void OTPTimeRemainingRing::updateLayer() {
    const double w = width(), h = height();
    background_->setFrame(QRectF(0, 0, w, h));
    wedge_->setFrame(QRectF(0, 0, w, h));
    background_->path = otpring::backgroundCircle(w, h);
    background_->strokeColor = named("QLProgressIndicatorBackgroundColor", "#D8D8D8");
    background_->fillColor = catalogueColor("QLOTPRingBackgroundColor").value_or(QColor(Qt::transparent));
    if (!counting_ && expiryTime_ == 0) return;  // nothing to show before the first update
    const auto drawing = otpring::drawingAt(progress(), w, h, invert);
    if (!drawing) return;  // the last wedge stays
    wedge_->path = drawing->wedge;
    wedge_->fillColor = drawing->color;
    wedge_->strokeColor = drawing->color;
    wedge_->lineWidth = drawing->wedgeLineWidth;
}

}  // namespace hearthcore::screens
