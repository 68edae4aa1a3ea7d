#include "Quenlock/Screens/Camera/BromChompView.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Quenlock/Link/AppLocalServices.h"

namespace quenlock {

using hearthcore::desktop::AnimationGroup;
using hearthcore::desktop::Curve;

std::vector<ChompStep> chompTimeline(double height) {
    std::vector<ChompStep> steps;
    double start = 0;
    for (int step = 0; step < kJiggleCount; ++step) {
        double amplitude = (kJiggleCount - 1 - step) * kJiggleStepRatio * height;
        if (step % 2 == 1) amplitude = -amplitude;
        const bool bite = step == 0;
        const double duration = bite ? kChompDuration : kJiggleDuration / kJiggleCount;
        steps.push_back(
            {step, start, duration, bite ? Curve::easeIn() : Curve::easeInEaseOut(), amplitude / 2, -amplitude / 2});
        start += duration;
    }
    return steps;
}

// ---- the parts

namespace {

const QColor kLip(0xd9, 0x4a, 0x3d);
const QColor kInside(0x6e, 0x17, 0x22);
const QColor kTooth(0xf6, 0xf2, 0xe8);
const QColor kToothEdge(0xc9, 0xc0, 0xae);
constexpr int kTeeth = 9;

}  // namespace

BromChompMouthPartImageView::BromChompMouthPartImageView(Part part, QWidget *parent) : QWidget(parent), part_(part) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BromChompMouthPartImageView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const bool top = part_ == Part::mouthTop || part_ == Part::teethTop;
    if (part_ == Part::mouthTop || part_ == Part::mouthBottom) {
        // The lip: a band whose inner edge bows towards the bite, the inside of the mouth darker along it.
        painter.fillRect(r, kLip);
        const double bow = std::min(r.height() * 0.35, 18.0);
        QPainterPath inside;
        if (top) {
            inside.moveTo(r.left(), r.bottom());
            inside.quadTo(r.center().x(), r.bottom() - 2 * bow, r.right(), r.bottom());
        } else {
            inside.moveTo(r.left(), r.top());
            inside.quadTo(r.center().x(), r.top() + 2 * bow, r.right(), r.top());
        }
        inside.closeSubpath();
        painter.fillPath(inside, kInside);
        return;
    }
    // A row of pointed teeth along the bite.
    const double width = r.width() / kTeeth;
    painter.setPen(QPen(kToothEdge, 1));
    painter.setBrush(kTooth);
    for (int i = 0; i < kTeeth; ++i) {
        const double left = r.left() + i * width;
        QPainterPath tooth;
        if (top) {
            tooth.moveTo(left, r.top());
            tooth.lineTo(left + width, r.top());
            tooth.lineTo(left + width / 2, r.bottom());
        } else {
            tooth.moveTo(left, r.bottom());
            tooth.lineTo(left + width, r.bottom());
            tooth.lineTo(left + width / 2, r.top());
        }
        tooth.closeSubpath();
        painter.drawPath(tooth);
    }
}

// ---- the mouth

BromChompView::BromChompView(QWidget *parent, std::shared_ptr<AppAudioPlayer> audioPlayer)
    : QWidget(parent), audioPlayer_(std::move(audioPlayer)) {
    setObjectName("bromChomp");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    using Part = BromChompMouthPartImageView::Part;
    mouthTop_ = new BromChompMouthPartImageView(Part::mouthTop, this);
    teethTop_ = new BromChompMouthPartImageView(Part::teethTop, this);
    mouthBottom_ = new BromChompMouthPartImageView(Part::mouthBottom, this);
    teethBottom_ = new BromChompMouthPartImageView(Part::teethBottom, this);
    for (auto *number : {&topY_, &topHeight_, &bottomY_, &bottomHeight_})
        number->onChange = [this](double) { place(); };
    if (audioPlayer_) {
        audioPlayer_->preload(AppAudioPlayer::kChomp);
        audioPlayer_->preload(AppAudioPlayer::kRawr);
    }
    place();
}

BromChompView::~BromChompView() = default;

double BromChompView::teethHeight() const {
    return std::round(height() * 0.07);
}

void BromChompView::place() {
    const double h = height(), w = width();
    const double teeth = teethHeight();
    const double mouth = h / 2 - teeth;
    const double topY = topY_.presented(), topAdjust = topHeight_.presented();
    const double bottomY = bottomY_.presented(), bottomAdjust = bottomHeight_.presented();
    const auto set = [](QWidget *part, double y, double height, double width) {
        if (part)
            part->setGeometry(0, static_cast<int>(std::round(y)), static_cast<int>(width),
                              std::max(0, static_cast<int>(std::round(height))));
    };
    // The upper half hangs from the top, pushed up by −Y; the lower stands on the bottom, pushed down by −Y.
    set(mouthTop_, topY, mouth + topAdjust, w);
    set(teethTop_, topY + mouth + topAdjust, teeth, w);
    const double bottomMouthTop = h - bottomY - (mouth + bottomAdjust);
    set(mouthBottom_, bottomMouthTop, mouth + bottomAdjust, w);
    set(teethBottom_, bottomMouthTop - teeth, teeth, w);
}

