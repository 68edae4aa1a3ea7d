#include "Quenlock/Shell/MainWindowController.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <random>
#include <utility>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "Quenlock/Screens/BackupKit/CreateBackupKitWindowController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyProvideKey.h"
#include "Quenlock/Screens/SignUp/SignUpScreens.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/OpeningScreen.h"
#include "Quenlock/Shell/StartingWindow.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::VaultStatus;
using hearthcore::desktop::Storyboard;
using hearthcore::screens::LockScreenController;
using hearthcore::screens::LockScreenOption;

AgentLink::~AgentLink() = default;

// ---- the main window

MainWindowController::MainWindowController(Dependencies dependencies)
    : WindowController(std::make_unique<hearthcore::desktop::QLWindow>(), dependencies.environment),
      dependencies_(std::move(dependencies)) {
    if (!dependencies_.clock) dependencies_.clock = hearthcore::desktop::uiClock();
    if (!dependencies_.runAlert) dependencies_.runAlert = [](QLAlert &alert) { return alert.runModal(); };
    if (!dependencies_.random) {
        auto generator = std::make_shared<std::mt19937>(std::random_device{}());
        dependencies_.random = [generator] { return static_cast<std::uint32_t>((*generator)()); };
    }
    if (!dependencies_.environment.screens) {
        dependencies_.environment.screens = [] {
            std::vector<QRect> areas;
            if (auto *primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
            return areas;
        };
    }
    window()->setObjectName(QStringLiteral("mainWindow"));
    window()->setWindowTitle(QStringLiteral("Quenlock"));
    // Brought to the front again when the app is opened again or a link arrives.
    window()->setProperty("restorable", true);
    window()->resize(kSize);
    setFrameAutosaveName(kMainWindowAutoSaveName);
    if (dependencies_.sleep) registerForSleepEvents(*dependencies_.sleep);
    // Until the helper reports the vault's status: what the start is doing or waiting for.
    pushViewController(std::make_shared<StartingScreen>(), false);
    if (dependencies_.agent) {
        auto target = std::make_shared<QPointer<MainWindowController>>(this);
        progressTarget_ = target;
        onStartProgress_ = dependencies_.agent->onStartProgress().addHandler(
            target, [](QPointer<MainWindowController> &self, const std::string &line) {
                QPointer<MainWindowController> guarded = self;
                hearthcore::Queue::main()->async([guarded, line] {
                    if (!guarded) return;
                    if (auto starting = std::dynamic_pointer_cast<StartingScreen>(guarded->topScreen()))
                        starting->setStatus(QString::fromStdString(line));
                });
            });
    }
}

MainWindowController::~MainWindowController() {
    lifetime_.end();
    removeClickMonitor();
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    if (onAgentStatusChanged_) onAgentStatusChanged_->dispose();
    if (onStartProgress_) onStartProgress_->dispose();
}

void MainWindowController::windowDidLoad() {
    installClickMonitor();
    startAgent();
    if (dependencies_.windows) dependencies_.windows->makeKeyAndOrderFront(window());
}

void MainWindowController::startAgent() {
    QL_LOG_INFO("startAgent");
    if (!dependencies_.agent) {
        QL_LOG_ERROR("no link to the helper");
        return;
    }
    ++startsRequested_;
    std::weak_ptr<bool> alive = lifetime_.token();
    dependencies_.agent->startAgent().onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                                                 [this, alive](const hearthcore::Result<Unit> &result) {
                                                     if (alive.expired()) return;
                                                     if (result.isSuccess()) {
                                                         agentDidStart();
                                                     } else {
                                                         agentDidFailToStart(result.error());
                                                     }
                                                 });
}

