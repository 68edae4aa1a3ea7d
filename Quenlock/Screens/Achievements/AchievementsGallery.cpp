#include "Quenlock/Screens/Achievements/AchievementsGallery.h"

#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Achievements/AchievementArt.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::AchievementID;
using hearthcore::AchievementPtr;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;
namespace palette = hearthcore::desktop::palette;

namespace {

constexpr int kMarkSide = 22;
constexpr int kIconSide = 72;

QPixmap pixmapOf(const QImage &image) {
    return QPixmap::fromImage(image);
}

void secondaryText(QLabel &label) {
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, hearthcore::desktop::isDarkMode() ? QColor("#B9B9BE") : QColor("#4F4F4F"));
    label.setPalette(colours);
}

}  // namespace

// ---- header

QLAchievementHeader::QLAchievementHeader(QWidget *parent) : QLView(parent) {
    setObjectName("achievementHeader");
    setFixedSize(kSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 150, 24, 12);
    layout->setSpacing(6);
    subtitleLabel_ = new QLabel(this);
    subtitleLabel_->setObjectName("subtitle");
    subtitleLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(subtitleLabel_);

    auto *row = new QHBoxLayout();
    progressStackView_ = new QWidget(this);
    progressStackView_->setObjectName("progressStack");
    auto *stack = new QHBoxLayout(progressStackView_);
    stack->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new hearthcore::desktop::QLProgressBarIndicator(progressStackView_);
    progressBar_->setObjectName("progressBar");
    progressBar_->setFixedSize(260, 10);
    progressBar_->setup();
    progressBar_->setAccessibleName(localized(QStringLiteral("Achievement progress")));
    stack->addWidget(progressBar_);
    progressLabel_ = new QLabel(progressStackView_);
    progressLabel_->setObjectName("progressLabel");
    stack->addWidget(progressLabel_);
    row->addWidget(progressStackView_);
    row->addStretch(1);
    popupButton_ = new QComboBox(this);
    popupButton_->setObjectName("filter");
    popupButton_->setAccessibleName(localized(QStringLiteral("Show")));
    for (auto filter : {FilterItemName::allAchievements, FilterItemName::unlocked, FilterItemName::locked})
        popupButton_->addItem(QString::fromUtf8(rawValue(filter).data(), static_cast<int>(rawValue(filter).size())));
    row->addWidget(popupButton_);
    layout->addLayout(row);
    connect(popupButton_, &QComboBox::textActivated, this, [this](const QString &title) { didSelect(title); });

    progressLabel_->hide();
    popupButton_->hide();
    progressStackView_->hide();
    subtitleLabel_->hide();
}

void QLAchievementHeader::didSelect(const QString &title) {
    const auto filter = filterItemNameFromRawValue(title.toStdString());
    if (filter && applyFilter) applyFilter(*filter);
}

void QLAchievementHeader::showProgress(int completed, int total) {
    const HeaderProgress progress = headerProgress(completed, total);
    subtitleLabel_->setText(localized(QString::fromUtf8(kGallerySubtitle.data(), int(kGallerySubtitle.size()))));
    subtitleLabel_->show();
    progressStackView_->show();
    popupButton_->setVisible(progress.filterShown);
    progressLabel_->show();
    progressLabel_->setText(QString::fromStdString(progress.label));
    progressBar_->animateIfNeeded(progress.shown);
}

void QLAchievementHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const bool dark = hearthcore::desktop::isDarkMode();
    painter.fillRect(rect(), dark ? QColor("#262A2E") : palette::qlAchievementHeaderBackgroundColor());
    painter.drawImage(QRect(0, 0, width(), 140), achievementHeaderArt(QSize(width(), 140), dark, devicePixelRatioF()));
}

// ---- cell

