// The controller of the app's one main window once the app runs for real: it starts the link to the helper,
// showing what the start waits for until the helper reports the vault's status, answers a failed start or a
// dropped connection with a restart (at most one a minute; a second failure inside the minute ends the app with
// an alert, and so does a helper that cannot be installed), and shows exactly one screen for the vault status the
// helper reports: the lock screen, the unlocked vault, or the opening screen of an app without an account.
//
// The services are registered once, before the first start; the same objects serve every connection (the
// proxies send over whatever connection the handler has), so nothing is registered again after a restart.
// Main thread only; the status and link events may arrive on any thread and are carried to the main queue.
#pragma once

#include <QLabel>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Screens/Achievements/AchievementPresenter.h"
#include "Quenlock/Screens/Achievements/AchievementsGallery.h"
#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"
#include "Quenlock/Screens/BackupKit/QuenlockBackupKitController.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyCameraScreens.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Screens/Common/WindowController.h"
#include "Quenlock/Screens/ImportExport/InAppImportWindowController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingViewController.h"
#include "Quenlock/Screens/Settings/AccountSettingChange.h"
#include "Quenlock/Screens/SignUp/ConfirmPasswordController.h"
#include "Quenlock/Screens/SignUp/SignupController.h"
#include "Quenlock/Shell/AlertFactory.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/DeepLink.h"
#include "Quenlock/Shell/VaultScreen.h"
#include "Quenlock/Shell/WindowBehaviours.h"