void MainWindowController::agentDidStart() {
    // The services were registered once, before the first start; their proxies follow the new connection.
    if (auto favicons = service<hearthcore::screens::FaviconService>()) favicons->populateFavicons();
    subscribeToAccountEvents();
    if (!onAgentStatusChanged_) {
        auto target = std::make_shared<QPointer<MainWindowController>>(this);
        agentStatusTarget_ = target;
        onAgentStatusChanged_ = dependencies_.agent->onAgentStatusChanged().addHandler(
            target, [](QPointer<MainWindowController> &self, const std::pair<AgentStatus, AgentStatus> &change) {
                QPointer<MainWindowController> guarded = self;
                hearthcore::Queue::main()->async([guarded, change] {
                    if (guarded) guarded->handleAgentStatusChange(change);
                });
            });
    }
    if (dependencies_.loadPublicSuffixList) dependencies_.loadPublicSuffixList();
}

void MainWindowController::subscribeToAccountEvents() {
    auto account = service<hearthcore::AccountService>();
    if (!account) return;
    if (!onVaultStatusChanged_) {
        auto target = std::make_shared<QPointer<MainWindowController>>(this);
        vaultStatusTarget_ = target;
        onVaultStatusChanged_ = account->vaultLockEvent().addHandler(
            target, [](QPointer<MainWindowController> &self, const VaultStatus &status) {
                if (self) self->handleVaultStatus(status);
            });
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    account->getVaultStatus().onSuccess(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                                        [this, alive](const VaultStatus &status) {
                                            if (!alive.expired()) handleVaultStatus(status);
                                        });
}

void MainWindowController::agentDidFailToStart(const SharedError &error) {
    if (error.area<hearthcore::AgentError>() == hearthcore::AgentError::installHelperDenied) {
        showFatalAlert(CriticalError::installPermissionDenied, true);
        return;
    }
    QL_LOG_ERROR("connectToAgent error: {}", error.toDescriptiveString().value_or(error.name()));
    restartAgentOrQuit();
}

void MainWindowController::restartAgentOrQuit() {
    const auto now = dependencies_.clock->now();
    const std::chrono::duration<double> interval(kMinimumAllowedConsecutiveHelperCrashInterval);
    if (lastHelperCrash_ && now - *lastHelperCrash_ < interval) {
        showFatalAlert(std::nullopt, true);
        return;
    }
    lastHelperCrash_ = now;
    std::weak_ptr<bool> alive = lifetime_.token();
    hearthcore::Queue::main()->async([this, alive] {
        if (!alive.expired()) startAgent();
    });
}

void MainWindowController::handleAgentStatusChange(std::pair<AgentStatus, AgentStatus> change) {
    if (change.first != AgentStatus::connected || change.second != AgentStatus::disconnected) return;
    showLockScreen({});
    // The lock screen now covers the vault whatever was shown: the next status is judged from "locked", so an
    // unlocked vault after the restart ends the lock screen instead of leaving it up.
    currentVaultStatus_ = VaultStatus::locked;
    restartAgentOrQuit();
}

void MainWindowController::showFatalAlert(std::optional<CriticalError> error, bool withHelp) {
    if ((dependencies_.isQuitting && dependencies_.isQuitting()) || alertShown_) return;
    alertShown_ = true;
    auto alert = QLAlertFactory::alert(error);
    const int response = dependencies_.runAlert(*alert);
    if (withHelp && response != QLAlert::kFirstButtonResponse && dependencies_.urls)
        dependencies_.urls->open(dependencies_.helpSite);
    if (dependencies_.terminate) dependencies_.terminate();
}

// ---- the vault status

void MainWindowController::handleVaultStatus(VaultStatus status) {
    QL_LOG_INFO("currentVaultStatus {}", currentVaultStatus_ ? static_cast<int>(*currentVaultStatus_) : -1);
    QL_LOG_INFO("vaultStatus {}", static_cast<int>(status));
    QPointer<MainWindowController> guarded(this);
    hearthcore::Queue::main()->async([guarded, status] {
        if (guarded) guarded->applyVaultStatusChange(status);
    });
}

void MainWindowController::applyVaultStatusChange(VaultStatus status) {
    const std::optional<VaultStatus> previous = currentVaultStatus_;
    // Whatever the window shows next, no secret typed into a field outlives the lock.
    if (status == VaultStatus::locked || status == VaultStatus::noAccount) {
        hearthcore::desktop::wipeAllSecureTextFields();
        removeBackupKits();
    }
    switch (status) {
        case VaultStatus::locked:
            if (!previous) {
                showLockScreen({});
            } else if (*previous == VaultStatus::unlocked) {
                showLockScreen({LockScreenOption::suppressTouchIDPrompt});
            }
            break;
        case VaultStatus::unlocked:
            if (!previous) {
                showMainController();
            } else if (*previous == VaultStatus::locked) {
                if (auto lock = std::dynamic_pointer_cast<LockScreenController>(topScreen())) {
                    lock->triggerSuccess();
                } else {
                    showMainController();
                }
            }
            break;
        case VaultStatus::noAccount:
            if (auto info = service<hearthcore::AccountInfoService>()) {
                std::weak_ptr<bool> alive = lifetime_.token();
                info->currentAccount().onFailure(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                                                 [this, alive](const SharedError &error) {
                                                     if (!alive.expired()) handleCurrentAccountFailure(error);
                                                 });
            }
            showOpeningScreen();
            break;
        case VaultStatus::accountDataMissing:
            if (!previous || *previous == VaultStatus::locked || *previous == VaultStatus::unlocked)
                showNewDeviceKeyReceiveScreen();
            break;
        case VaultStatus::unknown:
            break;
    }
    currentVaultStatus_ = status;
}

void MainWindowController::refreshVaultStatus() {
    auto account = service<hearthcore::AccountService>();
    if (!account) {
        showOpeningScreen();
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    account->getVaultStatus().onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                                         [this, alive](const hearthcore::Result<VaultStatus> &result) {
                                             if (alive.expired()) return;
                                             if (result.isSuccess())
                                                 applyVaultStatus(result.value());
                                             else
                                                 showOpeningScreen();
                                         });
}

void MainWindowController::applyVaultStatus(VaultStatus status) {
    switch (status) {
        case VaultStatus::unknown:
        case VaultStatus::noAccount:
            showOpeningScreen();
            break;
        case VaultStatus::locked:
            showLockScreen({});
            break;
        case VaultStatus::unlocked:
            showMainController();
            break;
        case VaultStatus::accountDataMissing:
            showNewDeviceKeyReceiveScreen();
            break;
    }
}

void MainWindowController::show(const Screen &screen, WindowMode mode, const char *autosaveName) {
    setWindowMode(mode);
    setFrameAutosaveName(autosaveName);
    closeModalWindowControllers();
    pushViewController(screen, false);
}

void MainWindowController::showLockScreen(LockScreenOption options) {
    if (std::dynamic_pointer_cast<LockScreenController>(topScreen())) return;
    auto lock = std::dynamic_pointer_cast<LockScreenController>(
        hearthcore::desktop::Storyboard::named("Main").initiateController(kLockScreenControllerIdentifier));
    if (!lock) {
        QL_LOG_ERROR("storyboard Main has no lock screen");
        return;
    }
    lock->lockOptions = options;
    show(lock, WindowMode::defaultMode, kMainWindowAutoSaveName);
    QPointer<MainWindowController> guarded(this);
    lock->onSuccessfulLogin([guarded](hearthcore::desktop::QLViewController &) {
        if (guarded) guarded->showMainController();
    });
}

void MainWindowController::showMainController() {
    if (auto onboarding = service<OnBoardingService>()) onboarding->setOnBoardingStatus(OnBoardingStatus::unknown);
    VaultScreenServices services;
    services.container = dependencies_.container;
    services.windows = dependencies_.windows;
    services.urls = dependencies_.urls;
    QPointer<MainWindowController> guarded(this);
    services.showNewDeviceKeyProvideKeyWindow = [guarded] {
        if (guarded) guarded->showNewDeviceKeyProvideKeyWindow();
    };
    services.createBackupKit = [guarded] {
        if (guarded) guarded->showCreateBackupKitWindow();
    };
    services.showImport = [guarded] {
        if (guarded) guarded->showImportWindow();
    };
    auto screen = VaultScreen::create(std::move(services));
    show(screen, WindowMode::defaultMode, kMainWindowAutoSaveName);
    // A link that came while the vault was locked is carried out now.
    if (auto edit = std::exchange(pending_.editVaultItem, std::nullopt)) screen->openItem(*edit, true);
}

void MainWindowController::showOpeningScreen() {
    auto opening =
        std::make_shared<OpeningScreenController>(service<hearthcore::OrvenelService>(), service<OnBoardingService>());
    opening->setDelegate(this);
    show(opening, WindowMode::onboarding, kOnboardingWindowAutoSaveName);
}

void MainWindowController::showNewDeviceKeyReceiveScreen() {
    auto login = QLStoryboardFactory::instantiateController<NewDeviceKeyDetailsCapturedController>(
        std::nullopt, kNewDeviceKeyReceiveKeyStoryboard);
    if (!login) return;
    login->setDelegate(this);
    login->setStyle(NewDeviceKeyDetailsCapturedStyle::softLogin);
    show(login, WindowMode::onboarding, kOnboardingWindowAutoSaveName);
}

void MainWindowController::pushNewDeviceLoginScreen(const std::shared_ptr<ViewController> &screen) {
    closeModalWindowControllers();
    pushViewController(screen, true);
}

void MainWindowController::newDeviceKeyDetailsCapturedControllerDidLogIn(
    NewDeviceKeyDetailsCapturedController &screen) {
    if (screen.style() == NewDeviceKeyDetailsCapturedStyle::softLogin) {
        showMainController();
        return;
    }
    QPointer<MainWindowController> guarded(this);
    presentAchievements({hearthcore::AchievementID::newDeviceAddedMacOS}, [guarded] {
        if (guarded) guarded->refreshVaultStatus();
    });
}

void MainWindowController::newDeviceKeyDetailsCapturedControllerDidFailToOpenVault() {
    refreshVaultStatus();
}

void MainWindowController::showNewDeviceKeyProvideKeyWindow() {
    closeModalWindowControllers();
    if (!dependencies_.container || !dependencies_.urls) return;
    auto provide = NewDeviceKeyProvideKeyWindowController::create(
        newDeviceLoginServices(*dependencies_.container, *dependencies_.urls), dependencies_.environment);
    addModalWindowController(provide);
    provide->show(window(), false, dependencies_.windows);
}

void MainWindowController::handleCurrentAccountFailure(const SharedError &error) {
    if (error.area<hearthcore::PersistenceError>() != hearthcore::PersistenceError::keychainError) return;
    if (auto health = service<hearthcore::HealthMonitorService>())
        (void)health->postUnauthenticatedEvent("keychain_failed", std::string("keychain errSecMissingEntitlement"));
    showFatalAlert(CriticalError::keychainSecAuthError, false);
}

void MainWindowController::closeModalWindowControllers() {
    const auto open = modalWindowControllers_;
    for (const auto &controller : open)
        if (controller->window()) controller->window()->close();
}

void MainWindowController::addModalWindowController(const std::shared_ptr<SubWindowController> &controller) {
    controller->setDelegate(this);
    modalWindowControllers_.push_back(controller);
}

void MainWindowController::removeModalWindowController(SubWindowController &controller) {
    std::erase_if(modalWindowControllers_, [&](const auto &entry) { return entry.get() == &controller; });
}

void MainWindowController::windowDidUpdate(hearthcore::desktop::QLWindow &window) {
    if (!window.isVisible()) return;
    if (auto delegate = qlDelegate()) delegate->windowDidBecomeActive();
}

void MainWindowController::windowDidMove(hearthcore::desktop::QLWindow &) {
    if (auto delegate = qlDelegate()) delegate->windowFrameDidChange();
}

void MainWindowController::windowDidResize(hearthcore::desktop::QLWindow &) {
    if (auto delegate = qlDelegate()) delegate->windowFrameDidChange();
}

void MainWindowController::forwardWindowWillClose() {
    WindowController::forwardWindowWillClose();
    if (auto settings = service<hearthcore::UserSettingsService>()) (void)settings->userDidCloseWindow();
    closeModalWindowControllers();
}

// ---- the window's own behaviours

void MainWindowController::installClickMonitor() {
    removeClickMonitor();
    QPointer<MainWindowController> guarded(this);
    clickMonitor_ = std::make_unique<EventWatch>([guarded](QObject *watched, QEvent &event) {
        if (guarded) guarded->handleLocalEvent(watched, event);
    });
}

void MainWindowController::removeClickMonitor() {
    clickMonitor_.reset();
}

void MainWindowController::handleLocalEvent(QObject *watched, QEvent &event) {
    if (!event.spontaneous()) return;
    auto *input = dynamic_cast<QInputEvent *>(&event);
    if (!input) return;
    if (isUserActivity(event)) {
        // Before the first start of the helper there is no service to tell.
        if (auto settings = service<hearthcore::UserSettingsService>();
            settings && activity_.shouldReport(dependencies_.clock->now()))
            (void)settings->userDidInteract();
        return;
    }
    if (event.type() != QEvent::MouseButtonDblClick) return;
    auto *widget = qobject_cast<QWidget *>(watched);
    auto &mouse = static_cast<QMouseEvent &>(event);
    if (!widget || !window() || widget->window() != window() || mouse.button() != Qt::LeftButton) return;
    // A double click a widget passes on to its parent is seen again for the parent: each is taken once.
    if (lastDoubleClick_ == input->timestamp()) return;
    lastDoubleClick_ = input->timestamp();
    handleTitleBarDoubleClick(widget->mapTo(window(), mouse.position().toPoint()), 2);
}

void MainWindowController::handleTitleBarDoubleClick(QPoint inWindow, int clickCount) {
    if (!window() || clickCount != 2 || !isInZoomStrip(inWindow.y(), window()->height())) return;
    if (!windowMaxStatus_.isMaximized()) {
        const auto screens = dependencies_.environment.screens();
        if (screens.empty()) return;
        windowMaxStatus_.maximizedFrom = window()->geometry();
        setWindowFrame(screens.front());
    } else {
        const QRect before = *windowMaxStatus_.maximizedFrom;
        windowMaxStatus_.maximizedFrom.reset();
        setWindowFrame(before);
    }
}

void MainWindowController::shake(double duration) {
    if (preShakeFrame_) return;
    if (!window()) return;
    preShakeFrame_ = window()->geometry();
    maximumShakeCount_ = shakeStepCount(duration);
    shakeStep(0);
}

void MainWindowController::shakeStep(int step) {
    if (!preShakeFrame_) return;
    if (step < maximumShakeCount_) {
        const std::uint32_t rx = dependencies_.random(), ry = dependencies_.random();
        const QPointF offset = shakeOffset(step, maximumShakeCount_, rx, ry);
        if (window()) window()->move(preShakeFrame_->topLeft() + offset.toPoint());
        QPointer<MainWindowController> guarded(this);
        hearthcore::desktop::laterWhileAlive(lifetime_, kIndividualShakeDuration, [guarded, step] {
            if (guarded) guarded->shakeStep(step + 1);
        });
        return;
    }
    if (window()) window()->move(preShakeFrame_->topLeft());
    preShakeFrame_.reset();
}

int MainWindowController::sheetCentreX() const {
    const int whole = window() ? window()->width() / 2 : 0;
    auto screen = vaultScreen();
    if (!screen || !window() || !screen->menu()) return whole;
    QWidget *sidebar = screen->menu()->view();
    if (!sidebar || sidebar->window() != window()) return whole;
    const int itemAreaLeft = sidebar->mapTo(window(), QPoint(sidebar->width(), 0)).x();
    return (itemAreaLeft + window()->width()) / 2;
}

std::shared_ptr<VaultScreen> MainWindowController::vaultScreen() const {
    return std::dynamic_pointer_cast<VaultScreen>(topScreen());
}

bool MainWindowController::isVaultContentShown() const {
    return vaultScreen() != nullptr;
}

void MainWindowController::editVaultItem(const std::string &identifier) {
    // The pane asks first when the item shown has unsaved edits.
    if (auto screen = vaultScreen()) screen->openItem(identifier, true);
}

void MainWindowController::showConfirmPassword(SignupController &form) {
    auto confirm = QLStoryboardFactory::instantiateController<ConfirmPasswordController>(
        std::string(kConfirmPasswordControllerIdentifier), kSignupStoryboardName);
    if (!confirm) return;
    confirm->setDelegate(this);
    confirm->setup(form);
    closeModalWindowControllers();
    pushViewController(confirm, true);
}

void MainWindowController::presentAchievements(const std::vector<hearthcore::AchievementID> &achievements,
                                               std::function<void()> completion) {
    QL_LOG_INFO("{} achievements to present; the app shows none yet", achievements.size());
    if (completion) completion();
}

void MainWindowController::showPrepareBackupKit() {
    const auto &storyboard = Storyboard::named(kBackupKitStoryboardName);
    if (storyboard.contains(kPrepareBackupKitControllerIdentifier)) {
        if (auto next = storyboard.initiateController(kPrepareBackupKitControllerIdentifier)) {
            if (auto prepare = std::dynamic_pointer_cast<PrepareBackupKitController>(next)) prepare->setDelegate(this);
            closeModalWindowControllers();
            pushViewController(next, true);
            return;
        }
    }
    showMainController();
}

void MainWindowController::prepareBackupKitDidSkip(PrepareBackupKitController &) {
    showAfterBackupKit();
}

void MainWindowController::prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &) {
    auto next = QLStoryboardFactory::instantiateController<QuenlockBackupKitController>(
        std::string(kQuenlockBackupKitControllerIdentifier), kBackupKitStoryboardName);
    if (!next) return;
    next->setDelegate(this);
    closeModalWindowControllers();
    pushViewController(next, true);
}