void BromChompView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // An open mouth stays out of the picture at any size.
    const double out = height() / 2.0;
    if (topY_.value() < 0 && !topY_.isAnimating()) topY_.set(-out);
    if (bottomY_.value() < 0 && !bottomY_.isAnimating()) bottomY_.set(-out);
    place();
}

void BromChompView::open(bool animated, std::function<void()> completion) {
    place();
    const double top = -(mouthTop_->height() + teethTop_->height());
    const double bottom = -(mouthBottom_->height() + teethBottom_->height());
    if (!animated) {
        topY_.set(top);
        bottomY_.set(bottom);
        place();
        if (completion) completion();
        return;
    }
    AnimationGroup::run(
        kChompDuration, Curve::easeIn(),
        [&] {
            topY_.set(top);
            bottomY_.set(bottom);
        },
        std::move(completion));
}

void BromChompView::chomp(std::function<void()> onChomp, std::function<void()> completion) {
    jiggle(0, std::move(onChomp), std::move(completion));
    QPointer<BromChompView> self = this;
    hearthcore::Queue::main()->asyncLater(
        kChompDuration - kChompAudioPreOffset,
        [self] {
            if (self && self->audioPlayer_) self->audioPlayer_->play(AppAudioPlayer::kChomp);
        },
        hearthcore::desktop::uiClock());
}

void BromChompView::jiggle(int step, std::function<void()> onChomp, std::function<void()> completion) {
    if (step >= kJiggleCount) {
        if (completion)
            hearthcore::Queue::main()->asyncLater(kChompCompletionDelay, std::move(completion),
                                                  hearthcore::desktop::uiClock());
        return;
    }
    const ChompStep s = chompTimeline(height())[static_cast<std::size_t>(step)];
    QPointer<BromChompView> self = this;
    AnimationGroup::run(
        s.duration, s.curve,
        [&] {
            topHeight_.set(s.topHeight);
            bottomHeight_.set(s.bottomHeight);
            if (step == 0) {
                topY_.set(0);
                bottomY_.set(0);
            }
        },
        [self, step, onChomp = std::move(onChomp), completion = std::move(completion)]() mutable {
            if (!self) return;
            if (step == 0 && onChomp) onChomp();
            self->jiggle(step + 1, {}, std::move(completion));
        });
}

std::vector<QPointer<QWidget>> BromChompView::hideNonMouthSubviews() {
    std::vector<QPointer<QWidget>> hidden;
    for (QObject *child : children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (!view || qobject_cast<BromChompMouthPartImageView *>(view) || view->isHidden()) continue;
        view->hide();
        hidden.emplace_back(view);
    }
    return hidden;
}

void BromChompTransitionAnimator::animatePresentation(hearthcore::desktop::ViewController &presented,
                                                      hearthcore::desktop::ViewController &presenting) {
    auto *leaving = qobject_cast<ViewController *>(&presenting);
    auto *coming = qobject_cast<ViewController *>(&presented);
    QWidget *mouthHome = bromChompView_ ? bromChompView_->parentWidget() : nullptr;
    if (!leaving || !coming || !mouthHome || !presenting.viewIfLoaded() ||
        unqualifiedClassName(presented.metaObject()->className()) != kRevealedScreen)
        return ViewControllerNavigationTransitionAnimator::animatePresentation(presented, presenting);

    leaving->transitionWillDisappear();
    coming->transitionWillAppear();
    hearthcore::desktop::QLView *stage = presenting.view();
    hearthcore::desktop::QLView *arriving = presented.view();
    arriving->setParent(stage);
    arriving->setGeometry(stage->rect());
    arriving->show();
    // The closed mouth over the whole window, the old screen's content hidden behind it.
    BromChompView &mouth = *bromChompView_;
    const QRect home = mouth.geometry();
    const auto hidden = mouth.hideNonMouthSubviews();
    mouth.setParent(stage);
    mouth.setGeometry(stage->rect());
    mouth.show();
    mouth.raise();
    if (QWidget *content = leaving->contentView()) content->hide();

    auto hold = std::make_shared<std::pair<std::shared_ptr<hearthcore::desktop::ViewController>,
                                           std::shared_ptr<hearthcore::desktop::ViewController>>>(
        presented.weak_from_this().lock(), presenting.weak_from_this().lock());
    QPointer<ViewController> gone(leaving), shown(coming);
    QPointer<BromChompView> mouthView(&mouth);
    QPointer<QWidget> homeView(mouthHome);
    mouth.open(true, [hold, gone, shown, mouthView, homeView, home, hidden] {
        if (mouthView && homeView) {
            mouthView->setParent(homeView);
            mouthView->setGeometry(home);
            mouthView->open(false);
            mouthView->show();
        }
        for (const auto &view : hidden)
            if (view) view->show();
        if (gone) gone->transitionDidDisappear();
        if (shown) shown->transitionDidAppear();
    });
}

}  // namespace quenlock
