#include "Quenlock/Shell/MainWindowController.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <random>
#include <utility>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Link/EngagementProxies.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "Quenlock/Screens/BackupKit/CreateBackupKitWindowController.h"
#include "Quenlock/Screens/ImportExport/ExportController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyProvideKey.h"
#include "Quenlock/Screens/Settings/ChangeAccountSettingController.h"
#include "Quenlock/Screens/Sharing/PostAboutQuenlockViewController.h"
#include "Quenlock/Screens/SignUp/SignUpScreens.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/MainWindowPresentationView.h"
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
    services.createNewVaultItem = [guarded](bool useSelectedType, std::optional<hearthcore::VaultItemType> type) {
        if (guarded) guarded->createNewVaultItem(useSelectedType, type);
    };
    services.performVaultItemAction = [guarded](const hearthcore::screens::VaultItemVerb &verb) {
        if (guarded) guarded->performVaultItemAction(verb);
    };
    services.showPutBromInBrowser = [guarded] {
        if (guarded) guarded->showPutBromInBrowser();
    };
    services.showChangeAccountSetting = [guarded](bool proceed, ChangeAccountSettingOption option) {
        if (guarded) guarded->showChangeAccountSetting(proceed, option);
    };
    services.exportItems = [guarded] {
        if (guarded) guarded->showExportWindow();
    };
    services.showAchievements = [guarded] {
        if (guarded) guarded->showAchievementsGallery();
    };
    services.makeAchievementsContent = [guarded]() -> std::shared_ptr<ViewController> {
        return guarded ? guarded->makeAchievementsContent() : nullptr;
    };
    services.presentAchievements = [guarded](const std::vector<hearthcore::AchievementID> &achievements) {
        if (guarded) guarded->achievementPresenter()->presentInMainWindow(achievements, true, false);
    };
    services.showImport = [guarded] {
        if (guarded) guarded->showImportWindow();
    };
    services.openSharePrompt = [guarded](const hearthcore::InAppMessagePtr &message) {
        if (guarded) guarded->showSharePrompt(message);
    };
    auto screen = VaultScreen::create(std::move(services));
    show(screen, WindowMode::defaultMode, kMainWindowAutoSaveName);
    // A link that came while the vault was locked is carried out now.
    if (auto edit = std::exchange(pending_.editVaultItem, std::nullopt)) screen->openItem(*edit, true);
    if (auto create = std::exchange(pending_.createNewVaultItem, std::nullopt)) createNewVaultItem(false, create);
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

void MainWindowController::showNewDeviceKeyLoginWithCamera() {
    auto first = QLStoryboardFactory::instantiateController<NewDeviceKeyLoginWithCameraController>(
        std::nullopt, kCameraRouteStoryboard);
    if (!first) return;
    first->setDelegate(this);
    pushNewDeviceLoginScreen(first);
}

void MainWindowController::newDeviceKeyCameraControllerDidChooseManualEntry() {
    auto typed = QLStoryboardFactory::instantiateController<NewDeviceKeyLoginManuallyController>(
        std::nullopt, kNewDeviceKeyReceiveKeyStoryboard);
    if (!typed) return;
    typed->setDelegate(this);
    typed->setStyle(NewDeviceKeyLoginManuallyStyle::desktopComputer);
    pushNewDeviceLoginScreen(typed);
}

void MainWindowController::newDeviceKeyCameraControllerDidCapture(const CapturedNewDeviceKey &details) {
    auto login = QLStoryboardFactory::instantiateController<NewDeviceKeyDetailsCapturedController>(
        std::nullopt, kNewDeviceKeyReceiveKeyStoryboard);
    if (!login) return;
    login->setDelegate(this);
    login->setStyle(NewDeviceKeyDetailsCapturedStyle::cameraCaptured);
    login->setNewDeviceKey(details.newDeviceKey);
    login->setEmailAddress(details.email);
    pushNewDeviceLoginScreen(login);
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
    const auto found = std::find_if(modalWindowControllers_.begin(), modalWindowControllers_.end(),
                                    [&](const auto &entry) { return entry.get() == &controller; });
    if (found == modalWindowControllers_.end()) return;
    // The controller is still in its close: it goes once that has returned.
    hearthcore::Queue::main()->async([keep = *found] {});
    std::erase_if(modalWindowControllers_, [&](const auto &entry) { return entry.get() == &controller; });
}

void MainWindowController::presentSubWindow(const std::shared_ptr<ViewController> &content) {
    auto sub = std::make_shared<SubWindowController>(content, QString(), dependencies_.environment);
    closeModalWindowControllers();
    if (!window()) return;
    addModalWindowController(sub);
    sub->show(window(), false, dependencies_.windows);
}

void MainWindowController::showChangeAccountSetting(bool proceed, ChangeAccountSettingOption option) {
    if (!proceed) return;
    ChangeAccountSettingServices services;
    services.accountService = service<hearthcore::AccountService>();
    services.passwordService = service<hearthcore::PasswordService>();
    auto change = std::make_shared<ChangeAccountSettingController>(std::move(services));
    change->setOption(option);
    presentSubWindow(change);
}