void MainWindowController::prepareBackupKitDidCreatePDF(PrepareBackupKitController &,
                                                        std::shared_ptr<BackupKitFile> file) {
    auto next = QLStoryboardFactory::instantiateController<KeepBackupKitSafeController>(
        std::string(kKeepBackupKitSafeControllerIdentifier), kBackupKitStoryboardName);
    // Without the screen that owns it the file goes at once.
    if (!next) return;
    next->setDelegate(this);
    next->setPdfFile(std::move(file));
    closeModalWindowControllers();
    pushViewController(next, true);
}

void MainWindowController::showAfterBackupKit() {
    // Called from a button of the kit's last screen, which the next screen may replace: not inside its click.
    QPointer<MainWindowController> guarded(this);
    hearthcore::Queue::main()->async([guarded] {
        if (guarded && !guarded->showOnboarding(OnboardingScreenType::importScreen)) guarded->showMainController();
    });
}

bool MainWindowController::showOnboarding(OnboardingScreenType type) {
    const std::string identifier(rawValue(type));
    if (!Storyboard::named(kOnboardingStoryboardName).contains(identifier)) return false;
    auto next =
        QLStoryboardFactory::instantiateController<OnboardingViewController>(identifier, kOnboardingStoryboardName);
    if (!next) return false;
    next->screenType = type;
    next->setDelegate(this);
    setWindowMode(WindowMode::onboarding);
    setFrameAutosaveName(kOnboardingWindowAutoSaveName);
    closeModalWindowControllers();
    pushViewController(next, true);
    return true;
}

