#include "Hearthcore/Screens/List/SyncBarController.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

using desktop::Layer;
using desktop::QLView;

SyncBarControllerDelegate::~SyncBarControllerDelegate() = default;

// --- the age table

SyncDisplay syncAgeDisplay(const std::optional<Date> &date, Date now) {
    if (!date) return {QStringLiteral("sync-error"), localized("Not Synced")};
    const double elapsed = (now - *date).count();
    const auto whole = [elapsed](double unit) { return static_cast<long long>(std::floor(elapsed / unit)); };
    if (whole(1) <= 59) return {QStringLiteral("sync-up-to-date"), localized("Up to date")};
    const long long minutes = whole(60);
    if (minutes <= 9) return {QStringLiteral("sync-up-to-date"), localized("A few minutes ago")};
    if (minutes <= 59)
        return {QStringLiteral("sync-up-to-date"),
                localized(QString::number(minutes) + QStringLiteral(" minutes ago"))};
    const long long hours = whole(3600);
    if (hours <= 24)
        return {QStringLiteral("sync-warning"),
                localized(QString::number(hours) + QStringLiteral(" hour") +
                          (hours == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" ago"))};
    if (hours <= 48) return {QStringLiteral("sync-warning"), localized("Yesterday")};
    return {QStringLiteral("sync-error"), localized(QString::number(whole(86400)) + QStringLiteral(" days ago"))};
}

QPainterPath syncingIconPath(const QRectF &bounds, double lineWidth) {
    const double cx = bounds.center().x(), cy = bounds.center().y();
    const double r = bounds.width() / 2 - lineWidth / 2;
    const double c = 0.9396926207859084, s = 0.3420201433256687, e = lineWidth / 4;
    const QRectF circle(cx - r, cy - r, 2 * r, 2 * r);
    // QPainterPath measures angles anticlockwise in a y-down space; the layer is y-up, so the sweeps are
    // mirrored to keep the arcs where the y-up formulas put them.
    QPainterPath path;
    path.moveTo(cx + c * r, cy + s * r);
    path.arcTo(circle, -20, -165);
    path.moveTo(cx - c * r, cy - s * r);
    path.arcTo(circle, -200, -165);
    const QPointF p1(cx + c * r + e, cy + s * r + e);
    path.moveTo(p1);
    path.lineTo(p1 + QPointF(-4, 0));
    path.moveTo(p1);
    path.lineTo(p1 + QPointF(0, 4));
    const QPointF p2(cx - c * r - e, cy - s * r - e);
    path.moveTo(p2);
    path.lineTo(p2 + QPointF(4, 0));
    path.moveTo(p2);
    path.lineTo(p2 + QPointF(0, -4));
    return path;
}

AchieveSaveLayout achieveSaveLayout(double currentValue, double maxValue) {
    if (maxValue > currentValue) return {35, 265};
    return {45, 170};
}

AchieveSaveDecision achieveSaveDecision(const InAppMessagePtr &message, bool hasViewModel,
                                        bool newlyAchievedAvailable) {
    if (!message) return AchieveSaveDecision::hide;
    const std::string &id = message->id();
    if (id.starts_with("store_review") || id.starts_with("tweet") || !id.starts_with("achieve_save"))
        return AchieveSaveDecision::unchanged;
    if (!hasViewModel) return AchieveSaveDecision::unchanged;
    if (newlyAchievedAvailable) return AchieveSaveDecision::hide;
    if (id == "achieve_save_prompt" || id == "achieve_save_completed_prompt") return AchieveSaveDecision::hideAndLayOut;
    return AchieveSaveDecision::showAndLayOut;
}

