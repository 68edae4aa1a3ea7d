#include "Quenlock/Screens/NewDeviceLogin/OnboardingViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingFrames.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 440;
constexpr int kCheckSide = 40;

struct BrowserRow {
    OnboardingBrowser browser;
    const char *name;  // as the helper lists it
    const char *title;
};
constexpr BrowserRow kBrowserRows[] = {
    {OnboardingBrowser::chrome, "Chrome", "Add to Chrome"},
    {OnboardingBrowser::firefox, "Firefox", "Add to Firefox"},
};

QLabel *headerLabel(const QString &text, QWidget *parent) {
    auto *header = new QLabel(text, parent);
    header->setObjectName("header");
    QFont font = header->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    header->setFont(font);
    header->setAlignment(Qt::AlignHCenter);
    header->setWordWrap(true);
    return header;
}

QLabel *bodyLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("subtitle");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

OnboardingViewControllerDelegate::~OnboardingViewControllerDelegate() = default;

OnboardingViewController::OnboardingViewController(OnboardingServices services) : services_(std::move(services)) {
    registerOnboardingFrames();
    if (!services_.installChromeExtension)
        services_.installChromeExtension = [] { return hearthcore::BrowserHelper::installChromeExtension(); };
    if (!services_.installFirefoxExtension)
        services_.installFirefoxExtension = [] { return hearthcore::BrowserHelper::installFirefoxExtension(); };
}

OnboardingViewController::~OnboardingViewController() {
    lifetime_.end();
    if (onBrowserExtensionInstalledEvent_) onBrowserExtensionInstalledEvent_->dispose();
}

QLButton *OnboardingViewController::addButton(OnboardingBrowser browser) const {
    return rows_[static_cast<int>(browser)].add;
}
QLabel *OnboardingViewController::addedLabel(OnboardingBrowser browser) const {
    return rows_[static_cast<int>(browser)].added;
}
QLView *OnboardingViewController::checkView(OnboardingBrowser browser) const {
    return rows_[static_cast<int>(browser)].check;
}

std::unique_ptr<QLView> OnboardingViewController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName(QString::fromUtf8(rawValue(screenType.value_or(OnboardingScreenType::importScreen))));
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);
    switch (screenType.value_or(OnboardingScreenType::importScreen)) {
        case OnboardingScreenType::importScreen:
            buildImport(column, layout);
            break;
        case OnboardingScreenType::putBromInBrowser:
            buildPutExtension(column, layout);
            break;
        case OnboardingScreenType::congrats:
            buildCongrats(column, layout);
            break;
        case OnboardingScreenType::noBrowserItems:
            buildNoBrowserItems(column, layout);
            break;
    }
    layout->addSpacing(18);
    if (actionButton_) {
        layout->addWidget(actionButton_);
        layout->addSpacing(6);
        connect(actionButton_, &QLButton::clicked, this, [this] { actionPressed(); });
    }
    skipButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Skip")), {}, column);
    skipButton_->setObjectName("skip");
    skipButton_->setAutoDefault(true);
    layout->addWidget(skipButton_);
    layout->addStretch();
    connect(skipButton_, &QLButton::clicked, this, [this] { skipPressed(); });
    setContentView(content);
    return root;
}

void OnboardingViewController::buildImport(QWidget *column, QVBoxLayout *layout) {
    layout->addWidget(headerLabel(localized(QStringLiteral("Bring your logins along")), column));
    layout->addSpacing(10);
    layout->addWidget(bodyLabel(localized(QStringLiteral("Quenlock can take the logins Chrome saved on this "
                                                         "computer, or a file exported from another password "
                                                         "manager. You review them before anything is added.")),
                                column));
    actionButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Import from Chrome")), {}, column);
    actionButton_->setObjectName("action");
    actionButton_->setAutoDefault(true);
    importCsvButton_ = new QLButton(QLButtonStyle::secondary,
                                    localized(QStringLiteral("Import from another password manager")), {}, column);
    importCsvButton_->setObjectName("importCsv");
    importCsvButton_->setAutoDefault(true);
    layout->addSpacing(18);
    layout->addWidget(importCsvButton_);
    layout->addSpacing(6);
    connect(importCsvButton_, &QLButton::clicked, this, [this] { importFromAnotherPasswordManagerPressed(); });
}

