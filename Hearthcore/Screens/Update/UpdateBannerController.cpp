#include "Hearthcore/Screens/Update/UpdateBannerController.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"

namespace hearthcore::screens {

using desktop::Animation;
using desktop::QLButton;
using desktop::QLButtonStyle;
using desktop::QLView;

// Carries the release-notes page's messages to the banner without keeping it alive.
class UpdateBannerController::PageMessages final : public ScriptMessageHandler {
public:
    explicit PageMessages(UpdateBannerController *banner) : banner_(banner) {}
    void userContentControllerDidReceive(const ScriptMessage &message) override {
        if (banner_) banner_->presenter_->pageMessage(message, banner_->releaseNotesOrigin_);
    }
    QPointer<UpdateBannerController> banner_;
};

std::shared_ptr<UpdateBannerController> UpdateBannerController::create(UpdateBannerServices services) {
    return std::shared_ptr<UpdateBannerController>(new UpdateBannerController(std::move(services)));
}

void UpdateBannerController::registerIn(desktop::Storyboard &storyboard, UpdateBannerServices services) {
    storyboard.add(kIdentifier, [services] { return create(services); });
}

UpdateBannerController::UpdateBannerController(UpdateBannerServices services)
    : services_(std::move(services)),
      presenter_(std::make_unique<UpdateBannerPresenter>(*this, *services_.updateService, services_.mainApp)),
      pageMessages_(std::make_shared<PageMessages>(this)),
      height_(std::make_unique<desktop::AnimatedNumber>(kBannerHeight)) {
    if (!services_.pages) services_.pages = makeHTTPPageFetcher();
}

UpdateBannerController::~UpdateBannerController() {
    lifetime_.end();
    if (updateStatusHandler_) updateStatusHandler_->dispose();
}

std::unique_ptr<QLView> UpdateBannerController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("updateBanner");
    root->resize(320, static_cast<int>(kBannerHeight));
    QLView *view = root.get();
    updateBannerContainer_ = new QLView(view);
    updateBannerContainer_->setGeometry(0, 0, 320, static_cast<int>(kBannerHeight));
    updateBannerContainer_->layer().backgroundColor = QColor(0x2B, 0x3A, 0x4F);

    // The status takes the room the buttons leave; the buttons keep their titles' sizes and a gap between them.
    bannerRow_ = new QHBoxLayout(updateBannerContainer_);
    bannerRow_->setContentsMargins(12, 0, 6, 0);
    bannerRow_->setSpacing(10);
    spinner_ = new desktop::QLSpinner(updateBannerContainer_);
    spinner_->setGeometry(6, 12, 20, 20);
    spinner_->hide();
    statusLabel_ = new QLabel(updateBannerContainer_);
    statusLabel_->setObjectName("status");
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(12);
    statusLabel_->setFont(statusFont);
    QPalette statusPalette = statusLabel_->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::white);
    statusLabel_->setPalette(statusPalette);
    statusLabel_->setWordWrap(true);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerRow_->addWidget(statusLabel_, 1);

    // The banner is dark in both appearances: its links take the accent's light form, the close mark white.
    const QColor link = desktop::catalogueColor("QLAccentTextColor", true).value_or(QColor("#50BBFF"));
    whatsNewButton_ =
        new QLButton(QLButtonStyle::transparent, QStringLiteral("What's new"), {}, updateBannerContainer_);
    whatsNewButton_->setObjectName("whatsNew");
    updateButton_ = new QLButton(QLButtonStyle::transparent, QStringLiteral("Update"), {}, updateBannerContainer_);
    updateButton_->setObjectName("update");
    closeButton_ = new QLButton(QLButtonStyle::transparent, QStringLiteral("\u2715"), {}, updateBannerContainer_);
    closeButton_->setObjectName("close");
    closeButton_->setAccessibleName(QStringLiteral("Close"));
    for (QLButton *button : {whatsNewButton_.data(), updateButton_.data(), closeButton_.data()}) {
        button->setTextColorOverride(button == closeButton_ ? QColor(Qt::white) : link);
        button->setTitle(button->title());  // restyled with the override
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        bannerRow_->addWidget(button);
    }

    whatsNewContainer_ = new QLView(view);
    whatsNewContainer_->setObjectName("whatsNewContainer");
    whatsNewContainer_->setGeometry(0, static_cast<int>(kBannerHeight), 320, 0);
    whatsNewContainer_->hide();
    root->installEventFilter(this);

    connect(whatsNewButton_, &QLButton::clicked, this, [this] {
        if (services_.mainApp)
            toggleWhatsNew();
        else
            launchMainAppWhatsNew();
    });
    connect(updateButton_, &QLButton::clicked, this, [this] { update(); });
    connect(closeButton_, &QLButton::clicked, this, [this] { dismissBanner(); });
    height_->onChange = [this](double presented) {
        QLView *banner = viewIfLoaded();
        if (!banner) return;
        const int h = static_cast<int>(std::lround(presented));
        banner->resize(banner->width(), h);
        whatsNewContainer_->setGeometry(0, static_cast<int>(kBannerHeight), banner->width(),
                                        std::max(0, h - static_cast<int>(kBannerHeight)));
        // Closed, the notes are not shown at all (nor read out by a screen reader).
        whatsNewContainer_->setVisible(h > static_cast<int>(kBannerHeight));
        if (releaseNotesWebView_) releaseNotesWebView_->setGeometry(whatsNewContainer_->rect());
    };
    return root;
}

