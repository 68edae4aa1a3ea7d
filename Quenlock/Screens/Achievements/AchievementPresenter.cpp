#include "Quenlock/Screens/Achievements/AchievementPresenter.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Achievements/AchievementArt.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::AchievementID;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

AchievementPresenterDelegate::~AchievementPresenterDelegate() = default;

// The clip's notices, held by the video view weakly; they reach the presenter only while it lives.
class AchievementPresenter::VideoEvents final : public hearthcore::screens::VideoViewDelegate {
public:
    explicit VideoEvents(AchievementPresenter *presenter)
        : presenter_(presenter), alive_(presenter->lifetime_.token()) {}
    void playerItemWillFinish() override {
        hearthcore::Queue::main()->async([presenter = presenter_, alive = alive_] {
            if (!alive.expired()) presenter->labelsOut();
        });
    }
    void playerItemDidFinish() override {
        hearthcore::Queue::main()->async([presenter = presenter_, alive = alive_] {
            if (!alive.expired() && presenter->running_) presenter->showNextAchievement();
        });
    }

private:
    AchievementPresenter *presenter_;
    std::weak_ptr<bool> alive_;
};

std::shared_ptr<AchievementPresenter> AchievementPresenter::create(AchievementPresenterServices services) {
    return std::shared_ptr<AchievementPresenter>(new AchievementPresenter(std::move(services)));
}

AchievementPresenter::AchievementPresenter(AchievementPresenterServices services)
    : services_(std::move(services)), catalogue_(hearthcore::Achievement::all()) {
    videoEvents_ = std::make_shared<VideoEvents>(this);
    registerAchievementVideos();
}

AchievementPresenter::~AchievementPresenter() {
    lifetime_.end();
}

std::unique_ptr<QLView> AchievementPresenter::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("achievementPresenter");
    followAppearance(*root);
    root->setAutoFillBackground(true);
    root->resize(800, 560);
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(24, 16, 24, 20);

    counterLabel_ = new QLabel(root.get());
    counterLabel_->setObjectName("counter");
    counterLabel_->setAlignment(Qt::AlignRight);
    layout->addWidget(counterLabel_);
    layout->addStretch(1);

    videoView_ = new hearthcore::screens::VideoView(nullptr, root.get());
    videoView_->setObjectName("achievementVideo");
    videoView_->setFixedSize(240, 240);
    videoView_->supportsMultipleAppearances = false;
    layout->addWidget(videoView_, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    achievementLabel_ = new QLabel(localized(QStringLiteral("Achievement unlocked!")), root.get());
    achievementLabel_->setObjectName("achievementHeading");
    QFont heading = achievementLabel_->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.7);
    heading.setBold(true);
    achievementLabel_->setFont(heading);
    achievementLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(achievementLabel_);
    layout->addSpacing(6);

    descriptionLabel_ = new QLabel(root.get());
    descriptionLabel_->setObjectName("achievementName");
    QFont name = descriptionLabel_->font();
    name.setPointSizeF(name.pointSizeF() * 1.25);
    descriptionLabel_->setFont(name);
    descriptionLabel_->setAlignment(Qt::AlignHCenter);
    descriptionLabel_->setWordWrap(true);
    layout->addWidget(descriptionLabel_);
    layout->addStretch(1);

    auto *bottom = new QHBoxLayout();
    bottom->addStretch(1);
    shareContainer_ = new QWidget(root.get());
    shareContainer_->setObjectName("shareControls");
    auto *shareLayout = new QHBoxLayout(shareContainer_);
    shareLayout->setContentsMargins(0, 0, 0, 0);
    shareButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Share")), {}, shareContainer_);
    shareButton_->setObjectName("shareThisBrom");
    // Apart from a tile's own "Share" call to action for a screen reader.
    shareButton_->setAccessibleName(localized(QStringLiteral("Share this achievement")));
    shareButton_->setMinimumWidth(120);
    shareLayout->addWidget(shareButton_);
    bottom->addWidget(shareContainer_);
    bottom->addStretch(1);
    skipButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Skip")), {}, root.get());
    skipButton_->setObjectName("skip");
    bottom->addWidget(skipButton_);
    layout->addLayout(bottom);

    shareMenu_ = new hearthcore::desktop::QLMenu(QString(), root.get());
    shareMenu_->setObjectName("shareMenu");
    connect(shareMenu_->addAction(localized(QStringLiteral("Share on Twitter"))), &QAction::triggered, this,
            [this] { shareOnFirstNetwork(); });
    connect(shareMenu_->addAction(localized(QStringLiteral("Share on Facebook"))), &QAction::triggered, this,
            [this] { shareOnSecondNetwork(); });
    connect(shareMenu_->addAction(localized(QStringLiteral("Download GIF"))), &QAction::triggered, this,
            [this] { shareDownload(); });
    connect(shareButton_, &QLButton::clicked, this, [this] { shareThisBrom(); });
    connect(skipButton_, &QLButton::clicked, this, [this] { skip(); });

    achievementLabel_->hide();
    descriptionLabel_->hide();
    counterLabel_->hide();
    shareContainer_->hide();
    return root;
}

void AchievementPresenter::presentInMainWindow(const std::vector<AchievementID> &achievements, bool checkCompleted,
                                               bool isReplay, std::function<void()> completion) {
    if (!services_.mainWindow.available || !services_.mainWindow.available()) {
        QL_LOG_ERROR("Failed to find mainWindowAchievementView");
        // Whoever waits on the presentation goes on: nothing is shown.
        if (completion) completion();
        return;
    }
    present(achievements, checkCompleted, isReplay, std::move(completion));
}