void OnboardingViewController::buildPutExtension(QWidget *column, QVBoxLayout *layout) {
    layout->addWidget(headerLabel(localized(QStringLiteral("Put Quenlock in your browser")), column));
    layout->addSpacing(10);
    layout->addWidget(bodyLabel(localized(QStringLiteral("With the extension your browser fills in your logins and "
                                                         "saves the new ones.")),
                                column));
    layout->addSpacing(18);
    for (const BrowserRow &entry : kBrowserRows) {
        Row &row = rows_[static_cast<int>(entry.browser)];
        auto *line = new QWidget(column);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(QString::fromLatin1(entry.name), line);
        name->setObjectName(QStringLiteral("browser%1").arg(entry.name));
        lineLayout->addWidget(name, 1);
        row.check = new QLView(line);
        row.check->setObjectName(QStringLiteral("check%1").arg(entry.name));
        row.check->setFixedSize(kCheckSide, kCheckSide);
        lineLayout->addWidget(row.check);
        row.added = new QLabel(localized(QStringLiteral("Added")), line);
        row.added->setObjectName(QStringLiteral("added%1").arg(entry.name));
        row.added->setAccessibleName(localized(QStringLiteral("%1 added")).arg(entry.name));
        row.added->hide();
        lineLayout->addWidget(row.added);
        row.add = new QLButton(QLButtonStyle::secondary, localized(QString::fromLatin1(entry.title)), {}, line);
        row.add->setObjectName(QStringLiteral("add%1").arg(entry.name));
        row.add->setAutoDefault(true);
        lineLayout->addWidget(row.add);
        layout->addWidget(line);
        layout->addSpacing(8);
        const OnboardingBrowser browser = entry.browser;
        connect(row.add, &QLButton::clicked, this, [this, browser] { browserPressed(browser); });
    }
    actionButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Continue")), {}, column);
    actionButton_->setObjectName("action");
    actionButton_->setAutoDefault(true);
}

void OnboardingViewController::buildCongrats(QWidget *column, QVBoxLayout *layout) {
    layout->addWidget(headerLabel(localized(QStringLiteral("You're all set")), column));
    layout->addSpacing(18);
    const QString lines[3] = {localized(QStringLiteral("Your account is made")),
                              localized(QStringLiteral("Your vault is encrypted on this device")),
                              localized(QStringLiteral("Only your Master Password opens it"))};
    for (int i = 0; i < 3; ++i) {
        auto *line = new QWidget(column);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        congratsChecks_[i] = new QLView(line);
        congratsChecks_[i]->setObjectName(QStringLiteral("checkMark%1").arg(i + 1));
        congratsChecks_[i]->setFixedSize(kCheckSide, kCheckSide);
        lineLayout->addWidget(congratsChecks_[i]);
        congratsLines_[i] = new QLabel(lines[i], line);
        congratsLines_[i]->setObjectName(QStringLiteral("textField%1").arg(i + 1));
        congratsLines_[i]->hide();
        lineLayout->addWidget(congratsLines_[i], 1);
        layout->addWidget(line);
        layout->addSpacing(6);
    }
    actionButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Open my vault")), {}, column);
    actionButton_->setObjectName("action");
    actionButton_->setAutoDefault(true);
}