void MainWindowController::showPutBromInBrowser() {
    const std::string identifier(rawValue(OnboardingScreenType::putBromInBrowser));
    if (!Storyboard::named(kOnboardingStoryboardName).contains(identifier)) return;
    auto extension =
        QLStoryboardFactory::instantiateController<OnboardingViewController>(identifier, kOnboardingStoryboardName);
    if (!extension) return;
    extension->screenType = OnboardingScreenType::putBromInBrowser;
    extension->loadForInAppWindow();
    presentSubWindow(extension);
}

void MainWindowController::createNewVaultItem(bool useSelectedType, std::optional<hearthcore::VaultItemType> type) {
    auto screen = vaultScreen();
    if (!screen) return;
    if (useSelectedType) type = screen->menu() ? screen->menu()->selectedMenuItemType() : std::nullopt;
    // The screen asks about unsaved edits first and clears a search.
    if (type) screen->addNewItem(*type);
}

void MainWindowController::performVaultItemAction(const hearthcore::screens::VaultItemVerb &verb) {
    auto screen = vaultScreen();
    if (!screen || !window() || !window()->isActiveWindow() || !screen->pane()) return;
    screen->pane()->performVerb(verb);
}

bool MainWindowController::showNewDeviceKeyDetailsCaptured(
    const std::map<std::string, hearthcore::SecretString> &details) {
    const auto key = details.find("new_device_key");
    if (key == details.end() || key->second.empty()) {
        QL_LOG_WARNING("a new-device key's details without the key refused");
        auto alert = QLAlertFactory::missingNewDeviceKeyAlert();
        dependencies_.runAlert(*alert);
        return false;
    }
    const auto email = details.find("email");
    // As though the camera had read them.
    const Screen before = topScreen();
    newDeviceKeyCameraControllerDidCapture(
        {email == details.end() ? QString() : QString::fromUtf8(email->second.data(), qsizetype(email->second.size())),
         key->second});
    return topScreen() != before;  // unless the login screen could not be made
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

void MainWindowController::showSettings() {
    if (auto screen = vaultScreen()) screen->menu()->showSettings();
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
    AchievementPresenterServices services;
    services.achievementService = achievementService();
    services.urls = dependencies_.urls;
    auto presenter = AchievementPresenter::create(std::move(services));
    QWidget *content = presenter->view();
    if (auto top = topScreen(); top && top->viewIfLoaded()) content->resize(top->viewIfLoaded()->size());
    presenter->skipButton()->hide();
    closeModalWindowControllers();
    pushViewController(presenter, true);
    std::weak_ptr<AchievementPresenter> weak = presenter;
    presenter->setCompletion([weak, completion = std::move(completion)] {
        if (auto shown = weak.lock(); shown && shown->videoView()) shown->videoView()->hide();
        if (completion) completion();
    });
    presenter->startQueue(achievements, false);
}

std::shared_ptr<hearthcore::AchievementService> MainWindowController::achievementService() const {
    // The app registers its proxy of the helper's service under its own class.
    if (auto app = service<AppAchievementServiceImpl>()) return app;
    return service<hearthcore::AchievementService>();
}

std::shared_ptr<AchievementPresenter> MainWindowController::achievementPresenter() {
    if (achievementPresenter_) return achievementPresenter_;
    AchievementPresenterServices services;
    services.achievementService = achievementService();
    services.urls = dependencies_.urls;
    QPointer<MainWindowController> guarded(this);
    auto overlay = [guarded]() -> MainWindowPresentationView * {
        auto screen = guarded ? guarded->vaultScreen() : nullptr;
        return screen ? screen->presentationView() : nullptr;
    };
    services.mainWindow.available = [overlay] { return overlay() != nullptr; };
    services.mainWindow.present = [overlay](QWidget *view) {
        if (auto *shown = overlay()) shown->present(view);
    };
    services.mainWindow.dismiss = [guarded, overlay] {
        if (auto *shown = overlay()) shown->dismiss();
        // The view stays the presenter's own, whichever screen comes next.
        if (guarded && guarded->achievementPresenter_)
            if (auto *view = guarded->achievementPresenter_->viewIfLoaded()) view->setParent(nullptr);
    };
    achievementPresenter_ = AchievementPresenter::create(std::move(services));
    return achievementPresenter_;
}

namespace {

AchievementsGalleryServices achievementsGalleryServices(
    std::shared_ptr<hearthcore::AchievementService> achievementService,
    std::function<std::shared_ptr<AchievementPresenter>()> presenter, hearthcore::desktop::UrlOpener *urls) {
    AchievementsGalleryServices services;
    services.achievementService = std::move(achievementService);
    services.presenter = std::move(presenter);
    if (auto app = std::dynamic_pointer_cast<AppAchievementServiceImpl>(services.achievementService))
        services.dismissNotification = [weak = std::weak_ptr<AppAchievementServiceImpl>(app)] {
            if (auto kept = weak.lock()) kept->dismissNotification();
        };
    services.gifSettings = achievementGifSettingsFromService();
    services.revealFile = [urls](const std::filesystem::path &file) {
        revealExportedFile(QString::fromStdString(file.string()), urls);
    };
    return services;
}

}  // namespace

std::shared_ptr<AchievementsGalleryController> MainWindowController::makeAchievementsContent() {
    QPointer<MainWindowController> guarded(this);
    auto services = achievementsGalleryServices(
        achievementService(),
        [guarded]() -> std::shared_ptr<AchievementPresenter> {
            return guarded ? guarded->achievementPresenter() : nullptr;
        },
        dependencies_.urls);
    services.callToAction = [guarded](AchievementCallToAction action) {
        if (guarded) guarded->runAchievementCallToAction(action);
    };
    return AchievementsGalleryController::create(std::move(services));
}

void MainWindowController::runAchievementCallToAction(AchievementCallToAction action) {
    auto screen = vaultScreen();
    switch (action) {
        case AchievementCallToAction::changeMasterPassword: {
            if (!screen || !screen->pane()) {
                showChangeAccountSetting(true, ChangeAccountSettingOption::password);
                break;
            }
            QPointer<MainWindowController> guarded(this);
            screen->pane()->confirmLeavingCurrentItem([guarded](bool proceed) {
                if (guarded) guarded->showChangeAccountSetting(proceed, ChangeAccountSettingOption::password);
            });
            break;
        }
        case AchievementCallToAction::putExtensionInBrowser:
            closeModalWindowControllers();
            showPutBromInBrowser();
            break;
        case AchievementCallToAction::importItems:
            showImportWindow();
            break;
        case AchievementCallToAction::newDeviceKey:
            showNewDeviceKeyProvideKeyWindow();
            break;
        case AchievementCallToAction::addCreditCard:
            createNewVaultItem(false, hearthcore::VaultItemType::creditCardItem);
            break;
        case AchievementCallToAction::addSecureNote:
            createNewVaultItem(false, hearthcore::VaultItemType::noteItem);
            break;
        case AchievementCallToAction::openGallery:
            showAchievementsGallery();
            break;
        case AchievementCallToAction::none:
            break;
    }
}

void MainWindowController::showAchievementsGallery() {
    closeModalWindowControllers();
    QPointer<MainWindowController> guarded(this);
    auto services = achievementsGalleryServices(
        achievementService(),
        [guarded]() -> std::shared_ptr<AchievementPresenter> {
            return guarded ? guarded->achievementPresenter() : nullptr;
        },
        dependencies_.urls);
    auto gallery = AchievementsGalleryController::create(std::move(services));
    auto window = std::make_shared<SubWindowController>(gallery, hearthcore::screens::localized("Achievements"),
                                                        dependencies_.environment);
    addModalWindowController(window);
    window->show(this->window(), false, dependencies_.windows);
}

void MainWindowController::showSharePrompt(const hearthcore::InAppMessagePtr &message) {
    closeModalWindowControllers();
    SharePromptServices services;
    services.urls = dependencies_.urls;
    services.windows = dependencies_.windows;
    services.messages = service<hearthcore::InAppMessageService>();
    QPointer<MainWindowController> guarded(this);
    services.presentAchievements = [guarded](std::vector<hearthcore::AchievementID> ids, bool checkCompleted,
                                             bool isReplay) {
        if (guarded) guarded->achievementPresenter()->presentInMainWindow(ids, checkCompleted, isReplay);
    };
    auto prompt = std::make_shared<QLPostAboutQuenlockViewController>(std::move(services));
    prompt->message = message;
    auto window = std::make_shared<SubWindowController>(prompt, hearthcore::screens::localized("Share Quenlock"),
                                                        dependencies_.environment);
    addModalWindowController(window);
    window->show(this->window(), false, dependencies_.windows);
    prompt->viewDidAppear();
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
        [guarded](const std::vector<hearthcore::AchievementID> &achievements,
                  std::function<void()> completion) -> std::shared_ptr<ViewController> {
            if (!guarded) return nullptr;
            // A presenter of its own, shown as a screen of the import window (no overlay of the main window).
            AchievementPresenterServices services;
            services.achievementService = guarded->achievementService();
            services.urls = guarded->dependencies_.urls;
            services.mainWindow.available = [] { return true; };
            auto presenter = AchievementPresenter::create(std::move(services));
            presenter->presentInMainWindow(achievements, true, false, std::move(completion));
            return presenter;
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

void MainWindowController::showExportWindow() {
    closeModalWindowControllers();
    ExportServices services;
    services.exportService = service<hearthcore::ExportService>();
    services.urls = dependencies_.urls;
    auto exporter = ExportWindowController::create(std::move(services), dependencies_.environment);
    addModalWindowController(exporter);
    // Runs until the window closes; the list keeps the controller that long.
    exporter->showModal(window(), dependencies_.windows);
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