void AchievementPresenter::present(const std::vector<AchievementID> &achievements, bool checkCompleted, bool isReplay,
                                   std::function<void()> completion) {
    completion_ = std::move(completion);
    const int run = ++generation_;
    if (!checkCompleted) {
        show(achievements, isReplay);
        return;
    }
    if (!services_.achievementService) {
        QL_LOG_ERROR("no achievement service to ask which achievements to present");
        finishPresentation();
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.achievementService->getAllAchievements().onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [this, alive, run, achievements,
         isReplay](const hearthcore::Result<std::vector<hearthcore::AchievementPtr>> &reply) {
            if (alive.expired() || run != generation_) return;
            if (!reply.isSuccess()) {
                QL_LOG_ERROR("cannot read the achievements to present: {}",
                             reply.error().toDescriptiveString().value_or("unknown error"));
                finishPresentation();
                return;
            }
            auto left = achievementsToPresent(reply.value(), achievements);
            if (left.empty()) {
                finishPresentation();
                return;
            }
            show(std::move(left), isReplay);
        });
}

void AchievementPresenter::show(std::vector<AchievementID> achievements, bool isReplay) {
    QWidget *root = view();
    if (services_.mainWindow.present) {
        presentedOnTarget_ = true;
        services_.mainWindow.present(root);
    }
    startQueue(std::move(achievements), isReplay);
}

void AchievementPresenter::startQueue(std::vector<AchievementID> achievements, bool isReplay) {
    view();
    if (!counterLabel_ || !shareContainer_ || !videoView_) {
        finishPresentation();
        return;
    }
    ++generation_;
    running_ = true;
    queue_.start(std::move(achievements));
    counterLabel_->setVisible(queue_.counterShown());
    shareContainer_->setVisible(isReplay);
    videoView_->setDelegate(videoEvents_);
    showNextAchievement();
}

void AchievementPresenter::showNextAchievement() {
    const auto id = queue_.takeNext();
    // The view went with the window it was shown on: the run ends.
    if (!id || !counterLabel_ || !videoView_) {
        finishPresentation();
        return;
    }
    ++generation_;
    auto entry = catalogue_.find(*id);
    next_ = entry == catalogue_.end() ? nullptr : entry->second;
    counterLabel_->setText(QString::fromStdString(queue_.counterText()));
    animateNextAchievement();
}

void AchievementPresenter::animateNextAchievement() {
    if (!next_) {
        // No catalogue entry: counted, not shown.
        showNextAchievement();
        return;
    }
    const AchievementID id = next_->achievementID();
    if (auto &service = services_.achievementService) {
        // Neither result stops the show.
        service->obtain(id, true).flatMap(
            [service, id](const hearthcore::Unit &) { return service->seenCompletedAchievement(id); });
    }
    achievementLabel_->hide();
    descriptionLabel_->hide();
    descriptionLabel_->setText(QString::fromStdString(next_->alternateName()));
    videoView_->setVideoFileName(QString::fromStdString(next_->content().videoName));
    videoView_->notifyPlayerWillFinishSecondsBeforeEnd(kLabelsOutBeforeEnd);
    videoView_->play();
    const int shown = generation_;
    hearthcore::desktop::laterWhileAlive(lifetime_, kLabelsInDelay, [this, shown] {
        if (shown != generation_ || !running_ || !achievementLabel_ || !descriptionLabel_) return;
        achievementLabel_->show();
        descriptionLabel_->show();
    });
}

void AchievementPresenter::labelsOut() {
    if (!running_ || !achievementLabel_ || !descriptionLabel_) return;
    achievementLabel_->hide();
    descriptionLabel_->hide();
}

void AchievementPresenter::finishPresentation() {
    ++generation_;
    running_ = false;
    if (presentedOnTarget_) {
        presentedOnTarget_ = false;
        if (services_.mainWindow.dismiss) services_.mainWindow.dismiss();
    }
    if (videoView_) {
        videoView_->stop();
        videoView_->setDelegate(nullptr);
    }
    auto completion = std::move(completion_);
    completion_ = nullptr;
    delegate_.reset();
    if (completion) completion();
}

void AchievementPresenter::skip() {
    if (running_ && videoView_) videoView_->skip();
}

void AchievementPresenter::shareThisBrom() {
    if (!shareButton_ || !shareMenu_ || !videoView_) return;
    videoView_->pause();
    std::weak_ptr<bool> alive = lifetime_.token();
    shareMenu_->onMenuClose([this, alive] {
        if (!alive.expired() && videoView_) videoView_->resume();
    });
    const QPoint anchor = shareButton_->mapToGlobal(
        QPoint(shareButton_->width() / 2 - shareMenu_->sizeHint().width() / 2, shareButton_->height() + 10));
    shareMenu_->popup(anchor);
}

void AchievementPresenter::shareOnFirstNetwork() {
    if (delegate_.expired() || !next_ || !services_.urls) return;
    if (auto link = next_->twitterShareLink()) services_.urls->open(*link);
}

void AchievementPresenter::shareOnSecondNetwork() {
    if (delegate_.expired() || !next_ || !services_.urls) return;
    if (auto link = next_->facebookShareLink()) services_.urls->open(*link);
}

void AchievementPresenter::shareDownload() {
    auto delegate = delegate_.lock();
    if (delegate && next_) delegate->downloadGIF(next_);
}

}  // namespace quenlock