void OnboardingViewController::buildNoBrowserItems(QWidget *column, QVBoxLayout *layout) {
    layout->addWidget(headerLabel(localized(QStringLiteral("No logins to import")), column));
    layout->addSpacing(10);
    layout->addWidget(bodyLabel(localized(QStringLiteral("Chrome has no saved logins on this computer that "
                                                         "Quenlock could read.")),
                                column));
    layout->addSpacing(12);
    videoView_ = new hearthcore::screens::VideoView(nullptr, column);
    videoView_->setObjectName("noBrowserItemsVideo");
    videoView_->setFixedSize(220, 150);
    layout->addWidget(videoView_, 0, Qt::AlignHCenter);
}

bool OnboardingViewController::isOnboarding() const {
    return services_.onBoardingService && services_.onBoardingService->isOnBoarding();
}

void OnboardingViewController::postStage() {
    if (!screenType || !isOnboarding() || !services_.orvenelService) return;
    std::optional<hearthcore::OVStageName> stage;
    switch (*screenType) {
        case OnboardingScreenType::importScreen:
            stage = hearthcore::OVStageName::importLogins;
            break;
        case OnboardingScreenType::putBromInBrowser:
            stage = hearthcore::OVStageName::addExtensions;
            break;
        case OnboardingScreenType::congrats:
            stage = hearthcore::OVStageName::createAccountComplete;
            break;
        case OnboardingScreenType::noBrowserItems:
            break;
    }
    if (stage) (void)services_.orvenelService->viewedStage(*stage, true, false);
}

void OnboardingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    postStage();
    if (!screenType) return;
    // The congratulations are the last screen: there is nothing to skip to.
    skipButton_->setVisible((isOnboarding() && *screenType != OnboardingScreenType::congrats) ||
                            *screenType == OnboardingScreenType::noBrowserItems);
    switch (*screenType) {
        case OnboardingScreenType::putBromInBrowser:
            refreshExtension();
            if (!onBrowserExtensionInstalledEvent_ && services_.browserAgent) {
                eventTarget_ = std::make_shared<QPointer<OnboardingViewController>>(this);
                onBrowserExtensionInstalledEvent_ = services_.browserAgent->browserExtensionInstalledEvent().addHandler(
                    eventTarget_, [](QPointer<OnboardingViewController> &self, const std::string &) {
                        QPointer<OnboardingViewController> guarded = self;
                        hearthcore::Queue::main()->async([guarded] {
                            if (guarded) guarded->extensionInstalled();
                        });
                    });
            }
            break;
        case OnboardingScreenType::congrats:
            startCongratulations();
            break;
        case OnboardingScreenType::noBrowserItems:
            // The view takes the dark twin itself in the dark appearance.
            videoView_->setVideoFileName(QString::fromLatin1(kNoBrowserItemsClipName));
            videoView_->play();
            break;
        case OnboardingScreenType::importScreen:
            break;
    }
}

void OnboardingViewController::viewDidAppear() {
    // The keyboard starts on the screen's way on.
    QWidget *first = actionButton_ && actionButton_->isVisible() ? static_cast<QWidget *>(actionButton_)
                                                                 : static_cast<QWidget *>(skipButton_);
    if (first && viewIfLoaded() && viewIfLoaded()->window() && first->isVisible())
        first->setFocus(Qt::OtherFocusReason);
}

void OnboardingViewController::extensionInstalled() {
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (window && services_.windows) services_.windows->makeKeyAndOrderFront(window);
    refreshExtension();
}

void OnboardingViewController::refreshExtension() {
    if (!services_.vaultService) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.vaultService->getBrowsers().onSuccess(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                                                    [this, alive](const std::vector<std::string> &names) {
                                                        if (!alive.expired()) updateRows(names);
                                                    });
}

void OnboardingViewController::updateRows(const std::vector<std::string> &browsers) {
    for (const std::string &name : browsers) {
        for (const BrowserRow &entry : kBrowserRows) {
            if (name != entry.name) continue;
            Row &row = rows_[static_cast<int>(entry.browser)];
            if (!row.add || !row.add->isEnabled()) continue;
            const OnboardingBrowser browser = entry.browser;
            hearthcore::desktop::laterWhileAlive(lifetime_, kRowMarkDelay, [this, browser] { markAdded(browser); });
        }
    }
}