void MainWindowController::showChromeImport() {
    // The review of importable logins is not part of the app yet: there is nothing to review.
    QL_LOG_INFO("no review of Chrome's logins in this app");
    showOnboarding(OnboardingScreenType::noBrowserItems);
}

void MainWindowController::showCsvImportStep() {
    if (!dependencies_.container) return;
    QPointer<MainWindowController> guarded(this);
    ImportFlow::Hooks hooks;
    hooks.push = [guarded](const std::shared_ptr<ViewController> &screen) {
        if (guarded) guarded->pushViewController(screen, true);
    };
    hooks.pop = [guarded] {
        if (guarded) guarded->popViewController();
    };
    // After the import, or without one, the onboarding goes on as from the import offer's Skip.
    hooks.end = [guarded] {
        if (!guarded) return;
        const auto step = nextOnboardingStep(OnboardingScreenType::importScreen, OnboardingEvent::skip, std::nullopt);
        if (step.kind != OnboardingStep::Kind::show || !step.next || !guarded->showOnboarding(*step.next))
            guarded->showMainController();
    };
    hooks.celebrate = [guarded](const std::vector<hearthcore::AchievementID> &achievements,
                                std::function<void()> completion) {
        if (guarded)
            guarded->presentAchievements(achievements, std::move(completion));
        else if (completion)
            completion();
    };
    onboardingImport_ =
        std::make_unique<ImportFlow>(ImportServices::from(*dependencies_.container), std::move(hooks), true);
    pushViewController(onboardingImport_->makeCsvStep(), true);
}