namespace quenlock {

// What the window needs of the helper link: a start, the status changes (previous, new) and what a start is
// waiting for.
class AgentLink {
public:
    virtual ~AgentLink();
    virtual hearthcore::Future<hearthcore::Unit> startAgent() = 0;
    virtual hearthcore::Event<std::pair<AgentStatus, AgentStatus>> &onAgentStatusChanged() = 0;
    // A line for the window at each step of a start (none by default).
    virtual hearthcore::Event<std::string> &onStartProgress() { return startProgress_; }

private:
    hearthcore::Event<std::string> startProgress_;
};

// The handler's form.
class AgentHandlerLink final : public AgentLink {
public:
    explicit AgentHandlerLink(std::shared_ptr<AgentHandler> handler) : handler_(std::move(handler)) {}
    hearthcore::Future<hearthcore::Unit> startAgent() override { return handler_->startAgent(); }
    hearthcore::Event<std::pair<AgentStatus, AgentStatus>> &onAgentStatusChanged() override {
        return handler_->onAgentStatusChanged;
    }
    hearthcore::Event<std::string> &onStartProgress() override { return handler_->onStartProgress; }

private:
    std::shared_ptr<AgentHandler> handler_;
};

class MainWindowController : public WindowController,
                             public DeepLinkTarget,
                             public SubWindowControllerDelegate,
                             public hearthcore::desktop::QLMainWindowDelegatable,
                             public SheetHost,
                             public SignupControllerDelegate,
                             public ConfirmPasswordControllerDelegate,
                             public NewDeviceLoginDelegate,
                             public NewDeviceKeyCameraDelegate,
                             public PrepareBackupKitControllerDelegate,
                             public QuenlockBackupKitControllerDelegate,
                             public KeepBackupKitSafeControllerDelegate,
                             public OnboardingViewControllerDelegate {
    Q_OBJECT

public:
    static constexpr double kMinimumAllowedConsecutiveHelperCrashInterval = 60.0;
    static constexpr QSize kSize{800, 560};

    struct Dependencies {
        std::shared_ptr<AgentLink> agent;
        std::shared_ptr<hearthcore::ServiceContainer> container;
        hearthcore::desktop::WindowSystem *windows = nullptr;
        hearthcore::desktop::UrlOpener *urls = nullptr;
        hearthcore::SystemSleepMonitor *sleep = nullptr;
        // The restart guard's clock; the kit's clock (uiClock) when none.
        std::shared_ptr<hearthcore::Clock> clock;
        // Whether the app is quitting: no alert is shown then.
        std::function<bool()> isQuitting;
        // Runs an alert and answers its response (QLAlert::runModal when none).
        std::function<int(QLAlert &)> runAlert;
        // Ends the app after a fatal alert, with a failure status.
        std::function<void()> terminate;
        // Loads the public suffix list the helper keeps, after each start.
        std::function<void()> loadPublicSuffixList;
        std::string helpSite = "https://help.quenlock.com";
        // The private runtime folder the backup kits are written below: every kit there is removed when the
        // window closes and when the vault locks (none: nothing is swept).
        std::optional<std::filesystem::path> backupKitsFolder;
        WindowEnvironment environment;
        // The shake's random numbers (a uniform generator seeded by the system when none).
        std::function<std::uint32_t()> random;
    };

    explicit MainWindowController(Dependencies dependencies);
    ~MainWindowController() override;

    // Starts the link; the window's own set-up does not wait for it.
    void windowDidLoad();
    void startAgent();
    void restartAgentOrQuit();

    // Any thread: the status is applied on the main queue, in the order reported.
    void handleVaultStatus(hearthcore::VaultStatus status);
    void applyVaultStatusChange(hearthcore::VaultStatus status);
    void refreshVaultStatus();
    void applyVaultStatus(hearthcore::VaultStatus status);
    void showLockScreen(hearthcore::screens::LockScreenOption options);
    void showMainController();
    void showOpeningScreen();
    void showNewDeviceKeyReceiveScreen();
    void closeModalWindowControllers();
    void addModalWindowController(const std::shared_ptr<SubWindowController> &controller);
    // SubWindowControllerDelegate
    void removeModalWindowController(SubWindowController &controller) override;

    // QLMainWindowDelegatable: the screen told of the window's activity and frame changes, held weakly.
    std::shared_ptr<hearthcore::desktop::QLMainWindowDelegate> qlDelegate() const override {
        return qlDelegate_.lock();
    }
    void setQlDelegate(std::weak_ptr<hearthcore::desktop::QLMainWindowDelegate> delegate) override {
        qlDelegate_ = std::move(delegate);
    }
    // QLWindowDelegate: activity and frame changes go on to the screen that asked.
    void windowDidUpdate(hearthcore::desktop::QLWindow &window) override;
    // The screen on top hears of the closing, then the helper (which may lock the vault), and the
    // sub-windows close.
    void forwardWindowWillClose() override;

    // Watches every window of the app for the user's own input: a left click or a key press is reported to
    // the helper as activity (at most once in ten seconds), and a double click in the main window's top strip
    // zooms it. Installing again replaces the watch.
    void installClickMonitor();
    void removeClickMonitor();
    bool hasClickMonitor() const { return clickMonitor_ != nullptr; }
    // A double click at `inWindow` (window coordinates, y down): inside the top strip it zooms the window to the
    // main screen's available area, or back to the frame from before the zoom. Other clicks change nothing.
    void handleTitleBarDoubleClick(QPoint inWindow, int clickCount);
    const WindowMaxStatus &windowMaxStatus() const { return windowMaxStatus_; }

    // Jolts the window about its place, less with each step, for about `duration` seconds, then puts it back
    // exactly where it was. A shake asked for while one runs is ignored.
    void shake(double duration);
    bool isShaking() const { return preShakeFrame_.has_value(); }
    int maximumShakeCount() const { return maximumShakeCount_; }

    // Where a sheet over this window is centred, across: over the item area right of the sidebar on the vault
    // screen, over the whole window otherwise (window coordinates).
    int sheetCentreX() const override;
    void windowDidMove(hearthcore::desktop::QLWindow &window) override;
    void windowDidResize(hearthcore::desktop::QLWindow &window) override;

    std::optional<hearthcore::VaultStatus> currentVaultStatus() const { return currentVaultStatus_; }
    const std::vector<std::shared_ptr<SubWindowController>> &modalWindowControllers() const {
        return modalWindowControllers_;
    }
    int startsRequested() const { return startsRequested_; }
    // The vault screen when it is the screen shown.
    std::shared_ptr<VaultScreen> vaultScreen() const;

    // DeepLinkTarget
    bool isVaultContentShown() const override;
    PendingVaultRequests &pendingVaultRequests() override { return pending_; }
    void editVaultItem(const std::string &identifier) override;
    void addNewItem(hearthcore::VaultItemType type) override { createNewVaultItem(false, type); }
    void showSettings() override;
    void showAchievements() override { showAchievementsGallery(); }
    void showImport() override { showImportWindow(); }
    void showWhatsNew() override {}
    void sync() override;

    // The sign-up flow.
    void popViewController() override { WindowController::popViewController(); }
    void showConfirmPassword(SignupController &form) override;
    // A presenter of its own pushed on the window's stack, without skipping; the completion runs when its run
    // ends.
    void presentAchievements(const std::vector<hearthcore::AchievementID> &achievements,
                             std::function<void()> completion) override;
    // The backup kit's first screen when the app has it, else the new account's vault.
    void showPrepareBackupKit() override;

    // The new-device login.
    void pushNewDeviceLoginScreen(const std::shared_ptr<ViewController> &screen) override;
    void newDeviceKeyDetailsCapturedControllerDidLogIn(NewDeviceKeyDetailsCapturedController &screen) override;
    void newDeviceKeyDetailsCapturedControllerDidFailToOpenVault() override;
    // The camera route.
    void showNewDeviceKeyLoginWithCamera() override;
    void pushCameraRouteScreen(const std::shared_ptr<ViewController> &screen) override {
        pushNewDeviceLoginScreen(screen);
    }
    void newDeviceKeyCameraControllerDidChooseManualEntry() override;
    void newDeviceKeyCameraControllerDidCapture(const CapturedNewDeviceKey &details) override;
    void shakeMainWindow(double duration) override { shake(duration); }
    // The window that gives this account's key to another device, attached to this one (other sub-windows
    // closed first).
    void showNewDeviceKeyProvideKeyWindow();
    // The achievements gallery in a sub-window attached to this one, not modal (other sub-windows closed first).
    void showAchievementsGallery();
    // The social share prompt in a sub-window attached to this one, not modal (other sub-windows closed first),
    // opened for the in-app message (none: for no message).
    void showSharePrompt(const hearthcore::InAppMessagePtr &message);
    // The gallery shown inside the vault screen, whose tiles' calls to action act in this window.
    std::shared_ptr<AchievementsGalleryController> makeAchievementsContent();
    void runAchievementCallToAction(AchievementCallToAction action);
    // The presenter that celebrates over the vault screen (made on first use).
    std::shared_ptr<AchievementPresenter> achievementPresenter();
    // The backup kit during the sign-up sequence.
    void prepareBackupKitDidSkip(PrepareBackupKitController &controller) override;
    void prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &controller) override;
    void prepareBackupKitDidCreatePDF(PrepareBackupKitController &controller,
                                      std::shared_ptr<BackupKitFile> file) override;
    void backupKitControllerDidGoBack(QuenlockBackupKitController &) override { popViewController(); }
    void backupKitControllerDidContinue(QuenlockBackupKitController &) override { showAfterBackupKit(); }
    void keepBackupKitSafeControllerDidGoBack(KeepBackupKitSafeController &) override { popViewController(); }
    void keepBackupKitSafeControllerDidContinue(KeepBackupKitSafeController &) override { showAfterBackupKit(); }
    // The details of a new-device key read from a QR code or a link ({"email", "new_device_key"}): the login
    // screen in its camera style, pushed. A payload without a key is refused with an alert and nothing is
    // pushed (false); a missing e-mail address leaves the field for the user to fill.
    bool showNewDeviceKeyDetailsCaptured(const std::map<std::string, hearthcore::SecretString> &details);
    // The backup kit asked for later, in a sub-window attached to the main window.
    void showCreateBackupKitWindow();
    // The export window, modal over the main window.
    void showExportWindow();
    // What follows the kit in the sequence: the first onboarding screen (the new account's vault without one).
    void showAfterBackupKit();
    // One onboarding screen, pushed; false when the app has none of that type.
    bool showOnboarding(OnboardingScreenType type);
    // The review of Chrome's logins when the app has one, else the no-browser-items screen.
    void showChromeImport();
    // The CSV step of onboarding's import, in this window; the onboarding goes on after it.
    void showCsvImportStep();
    // The import, in a sub-window attached to this one (other sub-windows closed first).
    void showImportWindow();