void OnboardingViewController::markAdded(OnboardingBrowser browser) {
    Row &row = rows_[static_cast<int>(browser)];
    if (!row.add || !row.add->isEnabled()) return;  // marked by an earlier refresh meanwhile
    row.add->setEnabled(false);
    row.add->hide();
    if (actionButton_) actionButton_->setEnabled(true);
    row.added->show();
    hearthcore::desktop::laterWhileAlive(lifetime_, kRowMarkDelay, [this, browser] {
        Row &marked = rows_[static_cast<int>(browser)];
        marked.animation =
            std::make_unique<hearthcore::desktop::FrameAnimation>(QStringLiteral("success_checkmark_"), true, false);
        marked.animation->targetView = marked.check;
        marked.animation->setFrameRate(kCheckFrameRate);
        marked.animation->start([] {});
    });
}

void OnboardingViewController::startCongratulations() {
    frameAnimation_ = std::make_unique<hearthcore::desktop::FrameAnimation>(
        onboardingCheckmarkName(hearthcore::desktop::isDarkMode()), false, false);
    for (int i = 0; i < 3; ++i) {
        hearthcore::desktop::laterWhileAlive(lifetime_, kCongratsStepDelays[i], [this, i] {
            if (QLabel *line = congratsLines_[i]) line->show();
            if (QLView *check = congratsChecks_[i])
                hearthcore::desktop::animateIn(check->layer(), hearthcore::desktop::SlideDirection::right, 0.2f);
            if (!frameAnimation_) return;
            // Each line's check plays the one animation again, pointed at its own view.
            if (i > 0 && congratsChecks_[i - 1] && frameAnimation_->currentImage()) {
                congratsChecks_[i - 1]->layer().contents = *frameAnimation_->currentImage();
                congratsChecks_[i - 1]->layer().setNeedsDisplay();
            }
            frameAnimation_->targetView = congratsChecks_[i];
            if (i == 0) frameAnimation_->setFrameRate(kCheckFrameRate);
            frameAnimation_->start([] {});
        });
    }
}

void OnboardingViewController::browserPressed(OnboardingBrowser browser) {
    onboardingResult_ = OnboardingResult::didAddExtension;
    const bool opened =
        browser == OnboardingBrowser::chrome ? services_.installChromeExtension() : services_.installFirefoxExtension();
    if (!opened) QL_LOG_ERROR("the extension's page could not be opened");
}

void OnboardingViewController::actionPressed() {
    // Chrome's cookies are never deleted here: they are another program's data.
    if (auto *next = delegate()) next->onboardingViewControllerDidFinish(*this, onboardingResult_);
}

void OnboardingViewController::skipPressed() {
    if (auto *next = delegate()) next->onboardingViewControllerDidSkip(*this);
}

void OnboardingViewController::backPressed() {
    if (auto *next = delegate()) next->onboardingViewControllerDidGoBack(*this);
}

void OnboardingViewController::importFromAnotherPasswordManagerPressed() {
    if (auto *next = delegate()) next->onboardingViewControllerDidChooseImport(*this);
}

void registerOnboardingScreens(hearthcore::desktop::Storyboard &storyboard, OnboardingServices services) {
    for (const auto type : {OnboardingScreenType::importScreen, OnboardingScreenType::putBromInBrowser,
                            OnboardingScreenType::congrats, OnboardingScreenType::noBrowserItems}) {
        storyboard.add(std::string(rawValue(type)), [services, type] {
            auto screen = std::make_shared<OnboardingViewController>(services);
            screen->screenType = type;
            return screen;
        });
    }
}

void OnboardingViewController::loadForInAppWindow() {
    view();
    if (actionButton_) actionButton_->setHidden(true);
    if (skipButton_) skipButton_->setHidden(true);
}

}  // namespace quenlock