void MainWindowController::showImportWindow() {
    closeModalWindowControllers();
    if (!dependencies_.container) return;
    QPointer<MainWindowController> guarded(this);
    auto import = InAppImportWindowController::create(
        ImportServices::from(*dependencies_.container),
        [guarded](const std::vector<hearthcore::AchievementID> &achievements, std::function<void()> completion) {
            if (guarded)
                guarded->presentAchievements(achievements, std::move(completion));
            else if (completion)
                completion();
        },
        dependencies_.environment);
    addModalWindowController(import);
    import->show(window(), false, dependencies_.windows);
}

void MainWindowController::followOnboarding(OnboardingViewController &controller, OnboardingEvent event,
                                            std::optional<OnboardingResult> result) {
    const auto step =
        nextOnboardingStep(controller.screenType.value_or(OnboardingScreenType::importScreen), event, result);
    QPointer<MainWindowController> guarded(this);
    // Not inside the click of the button that asked: the next screen may release the one it belongs to.
    hearthcore::Queue::main()->async([guarded, step] {
        if (!guarded) return;
        using Kind = OnboardingStep::Kind;
        switch (step.kind) {
            case Kind::nothing:
                break;
            case Kind::show:
                guarded->showOnboarding(*step.next);
                break;
            case Kind::presentAchievementsThen: {
                const auto next = *step.next;
                guarded->presentAchievements({hearthcore::AchievementID::macosBrowserExtensionAdded}, [guarded, next] {
                    if (guarded) guarded->showOnboarding(next);
                });
                break;
            }
            case Kind::chromeImport:
                guarded->showChromeImport();
                break;
            case Kind::csvImport:
                guarded->showCsvImportStep();
                break;
            case Kind::pop:
                guarded->popViewController();
                break;
            case Kind::refreshVaultStatus:
                guarded->refreshVaultStatus();
                break;
        }
    });
}