    // The onboarding screens, by what the sequence's table says of each button.
    void onboardingViewControllerDidSkip(OnboardingViewController &controller) override;
    void onboardingViewControllerDidFinish(OnboardingViewController &controller,
                                           std::optional<OnboardingResult> result) override;
    void onboardingViewControllerDidGoBack(OnboardingViewController &controller) override;
    void onboardingViewControllerDidChooseImport(OnboardingViewController &controller) override;
    // Sub-windows attached to the main window (other sub-windows closed first; none without a window). The
    // change of the e-mail address or master password only when `proceed` (the answer to leaving the item
    // shown); the extension screen without its continue and skip buttons.
    void showChangeAccountSetting(bool proceed, ChangeAccountSettingOption option);
    void showPutBromInBrowser();

    // The vault screen's commands; nothing while another screen is shown. A new item of the sidebar's type
    // (`useSelectedType`) or of `type`; an item action for the item shown while the main window is active.
    void createNewVaultItem(bool useSelectedType, std::optional<hearthcore::VaultItemType> type);
    void performVaultItemAction(const hearthcore::screens::VaultItemVerb &verb);

    // Removes every backup kit file there is (the window closes, the vault locks).
    void removeBackupKits();
    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

    static constexpr const char *kLockScreenControllerIdentifier = "LockScreenController";
    static constexpr const char *kOpeningScreenControllerIdentifier = "openingScreenController";
    static constexpr const char *kSignupControllerIdentifier = "signupController";
    static constexpr const char *kPrepareBackupKitControllerIdentifier = "PrepareBackupKitController";

private:
    void agentDidStart();
    void agentDidFailToStart(const hearthcore::SharedError &error);
    void handleAgentStatusChange(std::pair<AgentStatus, AgentStatus> change);
    void subscribeToAccountEvents();
    void handleCurrentAccountFailure(const hearthcore::SharedError &error);
    void showFatalAlert(std::optional<CriticalError> error, bool withHelp);
    void show(const Screen &screen, WindowMode mode, const char *autosaveName);
    void shakeStep(int step);
    void handleLocalEvent(QObject *watched, QEvent &event);
    void presentSubWindow(const std::shared_ptr<ViewController> &content);
    void followOnboarding(OnboardingViewController &controller, OnboardingEvent event,
                          std::optional<OnboardingResult> result);
    std::shared_ptr<hearthcore::AchievementService> achievementService() const;
    template <class T>
    std::shared_ptr<T> service() const {
        return dependencies_.container ? dependencies_.container->resolve<T>() : nullptr;
    }