namespace {

// The bar's four icons, drawn once into the kit's image catalogue.
void registerSyncIcons() {
    static const bool registered = [] {
        const auto icon = [](const QColor &colour, int mark) {
            QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(3, 3, 22, 22));
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            if (mark == 0) {  // a check mark
                p.drawPolyline(QPolygonF({QPointF(9, 14.5), QPointF(12.5, 18), QPointF(19, 10.5)}));
            } else if (mark == 1) {  // an exclamation mark
                p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
                p.drawPoint(QPointF(14, 19.5));
            } else if (mark == 2) {  // a cross
                p.drawLine(QPointF(10, 10), QPointF(18, 18));
                p.drawLine(QPointF(18, 10), QPointF(10, 18));
            } else {  // two arrows chasing each other
                p.drawArc(QRectF(8, 8, 12, 12), 30 * 16, 150 * 16);
                p.drawArc(QRectF(8, 8, 12, 12), 210 * 16, 150 * 16);
            }
            return image;
        };
        auto &catalogue = desktop::ImageCatalogue::shared();
        catalogue.add(QStringLiteral("sync-up-to-date"), icon(QColor("#3CB371"), 0));
        catalogue.add(QStringLiteral("sync-warning"), icon(QColor("#F0A030"), 1));
        catalogue.add(QStringLiteral("sync-error"), icon(QColor("#E0524A"), 2));
        catalogue.add(QStringLiteral("sync-now"), icon(QColor("#3B8BEB"), 3));
        return true;
    }();
    (void)registered;
}

// The overlay button's hover observer: the button owns it, and it reaches the bar only while the bar lives.
class HoverForwarder final : public desktop::HoverableDelegate {
public:
    explicit HoverForwarder(std::weak_ptr<SyncBarController> bar) : bar_(std::move(bar)) {}
    void onHoverStart(QWidget &view) override {
        if (auto bar = bar_.lock()) bar->onHoverStart(view);
    }
    void onHoverEnd(QWidget &view) override {
        if (auto bar = bar_.lock()) bar->onHoverEnd(view);
    }

private:
    std::weak_ptr<SyncBarController> bar_;
};

}  // namespace

// --- the bar

std::shared_ptr<SyncBarController> SyncBarController::create(SyncBarServices services) {
    return std::shared_ptr<SyncBarController>(new SyncBarController(std::move(services)));
}

SyncBarController::SyncBarController(SyncBarServices services)
    : services_(std::move(services)), lastSyncStatusString_(localized("Up to date")) {
    registerSyncIcons();
}

SyncBarController::~SyncBarController() {
    if (syncHandler_) syncHandler_->dispose();
}

std::unique_ptr<QLView> SyncBarController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("syncBar");
    root->layer().backgroundColor = desktop::catalogueColor("QLWindowBackgroundColor").value_or(QColor("#F6F6F6"));
    auto *column = new QVBoxLayout(root.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (MAINAPP) {
        // The achievement progress over the sync row, and the achieve-save prompt under it.
        auto *achievements = new QWidget(root.get());
        achievements->setObjectName("achievements");
        auto *stack = new QVBoxLayout(achievements);
        stack->setContentsMargins(12, 8, 12, 0);
        stack->setSpacing(6);
        achievementProgressBar_ = new AchievementProgressBar(achievements);
        stack->addWidget(achievementProgressBar_);
        achieveSaveView_ = new QLView(achievements);
        achieveSaveView_->setObjectName("achieveSave");
        achieveSaveView_->layer().backgroundColor = desktop::palette::qlBackgroundSecondaryColor();
        achieveSaveView_->layer().cornerRadius = 6;
        auto *prompt = new QHBoxLayout(achieveSaveView_);
        prompt->setContentsMargins(8, 4, 8, 4);
        achieveSaveLabel_ = new QLabel(achieveSaveView_);
        achieveSaveLabel_->setObjectName("achieveSaveText");
        achieveSaveLabel_->setWordWrap(true);
        desktop::followKitAppearance(*achieveSaveLabel_);  // the text colour of the current appearance
        prompt->addWidget(achieveSaveLabel_);
        achieveSaveWidth_ = desktop::LayoutConstraint::width(achieveSaveLayout(0, 1).promptWidth);
        desktop::installConstraint(*achieveSaveView_, achieveSaveWidth_);
        achieveSaveView_->hide();
        stack->addWidget(achieveSaveView_, 0, Qt::AlignHCenter);
        column->addWidget(achievements);
    }
    syncRow_ = new QWidget(root.get());
    syncRow_->setObjectName("syncRow");
    syncRow_->setFixedSize(300, int(kRowHeight));
    auto *separator = new desktop::HorizontalSeparator(syncRow_);
    separator->color = QColor("#D8D8D8");
    separator->width = 1;
    separator->setGeometry(0, 0, 300, 1);
    syncIconImageView_ = new desktop::ImageView(syncRow_);
    syncIconImageView_->setObjectName("syncIcon");
    syncIconImageView_->setGeometry(12, 8, 20, 20);
    syncStatusLabel_ = new QLabel(syncRow_);
    syncStatusLabel_->setObjectName("syncStatus");
    syncStatusLabel_->setGeometry(40, 8, 240, 20);
    syncOverlayButton_ = new desktop::QLButton(desktop::QLButtonStyle::transparent, QString(), {}, syncRow_);
    syncOverlayButton_->setObjectName("syncOverlay");
    syncOverlayButton_->setAccessibleName(localized("Sync now"));
    syncOverlayButton_->setGeometry(0, 0, 300, int(kRowHeight));
    syncOverlayButton_->raise();
    column->addWidget(syncRow_);
    root->resize(300, root->sizeHint().height());
    return root;
}