QLAchievementCell::QLAchievementCell(QWidget *parent) : QLView(parent) {
    setObjectName("achievementCell");
    setFixedSize(kSize);
    setAttribute(Qt::WA_Hover);
    iconView_ = new QLabel(this);
    iconView_->setObjectName("achievementIcon");
    iconView_->setGeometry(14, 14, kIconSide, kIconSide);
    completedIconView_ = new QLabel(this);
    completedIconView_->setObjectName("achievementCompleted");
    completedIconView_->setGeometry(14 + kIconSide - kMarkSide + 4, 14 + kIconSide - kMarkSide + 4, kMarkSide,
                                    kMarkSide);
    placeholder_ = new QLabel(this);
    placeholder_->setObjectName("revealPlaceholder");
    placeholder_->setGeometry(iconView_->geometry());
    placeholder_->setAutoFillBackground(true);
    placeholder_->hide();
    newLabel_ = new QLabel(this);
    newLabel_->setObjectName("newLabel");
    newLabel_->setPixmap(pixmapOf(achievementNewLabel(devicePixelRatioF())));
    newLabel_->setAccessibleName(localized(QStringLiteral("New")));
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName("achievementTitle");
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setGeometry(100, 14, 226, 20);
    infoLabel_ = new QLabel(this);
    infoLabel_->setObjectName("achievementInfo");
    infoLabel_->setWordWrap(true);
    infoLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLabel_->setGeometry(100, 36, 226, 48);
    secondaryText(*infoLabel_);
    unlockButton_ = new QLButton(QLButtonStyle::primary, QString(), {}, this);
    unlockButton_->setObjectName("achievementUnlock");
    unlockButton_->setGeometry(100, 88, 120, 26);
    connect(unlockButton_, &QLButton::clicked, this, [this] {
        if (unlock) unlock(*this);
    });
    updateNewLabel();
}

void QLAchievementCell::apply(const AchievementCellLook &look) {
    iconName_ = QString::fromStdString(look.iconName);
    iconView_->setPixmap(pixmapOf(achievementIcon(iconName_, kIconSide, devicePixelRatioF())));
    titleLabel_->setText(QString::fromStdString(look.title));
    infoLabel_->setText(QString::fromStdString(look.description));
    unlockButton_->setTitle(look.unlockShown ? QString::fromStdString(look.unlockTitle) : QString());
    unlockButton_->setVisible(look.unlockShown);
    if (look.fresh) {
        completedIconView_->hide();
    } else {
        completedIconView_->setPixmap(pixmapOf(achievementCheckmark(kMarkSide, devicePixelRatioF())));
        completedIconView_->setVisible(look.checkmarkShown);
    }
    setAccessibleName(titleLabel_->text());
    setAccessibleDescription(infoLabel_->text());
}

void QLAchievementCell::showPlaybackMark(bool playback) {
    completedIconView_->setPixmap(pixmapOf(playback ? achievementPlayback(kMarkSide, devicePixelRatioF())
                                                    : achievementCheckmark(kMarkSide, devicePixelRatioF())));
}

void QLAchievementCell::updateNewLabel() {
    newLabel_->setVisible(isNewLabelShown);
    newLabel_->setGeometry(width() - 52, isNewLabelShown ? 34 : 0, 40, 18);
}

void QLAchievementCell::playRevealAnimation() {
    placeholder_->hide();
    isNewLabelShown = false;
    updateNewLabel();
    hearthcore::desktop::laterWhileAlive(lifetime_, kNewLabelFadeSeconds, [this] {
        isNewLabelShown = true;
        updateNewLabel();
    });
}

void QLAchievementCell::enterEvent(QEnterEvent *event) {
    QLView::enterEvent(event);
    if (mouseEntered) mouseEntered(*this);
}

void QLAchievementCell::leaveEvent(QEvent *event) {
    QLView::leaveEvent(event);
    if (mouseExited) mouseExited(*this);
}

void QLAchievementCell::mouseReleaseEvent(QMouseEvent *event) {
    QLView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && didSelect)
        didSelect(*this);
}

void QLAchievementCell::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = hearthcore::desktop::isDarkMode();
    painter.setPen(QPen(dark ? QColor("#3A3D41") : QColor("#E1E3E6"), 1));
    painter.setBrush(dark ? QColor("#2B2E31") : QColor("#FFFFFF"));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- the gallery

std::shared_ptr<AchievementsGalleryController> AchievementsGalleryController::create(
    AchievementsGalleryServices services) {
    return std::shared_ptr<AchievementsGalleryController>(new AchievementsGalleryController(std::move(services)));
}

AchievementsGalleryController::AchievementsGalleryController(AchievementsGalleryServices services)
    : services_(std::move(services)) {}

AchievementsGalleryController::~AchievementsGalleryController() {
    lifetime_.end();
}