void MainWindowController::onboardingViewControllerDidSkip(OnboardingViewController &controller) {
    followOnboarding(controller, OnboardingEvent::skip, std::nullopt);
}

void MainWindowController::onboardingViewControllerDidFinish(OnboardingViewController &controller,
                                                             std::optional<OnboardingResult> result) {
    followOnboarding(controller, OnboardingEvent::finish, result);
}

void MainWindowController::onboardingViewControllerDidGoBack(OnboardingViewController &controller) {
    followOnboarding(controller, OnboardingEvent::back, std::nullopt);
}

void MainWindowController::onboardingViewControllerDidChooseImport(OnboardingViewController &controller) {
    followOnboarding(controller, OnboardingEvent::chooseImport, std::nullopt);
}

void MainWindowController::showCreateBackupKitWindow() {
    closeModalWindowControllers();
    auto kit = CreateBackupKitWindowController::create(dependencies_.environment);
    if (!kit) return;
    addModalWindowController(kit);
    kit->show(window(), false, dependencies_.windows);
}

void MainWindowController::removeBackupKits() {
    for (const auto &screen : stackedViewControllers())
        if (auto keep = std::dynamic_pointer_cast<KeepBackupKitSafeController>(screen)) keep->deleteBackupKitFile();
    if (dependencies_.backupKitsFolder) sweepBackupKits(*dependencies_.backupKitsFolder);
}

void MainWindowController::windowWillClose(hearthcore::desktop::QLWindow &window) {
    removeBackupKits();
    WindowController::windowWillClose(window);
}

void MainWindowController::sync() {
    if (auto syncService = service<hearthcore::SyncService>()) (void)syncService->sync();
}

}  // namespace quenlock
