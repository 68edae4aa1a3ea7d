#include "Hearthcore/Screens/List/AchievementProgress.h"

#include <QFont>
#include <QResizeEvent>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using desktop::LayoutConstraint;
using desktop::PinEdge;

AchievementProgressBarDelegate::~AchievementProgressBarDelegate() = default;
AchievementProgressView::~AchievementProgressView() = default;
AchievementProgressViewModelDelegate::~AchievementProgressViewModelDelegate() = default;

QString achievementProgressText(std::int64_t completed, std::int64_t total) {
    const std::int64_t shown = std::clamp<std::int64_t>(completed, 0, std::max<std::int64_t>(total, 0));
    return localized(QString::number(shown) + QStringLiteral(" of ") +
                     QString::number(std::max<std::int64_t>(total, 0)) + QStringLiteral(" Achievements Unlocked"));
}

// --- the bar

AchievementProgressBar::AchievementProgressBar(QWidget *parent)
    : QLView(parent),
      progressIndicator_(new desktop::QLProgressBarIndicator(this)),
      titleLabel_(new QLabel(this)),
      titleLeading_(LayoutConstraint::pin(QString::fromLatin1(kTitleLeadingIdentifier), kTitleLeading)) {
    setObjectName(QStringLiteral("achievementProgressBar"));
    progressIndicator_->setObjectName(QStringLiteral("achievementProgressIndicator"));
    progressIndicator_->setBackgroundColor(desktop::palette::qlAchievementBarBackgroundColor());
    progressIndicator_->setProgressColor(desktop::palette::qlAchievementBarProgressColor());
    progressIndicator_->setup();
    progressIndicator_->installEventFilter(this);
    titleLabel_->setObjectName(QStringLiteral("achievementProgressTitle"));
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Dark text on the light green bar in either appearance.
    QPalette titlePalette = titleLabel_->palette();
    titlePalette.setColor(QPalette::WindowText, desktop::colorFromHex("#202020"));
    titleLabel_->setPalette(titlePalette);
    // The title sits over the bar, from its leading space to the bar's end.
    auto *pins = new desktop::PinLayout(this);
    pins->pin(*progressIndicator_, {{QStringLiteral("achievementProgressIndicator+left"), PinEdge::left, 0},
                                    {QStringLiteral("achievementProgressIndicator+right"), PinEdge::right, 0},
                                    {QStringLiteral("achievementProgressIndicator+top"), PinEdge::top, 0},
                                    {QStringLiteral("achievementProgressIndicator+bottom"), PinEdge::bottom, 0}});
    pins->pin(*titleLabel_, {{QString::fromLatin1(kTitleLeadingIdentifier), PinEdge::left, kTitleLeading},
                             {QStringLiteral("titleLabel+right"), PinEdge::right, -8},
                             {QStringLiteral("titleLabel+top"), PinEdge::top, 0},
                             {QStringLiteral("titleLabel+bottom"), PinEdge::bottom, 0}});
    installConstraint(*this, titleLeading_);
    installConstraint(*this, LayoutConstraint::height(kHeight));
    titleLabel_->setAccessibleName(localized("Achievements"));
    setAccessibleName(localized("Achievements"));
    showProgress(0, 0);
}

void AchievementProgressBar::showProgress(std::int64_t completed, std::int64_t total) {
    const std::int64_t all = std::max<std::int64_t>(total, 0);
    const std::int64_t shown = std::clamp<std::int64_t>(completed, 0, all);
    titleLabel_->setText(achievementProgressText(completed, total));
    progressIndicator_->setAccessibleDescription(titleLabel_->text());
    progressIndicator_->setMaxValue(double(std::max<std::int64_t>(all, 1)));
    progressIndicator_->animateIfNeeded(all == 0 ? 0.0 : double(shown));
    if (auto delegate = delegate_.lock()) delegate->didChange(shown, all);
}

bool AchievementProgressBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == progressIndicator_ && event->type() == QEvent::Resize) {
        // The indicator lays its track and fill out at its size: again at the new one, showing the same value
        // at once.
        const double shown = progressIndicator_->currentValue();
        progressIndicator_->setup();
        // The track fills the indicator from its own origin, and the fill stays within its rounded ends.
        progressIndicator_->layer().setFrame(QRectF(QPointF(0, 0), QSizeF(progressIndicator_->size())));
        progressIndicator_->layer().masksToBounds = true;
        progressIndicator_->setDoubleValue(shown - 1);
        progressIndicator_->setDoubleValue(shown);
    }
    return QLView::eventFilter(watched, event);
}

void AchievementProgressBar::reloadAchievementProgress(const std::shared_ptr<AchievementService> &service,
                                                       std::function<void()> completion) {
    if (!service) {
        if (completion) completion();
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    const QPointer<AchievementProgressBar> self(this);
    zip(service->getCompletedAchievementsCount(), service->getAllAchievements())
        .onComplete(ExecutionContext(Queue::main()),
                    [alive, self, completion](const Result<std::pair<std::int64_t, std::vector<AchievementPtr>>> &r) {
                        if (!alive.expired() && self && r.isSuccess())
                            self->showProgress(r.value().first, std::int64_t(r.value().second.size()));
                        if (completion) completion();
                    });
}

// --- the view model

std::shared_ptr<AchievementProgressViewModel> AchievementProgressViewModel::create(
    std::shared_ptr<AchievementService> service) {
    std::shared_ptr<AchievementProgressViewModel> model(new AchievementProgressViewModel(std::move(service)));
    if (model->service_) {
        if (auto event = model->service_->achievementsChangedEvent())
            model->changes_ = event->addHandler(model, [](AchievementProgressViewModel &self, const Unit &) {
                // The event may come from any thread; the state is the main queue's.
                std::weak_ptr<AchievementProgressViewModel> weak = self.weak_from_this();
                Queue::main()->async([weak] {
                    if (auto target = weak.lock()) target->refresh();
                });
            });
    }
    model->refresh();
    return model;
}

AchievementProgressViewModel::AchievementProgressViewModel(std::shared_ptr<AchievementService> service)
    : service_(std::move(service)) {}

AchievementProgressViewModel::~AchievementProgressViewModel() {
    if (changes_) changes_->dispose();
}

void AchievementProgressViewModel::refresh() {
    if (!service_) return;
    std::weak_ptr<AchievementProgressViewModel> weak = weak_from_this();
    service_->getUnseenAchievements().onSuccess(ExecutionContext(Queue::main()),
                                                [weak](const std::vector<AchievementPtr> &unseen) {
                                                    auto self = weak.lock();
                                                    if (!self) return;
                                                    self->newlyAchievedAvailable_ = !unseen.empty();
                                                    if (auto delegate = self->delegate_.lock())
                                                        delegate->achieveSaveUpdated();
                                                });
}

}  // namespace hearthcore::screens