std::unique_ptr<QLView> AchievementsGalleryController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("achievementsGallery");
    followAppearance(*root);
    root->setAutoFillBackground(true);
    root->resize(kSize);
    root->installEventFilter(this);
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(root.get());
    scroll->setObjectName("achievementsScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget();
    content->setObjectName("achievementsContent");
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(9, 0, 9, 16);
    column->setSpacing(12);
    header_ = new QLAchievementHeader(content);
    header_->applyFilter = [this](FilterItemName filter) { applyFilter(filter); };
    column->addWidget(header_, 0, Qt::AlignHCenter);
    grid_ = new QWidget(content);
    grid_->setObjectName("achievementsGrid");
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(16);
    gridLayout_->setVerticalSpacing(12);
    column->addWidget(grid_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return root;
}

void AchievementsGalleryController::viewDidLoad() {
    ViewController::viewDidLoad();
    playUnseenAchievements();
    loadAchievements();
    std::weak_ptr<bool> alive = lifetime_.token();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this, alive](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !alive.expired()) playUnseenAchievements();
    });
    if (services_.achievementService) {
        if (auto event = services_.achievementService->achievementsChangedEvent()) {
            changes_ = event->addHandler(lifetime_.handle(), [this, alive](bool &, const hearthcore::Unit &) {
                hearthcore::Queue::main()->async([this, alive] {
                    if (alive.expired()) return;
                    loadAchievements();
                    reloadData();
                });
            });
        }
    }
}

void AchievementsGalleryController::viewDidAppear() {
    if (services_.dismissNotification) services_.dismissNotification();
}

bool AchievementsGalleryController::eventFilter(QObject *watched, QEvent *event) {
    // Hidden (its window closed, another screen in its place): shown again, it starts from every achievement.
    if (event->type() == QEvent::Hide && watched == viewIfLoaded() && filter_ != FilterItemName::allAchievements) {
        applyFilter(FilterItemName::allAchievements);
        if (header_) header_->popupButton()->setCurrentIndex(0);
    }
    return ViewController::eventFilter(watched, event);
}

void AchievementsGalleryController::loadAchievements() {
    if (!services_.achievementService) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.achievementService->getViewableAchievements().onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [this, alive](const hearthcore::Result<std::vector<AchievementPtr>> &reply) {
            if (alive.expired() || !reply.isSuccess()) return;
            all_.clear();
            for (const auto &achievement : reply.value())
                if (achievement) all_.push_back(achievement);
            applyFilter(filter_);
        });
}

void AchievementsGalleryController::applyFilter(FilterItemName filter) {
    filter_ = filter;
    presented_ = filteredAchievements(all_, filter);
    reloadData();
}

void AchievementsGalleryController::reloadData() {
    if (!gridLayout_) return;
    for (auto *cell : cells_) cell->deleteLater();
    for (auto *cell : cells_) gridLayout_->removeWidget(cell);
    cells_.clear();
    const hearthcore::Date now(std::chrono::system_clock::now());
    for (std::size_t i = 0; i < presented_.size(); ++i) {
        auto *cell = new QLAchievementCell(grid_);
        cell->setObjectName(QStringLiteral("achievementCell_") +
                            QString::fromUtf8(rawValue(presented_[i]->achievementID()).data()));
        gridLayout_->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2));
        cells_.push_back(cell);
        configure(*cell, presented_[i]);
        cell->show();
    }
    (void)now;
    updateHeaderProgress();
}

void AchievementsGalleryController::updateHeaderProgress() {
    if (!header_ || all_.empty()) return;
    int completed = 0;
    for (const auto &achievement : all_)
        if (achievement->isCompleted) ++completed;
    auto *bar = header_->progressBar();
    bar->backgroundCornerRadius = 4.0;
    bar->maxAnimationDuration = 1.5;
    bar->shouldScaleAnimationDuration = true;
    bar->setMaxValue(static_cast<double>(all_.size()));
    bar->setBackgroundColor(palette::qlAchievementBarBackgroundColor());
    bar->setProgressColor(palette::qlAchievementBarProgressColor());
    bar->setProgressCompletedColor(hearthcore::desktop::colorFromHex("#50BBFF"));
    header_->showProgress(completed, static_cast<int>(all_.size()));
}