void UpdateBannerController::viewDidLoad() {
    QLViewController::viewDidLoad();
    auto self = std::static_pointer_cast<UpdateBannerController>(shared_from_this());
    updateStatusHandler_ = services_.updateService->onUpdateStatusChanged().addHandler(
        self, [](UpdateBannerController &banner, const UpdateStatus &status) {
            // Announced on any thread; the banner belongs to the main queue.
            QPointer<UpdateBannerController> guarded(&banner);
            Queue::main()->async([guarded, status] {
                if (guarded) guarded->presenter_->presentBanner(status);
            });
        });
    for (QLButton *button : {whatsNewButton_.data(), updateButton_.data()}) {
        if (button == updateButton_ && services_.mainApp) continue;
        QFont font = button->font();
        font.setUnderline(true);
        button->setFont(font);
    }
    viewIfLoaded()->hide();
}

bool UpdateBannerController::eventFilter(QObject *watched, QEvent *event) {
    // The banner's row and the notes below it are as wide as the banner.
    if (event->type() == QEvent::Resize && watched == viewIfLoaded()) {
        const int width = viewIfLoaded()->width();
        if (updateBannerContainer_) updateBannerContainer_->resize(width, static_cast<int>(kBannerHeight));
        if (whatsNewContainer_) whatsNewContainer_->resize(width, whatsNewContainer_->height());
    }
    return desktop::QLViewController::eventFilter(watched, event);
}

double UpdateBannerController::presentedHeight() const {
    return height_->presented();
}

void UpdateBannerController::apply(const BannerLook &look) {
    view();
    bannerRow_->setContentsMargins(12 + static_cast<int>(look.textOffset), 0, 6, 0);
    updateButton_->setVisible(look.buttonsShown);
    whatsNewButton_->setVisible(look.buttonsShown);
    statusLabel_->setText(look.text);
    switch (look.spinner) {
        case BannerSpinner::hidden:
            spinner_->hide();
            break;
        case BannerSpinner::started:
            spinner_->show();
            break;
        case BannerSpinner::shownAsIs:
            spinner_->QWidget::show();
            break;
    }
}

void UpdateBannerController::slide(bool in, Done done) {
    QLView *root = view();
    if (desktop::NavigationController *navigation = navigationController()) {
        navigation->setToastVisible(in, true, std::move(done));
        return;
    }
    const double H = root->height(), B = kBannerHeight;
    QPointer<QLView> guarded(root);
    desktop::ScopedTransaction transaction([guarded, in, done = std::move(done)] {
        if (guarded && !in) guarded->hide();
        if (done) done();
    });
    Animation animation = Animation::basic("transform.translation.y", in ? -H : -(H - B), in ? -(H - B) : -H, 0.28,
                                           desktop::Curve::easeInEaseOut());
    root->layer().add(std::move(animation.holdingEnd()));
    if (in) root->show();
}

void UpdateBannerController::animateContainer(double height, Done done) {
    desktop::AnimationGroup::run(
        0.28, desktop::Curve::easeInEaseOut(), [this, height] { height_->set(height); }, std::move(done));
}

void UpdateBannerController::showCheckmark(Done done) {
    spinner_->dismiss(desktop::OperationStatus::success, false, std::move(done));
}

void UpdateBannerController::loadReleaseNotes() {
    if (!whatsNewContainer_) return;
    dropReleaseNotes();
    auto *webView = new TextBrowserWebView(pageMessages_, services_.pages, whatsNewContainer_);
    webView->setNavigationDelegate(this);
    webView->setGeometry(whatsNewContainer_->rect());
    webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    webView->show();
    releaseNotesWebView_ = webView;
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.updateService->getReleaseNotesURL().onSuccess(
        ExecutionContext(Queue::main()), [this, alive](const std::string &address) {
            if (alive.expired() || !releaseNotesWebView_) return;
            const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty()) return;
            QUrl origin;
            origin.setScheme(url.scheme().toLower());
            origin.setHost(url.host().toLower());
            origin.setPort(url.port());
            releaseNotesOrigin_ = origin;
            releaseNotesWebView_->load(url, 60);
        });
}

void UpdateBannerController::dropReleaseNotes() {
    if (releaseNotesWebView_) releaseNotesWebView_->deleteLater();
    releaseNotesWebView_ = nullptr;
}

void UpdateBannerController::later(double seconds, Done task) {
    desktop::laterWhileAlive(lifetime_, seconds, std::move(task));
}

void UpdateBannerController::webViewDidFinish(WebView &webView) {
    webView.callJSFunction("getContentHeight", "");
}

void UpdateBannerController::launchMainAppWhatsNew() {
    if (services_.urls) services_.urls->open("Quenlock://whatsNew");
}

}  // namespace hearthcore::screens