    Dependencies dependencies_;
    // The events hold their targets weakly: the window keeps them.
    std::shared_ptr<QPointer<MainWindowController>> vaultStatusTarget_, agentStatusTarget_, progressTarget_;
    std::shared_ptr<hearthcore::Disposable> onVaultStatusChanged_, onAgentStatusChanged_, onStartProgress_;
    std::optional<hearthcore::VaultStatus> currentVaultStatus_;
    // When the last restart was scheduled; none before the first (so the first failure always restarts).
    std::optional<hearthcore::Clock::TimePoint> lastHelperCrash_;
    std::vector<std::shared_ptr<SubWindowController>> modalWindowControllers_;
    std::shared_ptr<AchievementPresenter> achievementPresenter_;
    // Onboarding's import, while it runs in this window.
    std::unique_ptr<ImportFlow> onboardingImport_;
    PendingVaultRequests pending_;
    std::weak_ptr<hearthcore::desktop::QLMainWindowDelegate> qlDelegate_;
    int startsRequested_ = 0;
    bool alertShown_ = false;
    std::unique_ptr<EventWatch> clickMonitor_;
    std::optional<quint64> lastDoubleClick_;
    ActivityPacer activity_;
    WindowMaxStatus windowMaxStatus_;
    std::optional<QRect> preShakeFrame_;
    int maximumShakeCount_ = 0;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