void AchievementsGalleryController::configure(QLAchievementCell &cell, const AchievementPtr &achievement) {
    const AchievementCellLook look = cellLook(*achievement, hearthcore::Date(std::chrono::system_clock::now()));
    cell.apply(look);
    cell.didSelect = [this](QLAchievementCell &c) { didSelect(c); };
    cell.unlock = [this](QLAchievementCell &c) { unlock(c); };
    cell.mouseEntered = [this](QLAchievementCell &c) {
        if (auto a = achievementOf(c); a && a->isCompleted) c.showPlaybackMark(true);
    };
    cell.mouseExited = [this](QLAchievementCell &c) {
        if (auto a = achievementOf(c); a && a->isCompleted) c.showPlaybackMark(false);
    };
    if (!look.fresh) return;
    if (look.newLabelShown) {
        cell.isNewLabelShown = true;
        cell.updateNewLabel();
        return;
    }
    QPalette colours = cell.revealPlaceholder()->palette();
    colours.setColor(QPalette::Window, palette::qlWindowBackgroundColor());
    cell.revealPlaceholder()->setPalette(colours);
    cell.revealPlaceholder()->show();
    QPointer<QLAchievementCell> guarded(&cell);
    hearthcore::desktop::laterWhileAlive(lifetime_, kRevealDelay, [guarded] {
        if (guarded) guarded->playRevealAnimation();
    });
    if (!services_.achievementService) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    std::weak_ptr<hearthcore::Achievement> weak = achievement;
    services_.achievementService->postAchievementRevealed(achievement->achievementID())
        .onSuccess(hearthcore::ExecutionContext(hearthcore::Queue::main()), [alive, weak](const hearthcore::Unit &) {
            if (auto kept = weak.lock(); kept && !alive.expired()) kept->revealed = true;
        });
}

AchievementPtr AchievementsGalleryController::achievementOf(const QLAchievementCell &cell) const {
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i] == &cell && i < presented_.size()) return presented_[i];
    return nullptr;
}

void AchievementsGalleryController::didSelect(QLAchievementCell &cell) {
    auto achievement = achievementOf(cell);
    if (achievement && achievement->isCompleted) present({achievement->achievementID()});
}

void AchievementsGalleryController::playUnseenAchievements() {
    if (!services_.achievementService) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.achievementService->getUnseenAchievements().onSuccess(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [this, alive](const std::vector<AchievementPtr> &unseen) {
            if (alive.expired() || unseen.empty()) return;
            std::vector<AchievementID> ids;
            for (const auto &achievement : unseen)
                if (achievement) ids.push_back(achievement->achievementID());
            if (!ids.empty()) present(ids);
        });
}

void AchievementsGalleryController::present(const std::vector<AchievementID> &ids) {
    auto presenter = services_.presenter ? services_.presenter() : nullptr;
    if (!presenter) {
        QL_LOG_ERROR("Failed to find mainWindowAchievementView");
        return;
    }
    auto self = std::static_pointer_cast<AchievementsGalleryController>(shared_from_this());
    presenter->setDelegate(std::shared_ptr<AchievementPresenterDelegate>(self, this));
    std::weak_ptr<bool> alive = lifetime_.token();
    presenter->presentInMainWindow(ids, false, true, [this, alive] {
        if (alive.expired()) return;
        reloadData();
    });
}

void AchievementsGalleryController::unlock(QLAchievementCell &cell) {
    auto achievement = achievementOf(cell);
    if (!achievement || !services_.callToAction) return;
    const AchievementCallToAction action = callToAction(achievement->achievementID());
    if (action == AchievementCallToAction::none) {
        QL_LOG_WARNING("CTA not implemented for {} achievemenet", achievement->name());
        return;
    }
    services_.callToAction(action);
}

void AchievementsGalleryController::downloadGIF(const AchievementPtr &achievement) {
    if (!achievement) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    downloadAchievementGif(*achievement, services_.gifSettings, [this, alive](const GifDownloadOutcome &outcome) {
        if (alive.expired()) return;
        if (outcome.saved && services_.revealFile) services_.revealFile(*outcome.saved);
        if (onDownloadFinished) onDownloadFinished(outcome);
    });
}

}  // namespace quenlock