void SyncBarController::viewDidLoad() {
    QLViewController::viewDidLoad();
    syncIconImageView_->hide();
    syncStatusLabel_->hide();

    auto self = std::static_pointer_cast<SyncBarController>(shared_from_this());
    hoverForwarder_ = std::make_shared<HoverForwarder>(self);
    syncOverlayButton_->setHoverDelegate(hoverForwarder_);
    connect(syncOverlayButton_, &QPushButton::clicked, this, [this] { syncNow(); });

    // The event may come from the sync's own thread: everything it changes is done on the main queue.
    std::weak_ptr<SyncBarController> weak = self;
    syncHandler_ = services_.syncService->onSyncStatusChanged().addHandler(
        self, [weak](SyncBarController &, const SyncStatusReport &report) {
            Queue::main()->async([weak, report] {
                if (auto bar = weak.lock()) bar->handleSyncStatus(report.status, report.lastSyncDate);
            });
        });

    auto vault = services_.accountService->getVaultStatus();
    auto sync = services_.syncService->getSyncStatus();
    std::shared_ptr<SyncService> syncService = services_.syncService;
    vault.onSuccess(ExecutionContext(Queue::main()), [sync, syncService](const VaultStatus &status) {
        if (status != VaultStatus::unlocked) return;
        sync.onSuccess(ExecutionContext(Queue::main()), [syncService](const SyncStatusReport &report) {
            if (report.status != SyncStatus::syncing) (void)syncService->sync();
        });
    });

    if (MAINAPP && achievementProgressBar_) {
        achievementProgressBar_->progressIndicator()->backgroundCornerRadius = 13;
        QFont title = achievementProgressBar_->titleLabel()->font();
        title.setPixelSize(13);
        achievementProgressBar_->titleLabel()->setFont(title);
        achievementProgressBar_->setDelegate(std::weak_ptr<AchievementProgressBarDelegate>(self));
        updateAchieveSaveIfNeeded(InAppMessageAppContext::items);
    }
}

void SyncBarController::updateAchieveSaveIfNeeded(InAppMessageAppContext context) {
    if (!services_.inAppMessages || !achieveSaveView_) return;
    std::weak_ptr<SyncBarController> weak = std::static_pointer_cast<SyncBarController>(shared_from_this());
    services_.inAppMessages->shouldShow(context, true)
        .onSuccess(ExecutionContext(Queue::main()), [weak](const InAppMessagePtr &message) {
            if (auto bar = weak.lock()) bar->applyAchieveSave(message);
        });
}

void SyncBarController::applyAchieveSave(const InAppMessagePtr &message) {
    if (!achieveSaveView_) return;
    const AchieveSaveDecision decision =
        achieveSaveDecision(message, viewModel_ != nullptr, viewModel_ && viewModel_->newlyAchievedAvailable());
    switch (decision) {
        case AchieveSaveDecision::unchanged:
            return;
        case AchieveSaveDecision::hide:
            achieveSaveView_->hide();
            return;
        case AchieveSaveDecision::hideAndLayOut:
            achieveSaveView_->hide();
            break;
        case AchieveSaveDecision::showAndLayOut:
            achieveSaveLabel_->setText(QString::fromStdString(message->title()));
            achieveSaveView_->show();
            break;
    }
    const desktop::QLProgressBarIndicator *indicator = achievementProgressBar_->progressIndicator();
    const AchieveSaveLayout layout = achieveSaveLayout(indicator->currentValue(), indicator->maxValue());
    achievementProgressBar_->titleLabelLeadCsrt()->setConstant(layout.titleLeading);
    if (auto width = desktop::firstConstraint(*achieveSaveView_, desktop::LayoutConstraint::Attribute::width))
        width->setConstant(layout.promptWidth);
}

void SyncBarController::didChange(std::int64_t, std::int64_t) {
    auto owner = delegate();
    updateAchieveSaveIfNeeded(owner && owner->isShowingVaultItems() ? InAppMessageAppContext::items
                                                                    : InAppMessageAppContext::none);
}

void SyncBarController::handleSyncStatus(SyncStatus status, std::optional<Date> date) {
    syncStatus_ = status;
    if (status == SyncStatus::syncing) {
        startSyncAnimation();
    } else {
        updateSyncData(date);
    }
}

void SyncBarController::updateSyncData(const std::optional<Date> &date) {
    lastSyncDate_ = date;
    const SyncDisplay display = syncAgeDisplay(date, services_.now());
    removeAnimatedSyncView();
    syncIconImageView_->show();
    syncStatusLabel_->show();
    showIcon(display.imageName);
    syncStatusLabel_->setText(display.text);
    lastSyncImageName_ = display.imageName;
    lastSyncStatusString_ = display.text;
}

void SyncBarController::showIcon(const QString &name) {
    shownImageName_ = name;
    syncIconImageView_->setImagePath(name);
}

void SyncBarController::startSyncAnimation() {
    syncIconImageView_->hide();
    syncStatusLabel_->show();
    syncStatusLabel_->setText(QStringLiteral("Syncing"));
    loadAnimatedSyncView();
}

void SyncBarController::loadAnimatedSyncView() {
    removeAnimatedSyncView();
    animatedSyncingView_ = new QLView(view());
    animatedSyncingView_->setObjectName("syncingIcon");
    animatedSyncingView_->setGeometry(syncIconImageView_->geometry());
    animatedSyncingView_->show();
    animatedSyncingView_->raise();
    syncOverlayButton_->raise();

    auto shape = std::make_shared<Layer>();
    shape->name = "syncingShape";
    const QRectF bounds(0, 0, animatedSyncingView_->width(), animatedSyncingView_->height());
    shape->bounds = bounds;
    shape->anchorPoint = {0.5, 0.5};
    shape->position = bounds.center();
    shape->lineWidth = 1;
    shape->strokeColor = QColor("#676767");
    shape->fillColor = QColor();
    shape->path = syncingIconPath(bounds, 1);
    desktop::Animation rotation;
    rotation.keyPath = "transform.rotation.z";
    rotation.from = 2 * std::numbers::pi;
    rotation.to = 0.0;
    rotation.duration = kRotationDuration;
    rotation.curve = desktop::Curve::linear();
    rotation.repeatCount = desktop::Animation::infinite;
    shape->add(rotation, kRotationKey);
    animatedSyncingView_->layer().addSublayer(shape);
}

void SyncBarController::removeAnimatedSyncView() {
    if (animatedSyncingView_) animatedSyncingView_->deleteLater();
    if (animatedSyncingView_) animatedSyncingView_->hide();
    animatedSyncingView_ = nullptr;
}

void SyncBarController::onHoverStart(QWidget &view) {
    if (&view != syncOverlayButton_.data() || syncStatus_ == SyncStatus::syncing) return;
    showIcon(QStringLiteral("sync-now"));
    syncStatusLabel_->setText(QStringLiteral("Sync Now"));
}

void SyncBarController::onHoverEnd(QWidget &view) {
    if (&view != syncOverlayButton_.data() || syncStatus_ == SyncStatus::syncing) return;
    showIcon(lastSyncImageName_);
    syncStatusLabel_->setText(lastSyncStatusString_);
}

void SyncBarController::syncNow() {
    if (syncStatus_ == SyncStatus::syncing) return;
    (void)services_.syncService->sync();
}

}  // namespace hearthcore::screens
