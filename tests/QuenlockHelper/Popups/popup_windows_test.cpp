// The helper's windows over the browser on the offscreen platform and the manual test time: the popup opened
// by the extension's toolbar button, at pop-up level and placed over the browser; its ignore-open and retention
// timers; the unlock dialog a login submitted while locked opens, unlocking with the master password or
// cancelled, and the registry of dialogs that keeps at most one and drops the closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "tests/QuenlockHelper/Popups/popup_fakes.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using namespace quenlockhelper::display;

namespace {

// Unlocks with "correct horse" only, and reports the vault's status as it goes.
class VaultAccountService final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &password, bool) override {
        attempts.push_back(password);
        if (password != "correct horse") return Future<Unit>::failed(SharedError::vaultError(VaultError::other));
        status = VaultStatus::unlocked;
        lockEvent.raise(status);
        return Future<Unit>::succeeded(Unit{});
    }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(status); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }

    VaultStatus status = VaultStatus::locked;
    std::vector<std::string> attempts;
    Event<VaultStatus> lockEvent;
};

// The command processor as the windows call it back.
class RecordingBrowserAgent final : public InternalBrowserAgentProtocol {
public:
    Future<Unit> fillVaultItem(const VaultItemRef &item, const std::optional<std::string> &query) override {
        calls.push_back("fill " + item->metadata()->name() + " for " + query.value_or("<none>"));
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> fillPassword(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    Event<std::string> &browserExtensionInstalledEvent() override { return installed; }
    void installSafari() override {}
    void notifyDismissLock() override { calls.push_back("notifyDismissLock"); }
    void processPendingMessages() override { calls.push_back("processPendingMessages"); }
    void processManualQueue() override { calls.push_back("processManualQueue"); }
    Event<VaultItemConflictArgs> &vaultItemConflictEvent() override { return conflict; }
    Event<VaultItemCreationArgs> &vaultItemCreationEvent() override { return creation; }
    Event<VaultUnlockArgs> &vaultUnlockEvent() override { return unlock; }
    Event<WidgetOpenArgs> &widgetOpenEvent() override { return widget; }
    Event<ExtensionOpenArgs> &extensionOpenEvent() override { return open; }

    std::vector<std::string> calls;
    Event<std::string> installed;
    Event<VaultItemConflictArgs> conflict;
    Event<VaultItemCreationArgs> creation;
    Event<VaultUnlockArgs> unlock;
    Event<WidgetOpenArgs> widget;
    Event<ExtensionOpenArgs> open;
};

// One 1920 × 1080 screen; the browser window's top 50 points below the screen's top.
PlacementScreens oneScreen() {
    return PlacementScreens{{ScreenRect{{0, 0}, {1920, 1080}}}, ScreenRect{{0, 0}, {1920, 1080}}, {500, 500}, 0};
}

const ScreenRect kBrowserWindow{{100, 50}, {1200, 800}};

ExtensionOpenArgs toolbarClick(std::optional<std::string> page = std::nullopt) {
    return ExtensionOpenArgs(std::move(page), Browser::chrome, std::nullopt, std::nullopt, 0, kBrowserWindow,
                             ScreenPoint{1250, 1000});
}

VaultUnlockArgs submittedLoginWhileLocked() {
    return VaultUnlockArgs(kBrowserWindow, std::string("request-1"), std::nullopt, Json("updateVaultItem"),
                           Browser::chrome);
}

class PopupWindowsTest : public ::testing::Test {
protected:
    PopupWindowsTest() {
        testApplication();
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &windows;
        services.lockScreen.urls = &urls;
        services.windows = &windows;
        services.browserAgent = agent;
        services.screens = [] { return std::optional<PlacementScreens>(oneScreen()); };
        // The clicks below are stamped at the start of 1970, a moment ago.
        services.nowMilliseconds = [this] { return nowMilliseconds; };
        services.popupScreens.itemList = [this](std::function<void()> closePopup) {
            screens::VaultItemControllerServices list;
            list.closePopup = std::move(closePopup);
            list.interactor = interactor;
            list.browserAgent = agent;
            list.windows = &windows;
            list.urls = &urls;
            auto made = screens::VaultItemController::create(std::move(list));
            lists.push_back(made);
            return made;
        };
        // The bars as the helper installs them.
        screens::SearchBarServices search;
        search.accountService = account;
        search.urls = &urls;
        services.popupScreens.searchBar = std::move(search);
        services.popupScreens.syncBar = screens::SyncBarServices{sync, account};
        screens::UpdateBannerServices toast;
        toast.updateService = updates;
        toast.urls = &urls;
        services.popupScreens.updateToast = std::move(toast);
        browserWindows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~PopupWindowsTest() override {
        browserWindows.reset();
        time.settle();
    }

    QWidget *dialogWindow() {
        const auto &dialogs = browserWindows->dialogs().dialogs();
        return dialogs.empty() ? nullptr : dialogs.front()->window();
    }
    DialogUnlockVaultController *unlockDialog() {
        QWidget *window = dialogWindow();
        if (!window) return nullptr;
        auto *qlWindow = static_cast<QLWindow *>(window);
        return dynamic_cast<DialogUnlockVaultController *>(qlWindow->contentViewController().get());
    }
    void typePassword(DialogUnlockVaultController &dialog, const char *password) {
        QTest::keyClicks(dialog.passwordTextField(), password);
        QTest::keyClick(dialog.passwordTextField(), Qt::Key_Return);
        time.advance(2.0);
    }

    TestTime time;
    RecordingWindowSystem windows;
    RecordingUrlOpener urls;
    std::shared_ptr<VaultAccountService> account = std::make_shared<VaultAccountService>();
    std::shared_ptr<RecordingBrowserAgent> agent = std::make_shared<RecordingBrowserAgent>();
    std::shared_ptr<ScriptedInteractor> interactor = std::make_shared<ScriptedInteractor>();
    std::shared_ptr<popuptest::FakeSync> sync = std::make_shared<popuptest::FakeSync>();
    std::shared_ptr<popuptest::FakeUpdates> updates = std::make_shared<popuptest::FakeUpdates>();
    std::vector<std::weak_ptr<screens::VaultItemController>> lists;
    double nowMilliseconds = 0;
    std::unique_ptr<DisplayBrowserWindows> browserWindows;
};

LoginItemPtr storedLogin(const std::string &name) {
    auto meta = std::make_shared<LoginItemMetadata>(name, "ana", "example.org");
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key", nullptr, meta,
                                       std::make_shared<const EncryptedContent>("sealed"));
}

}  // namespace

TEST_F(PopupWindowsTest, TheToolbarButtonOpensThePopupAtPopUpLevelOverTheBrowser) {
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    QWidget *popup = browserWindows->popup().window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(windows.level(popup), WindowLevel::popUp);
    EXPECT_NE(std::find(windows.calls.begin(), windows.calls.end(), "makeKeyAndOrderFront extensionPopup"),
              windows.calls.end());
    // Placed by the popup rule: x = mouse x − the popup's width when that lies in the browser's right part
    // (else the right edge less the width and 4); the top below a 74-point toolbar: 1080 − (1030 − 74 + 12).
    const int width = popup->width();
    const int expectedX = 1250 - width >= 1300 - 4 - width ? 1250 - width : 1300 - 4 - width;
    EXPECT_EQ(popup->pos(), QPoint(expectedX, 1080 - (1030 - 74 + 12)));
}

TEST_F(PopupWindowsTest, EscapeClosesThePopupAndAnOpenRightAfterIsSwallowedOnce) {
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    QWidget *popup = browserWindows->popup().window();
    QTest::keyClick(popup, Qt::Key_Escape);
    time.settle();
    EXPECT_FALSE(popup->isVisible());

    time.advance(0.2);
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    EXPECT_FALSE(popup->isVisible()) << "an open within half a second of the close is swallowed";
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    EXPECT_TRUE(popup->isVisible()) << "the next one opens";

    browserWindows->popup().close();
    time.advance(0.6);
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    EXPECT_TRUE(popup->isVisible()) << "after half a second nothing is swallowed";
}

TEST_F(PopupWindowsTest, LosingTheKeyboardClosesThePopupOnlyWhenAllowed) {
    PopupNavigationWindowController &popup = browserWindows->popup();
    int dismissing = 0;
    auto token = std::make_shared<int>(0);
    auto subscription = popup.onWindowDismissingEvent.addHandler(token, [&](int &, const Unit &) { ++dismissing; });
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();

    bool allowed = false;
    popup.shouldDismissWindow = [&] { return allowed; };
    popup.windowDidResignKey(*popup.window());
    EXPECT_TRUE(popup.window()->isVisible());
    EXPECT_EQ(dismissing, 0);
    allowed = true;
    popup.windowDidResignKey(*popup.window());
    EXPECT_FALSE(popup.window()->isVisible());
    EXPECT_EQ(dismissing, 1);
}

TEST_F(PopupWindowsTest, RetentionKeepsTheLastScreenForThirtySeconds) {
    PopupNavigationWindowController &popup = browserWindows->popup();
    browserWindows->onExtensionOpen(toolbarClick("https://a.example/in"));
    time.settle();
    ViewController *first = popup.navigationController().topViewController();
    popup.setRetainOnDeactivate(true);
    EXPECT_EQ(popup.retention(), ViewRetentionStatus::scheduled);
    popup.close();
    EXPECT_EQ(popup.retention(), ViewRetentionStatus::active);
    time.advance(1.0);
    browserWindows->onExtensionOpen(toolbarClick("https://a.example/in"));
    time.settle();
    EXPECT_EQ(popup.navigationController().topViewController(), first) << "the retained screen";

    // A close while active restarts the 30 seconds.
    time.advance(20);
    popup.close();
    time.advance(20);
    EXPECT_EQ(popup.retention(), ViewRetentionStatus::active);
    time.advance(11);
    EXPECT_EQ(popup.retention(), ViewRetentionStatus::none);
    browserWindows->onExtensionOpen(toolbarClick("https://other.example/"));
    time.settle();
    EXPECT_NE(popup.navigationController().topViewController(), first) << "a fresh screen";
}

TEST_F(PopupWindowsTest, ALockedRequestShowsTheLockScreenInThePopup) {
    const VaultUnlockArgs args(kBrowserWindow, std::string("request-2"), toolbarClick());
    browserWindows->onVaultUnlock(args);
    time.settle();
    auto *lock = dynamic_cast<screens::LockScreenController *>(
        browserWindows->popup().navigationController().topViewController());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->vaultUnlockType(), screens::VaultUnlockType::extensionUnlock);
    EXPECT_TRUE(browserWindows->dialogs().dialogs().empty());
}

TEST_F(PopupWindowsTest, TheUnlockDialogUnlocksWithTheMasterPasswordAndLeavesTheRegistry) {
    browserWindows->onVaultUnlock(submittedLoginWhileLocked());
    time.settle();
    DialogUnlockVaultController *dialog = unlockDialog();
    ASSERT_NE(dialog, nullptr);
    QWidget *window = dialogWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.level(window), WindowLevel::floating);
    EXPECT_EQ(dialog->vaultUnlockType(), screens::VaultUnlockType::dialogUnlock);
    EXPECT_FALSE(dialog->animatesTextfieldTracking);

    typePassword(*dialog, "wrong");
    EXPECT_EQ(account->status, VaultStatus::locked);
    ASSERT_EQ(unlockDialog(), dialog) << "a wrong password keeps the dialog open";
    EXPECT_TRUE(dialog->isErrorLabelVisible());
    EXPECT_TRUE(agent->calls.empty());

    typePassword(*dialog, "correct horse");
    time.settle();
    EXPECT_EQ(account->status, VaultStatus::unlocked);
    EXPECT_EQ(account->attempts, (std::vector<std::string>{"wrong", "correct horse"}));
    EXPECT_TRUE(browserWindows->dialogs().dialogs().empty()) << "the closed dialog left the registry";
    EXPECT_EQ(agent->calls, std::vector<std::string>{"processManualQueue"}) << "the submitted login is replayed";
}

TEST_F(PopupWindowsTest, EscapeCancelsTheUnlockDialog) {
    browserWindows->onVaultUnlock(submittedLoginWhileLocked());
    time.settle();
    DialogUnlockVaultController *dialog = unlockDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<QWidget> window = dialogWindow();
    QTest::keyClick(dialog->passwordTextField(), Qt::Key_Escape);
    time.settle();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(browserWindows->dialogs().dialogs().empty());
    EXPECT_TRUE(agent->calls.empty()) << "nothing is replayed";
}

TEST_F(PopupWindowsTest, ASecondDialogClosesTheFirst) {
    browserWindows->onVaultUnlock(submittedLoginWhileLocked());
    time.settle();
    QPointer<QWidget> first = dialogWindow();
    browserWindows->onVaultUnlock(submittedLoginWhileLocked());
    time.settle();
    ASSERT_EQ(browserWindows->dialogs().dialogs().size(), 1u);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_TRUE(dialogWindow()->isVisible());
    // Centred on the browser window, below its top by the dialog's height and 40: its top at 1030 − 40 (y up).
    QWidget *second = dialogWindow();
    EXPECT_EQ(second->x(), 100 + 600 - second->width() / 2);
    EXPECT_EQ(second->y(), 1080 - (1030 - 40));
}

TEST(PopupList, WhatThePopupListsForEachRequest) {
    using screens::VisibleItems;
    const auto field = [](FieldType type) {
        return WidgetOpenArgs("https://a.example/in", type, kBrowserWindow, std::nullopt, std::nullopt, Browser::chrome,
                              std::nullopt, std::nullopt);
    };
    const auto pending = [](std::optional<FieldType> type) {
        return ExtensionOpenArgs(std::string("https://a.example/in"), Browser::chrome, std::nullopt, type, 0,
                                 kBrowserWindow);
    };
    struct Case {
        const char *request;
        PopupList list;
        PopupList expected;
    };
    const std::optional<std::string> page("https://a.example/in");
    const std::vector<Case> cases = {
        {"toolbar", popupListFor(pending(std::nullopt)), {VisibleItems::all, page}},
        {"card name field", popupListFor(field(FieldType::ccName)), {VisibleItems::widgetCreditCards, std::nullopt}},
        {"card number field",
         popupListFor(field(FieldType::ccNumber)),
         {VisibleItems::widgetCreditCards, std::nullopt}},
        {"username field", popupListFor(field(FieldType::username)), {VisibleItems::widgetLogins, page}},
        {"unknown field", popupListFor(field(FieldType::unknown)), {VisibleItems::widgetLogins, page}},
        {"unlocked from a card field",
         popupListAfterUnlock(pending(FieldType::ccNumber)),
         {VisibleItems::widgetCreditCards, std::nullopt}},
        {"unlocked from a password field",
         popupListAfterUnlock(pending(FieldType::password)),
         {VisibleItems::widgetLogins, page}},
        {"unlocked from an unknown field",
         popupListAfterUnlock(pending(FieldType::unknown)),
         {VisibleItems::all, page}},
        {"unlocked from the toolbar", popupListAfterUnlock(pending(std::nullopt)), {VisibleItems::all, page}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.list.visibleItems, c.expected.visibleItems);
        EXPECT_EQ(c.list.query, c.expected.query);
    }
}

TEST_F(PopupWindowsTest, ChoosingALoginInThePopupFillsItAndClosesThePopup) {
    EXTENSION = true;
    interactor->pageQuery = "https://example.org/in";
    const LoginItemPtr beta = storedLogin("Beta");
    browserWindows->onWidgetOpen(WidgetOpenArgs("https://example.org/in", FieldType::username, kBrowserWindow,
                                                ScreenRect{{400, 600}, {200, 30}}, std::nullopt, Browser::chrome,
                                                std::nullopt, std::nullopt));
    time.settle();
    QWidget *popup = browserWindows->popup().window();
    ASSERT_TRUE(popup->isVisible());
    auto *list = dynamic_cast<screens::VaultItemController *>(
        browserWindows->popup().navigationController().topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->visibleItems, screens::VisibleItems::widgetLogins);
    EXPECT_EQ(list->vaultItemQuery(), "https://example.org/in");

    interactor->show({storedLogin("Alpha"), beta});
    interactor->raise(VaultItemChange::Kind::query);
    ASSERT_TRUE(time.advanceUntil([&] { return list->view(beta) != nullptr; }, 5)) << list->tableItems().size();
    list->tableCellViewDidSelect(*list->view(beta));
    time.settle();
    EXTENSION = false;
    EXPECT_EQ(agent->calls, std::vector<std::string>{"fill Beta for https://example.org/in"});
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(PopupWindowsTest, ReleasedKeysGoOnToTheTopScreen) {
    EXTENSION = true;
    const LoginItemPtr alpha = storedLogin("Alpha"), beta = storedLogin("Beta");
    browserWindows->onExtensionOpen(toolbarClick());
    time.settle();
    auto *list = dynamic_cast<screens::VaultItemController *>(
        browserWindows->popup().navigationController().topViewController());
    ASSERT_NE(list, nullptr);
    interactor->show({alpha, beta});
    interactor->raise(VaultItemChange::Kind::query);
    ASSERT_TRUE(time.advanceUntil([&] { return list->view(beta) != nullptr; }, 5));
    ASSERT_NE(list->highlightedView(), nullptr);
    EXPECT_EQ(list->highlightedView()->vaultItem(), alpha);

    // Released with the keyboard outside the list.
    QWidget *popup = browserWindows->popup().window();
    popup->setFocus();
    QTest::keyRelease(popup, Qt::Key_Down);
    time.settle();
    ASSERT_NE(list->highlightedView(), nullptr);
    EXPECT_EQ(list->highlightedView()->vaultItem(), beta) << "the arrow's release moved the highlight";
    QTest::keyRelease(popup, Qt::Key_Return);
    time.settle();
    EXTENSION = false;
    EXPECT_EQ(agent->calls, std::vector<std::string>{"fill Beta for <none>"}) << "Return's release filled it";
}

TEST_F(PopupWindowsTest, AClickASecondOldOrOlderOpensNothing) {
    struct Case {
        double ageSeconds;
        bool opens;
    };
    for (const Case &c : {Case{1.5, false}, Case{1.0, false}, Case{0.5, true}, Case{-2.0, true}}) {
        SCOPED_TRACE(c.ageSeconds);
        browserWindows->popup().close();
        time.advance(1.0);
        nowMilliseconds = c.ageSeconds * 1000;
        browserWindows->onExtensionOpen(toolbarClick());
        time.settle();
        EXPECT_EQ(browserWindows->popup().window()->isVisible(), c.opens);
    }
}

TEST_F(PopupWindowsTest, TheLockScreenOfALoginTokenRequest) {
    const ExtensionOpenArgs waiting(std::nullopt, Browser::chrome, std::nullopt, std::nullopt, 0, kBrowserWindow,
                                    ScreenPoint{1250, 1000}, std::nullopt, std::nullopt, true);
    const VaultUnlockArgs token(kBrowserWindow, std::string("token"), waiting, Json("getLoginToken"));
    PopupNavigationWindowController &popup = browserWindows->popup();

    // Dismissed: the request is answered so.
    browserWindows->onVaultUnlock(token);
    time.settle();
    popup.windowDidResignKey(*popup.window());
    EXPECT_EQ(agent->calls, std::vector<std::string>{"notifyDismissLock"});

    // Unlocked: the popup closes and shows no list.
    agent->calls.clear();
    time.advance(1.0);
    browserWindows->onVaultUnlock(token);
    time.settle();
    auto *lock = dynamic_cast<screens::LockScreenController *>(popup.navigationController().topViewController());
    ASSERT_NE(lock, nullptr);
    QTest::keyClicks(lock->passwordTextField(), "correct horse");
    QTest::keyClick(lock->passwordTextField(), Qt::Key_Return);
    ASSERT_TRUE(time.advanceUntil([&] { return !popup.window()->isVisible(); }, 10));
    EXPECT_EQ(lists.size(), 0u) << "no item list was made";
    EXPECT_EQ(std::count(agent->calls.begin(), agent->calls.end(), "notifyDismissLock"), 0);
}

namespace {

WidgetOpenArgs fieldClick(const std::string &page, FieldType type = FieldType::username) {
    return WidgetOpenArgs(page, type, kBrowserWindow, ScreenRect{{400, 600}, {200, 30}}, std::nullopt, Browser::chrome,
                          std::nullopt, ScreenPoint{480, 620});
}

}  // namespace

TEST(RetentionQuery, WhichRequestsRepeatTheLast) {
    const auto button = [](std::optional<std::string> page) { return RetentionQuery::of(toolbarClick(page)); };
    const auto field = [](const std::string &page) { return RetentionQuery::of(fieldClick(page)); };
    const std::string a = "https://a.example/in", b = "https://b.example/in";
    struct Case {
        const char *what;
        std::optional<RetentionQuery> last;
        RetentionQuery next;
        bool repeats;
    };
    const std::vector<Case> cases = {
        {"the first request", std::nullopt, button(a), false},
        {"the button on the same page", button(a), button(a), true},
        {"the button on another page", button(a), button(b), false},
        {"the button, pages differing after the ?", button(a + "?x=1"), button(a + "?x=2"), false},
        {"the button without a page after one with", button(a), button(std::nullopt), false},
        {"the button after one without a page", button(std::nullopt), button(a), true},
        {"a field after the button without a page", button(std::nullopt), field(a), true},
        {"the same field's page", field(a), field(a), true},
        {"a field, pages differing after the ?", field(a + "?x=1"), field(a + "?x=2"), false},
        {"a field after the button on the same page", button(a), field(a), false},
        {"the button after a field on the same page", field(a), button(a), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(repeatsLastRequest(c.last, c.next), c.repeats);
    }
}

TEST_F(PopupWindowsTest, TheButtonsListHasTheSearchAboveTheSyncBelowAndTheUpdateToast) {
    PopupNavigationWindowController &popup = browserWindows->popup();
    NavigationController &navigation = popup.navigationController();
    ASSERT_NE(browserWindows->searchBar(), nullptr);
    ASSERT_NE(browserWindows->syncBar(), nullptr);
    ASSERT_NE(browserWindows->updateToast(), nullptr);
    EXPECT_EQ(browserWindows->searchBar()->view()->parentWidget(), navigation.topBarContainerView());
    EXPECT_EQ(browserWindows->syncBar()->view()->parentWidget(), navigation.bottomBarContainerView());
    EXPECT_EQ(browserWindows->updateToast()->view()->parentWidget(), navigation.toastContainerView());

    // The lists hold their presentation back until their rows are there.
    const auto showRows = [this] {
        interactor->show({storedLogin("Alpha")});
        interactor->raise(VaultItemChange::Kind::query);
        time.advance(1.0);
    };
    browserWindows->onWidgetOpen(fieldClick("https://a.example/in"));
    showRows();
    ASSERT_TRUE(popup.window()->isVisible());
    EXPECT_LT(navigation.topBarTopConstraint().value(), 0.0) << "a field's list has no search field";
    EXPECT_LT(navigation.bottomBarBottomConstraint().value(), 0.0) << "nor sync status";
    EXPECT_EQ(browserWindows->searchBar()->lastQuery, std::nullopt) << "a field's page is no page query";
    popup.close();
    time.advance(1.0);

    browserWindows->onExtensionOpen(toolbarClick("https://a.example/in"));
    showRows();
    ASSERT_NE(dynamic_cast<screens::VaultItemController *>(navigation.topViewController()), nullptr);
    EXPECT_DOUBLE_EQ(navigation.topBarTopConstraint().value(), 0.0) << "the search field is shown";
    EXPECT_DOUBLE_EQ(navigation.bottomBarBottomConstraint().value(), 0.0) << "the sync status is shown";
    EXPECT_EQ(browserWindows->searchBar()->lastQuery, std::optional<std::string>("https://a.example/in"));

    // The sync status follows the sync service, and a click on it syncs.
    sync->changed.raise(SyncStatusReport{
        SyncStatus::success, std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now())});
    time.settle();
    EXPECT_EQ(browserWindows->syncBar()->syncStatusLabel()->text(), "Up to date");
    browserWindows->syncBar()->syncOverlayButton()->click();
    time.settle();
    EXPECT_EQ(sync->passes, 1);

    // A ready update slides the toast in.
    updates->changed.raise(UpdateStatus::updateReady);
    time.advance(1.0);
    EXPECT_DOUBLE_EQ(navigation.toastBottomConstraint().value(), 0.0);
    EXPECT_TRUE(browserWindows->updateToast()->statusLabel()->text().startsWith("Update ready"));
}

TEST_F(PopupWindowsTest, ARepeatedRequestKeepsTheListAndItsQuery) {
    EXTENSION = true;
    PopupNavigationWindowController &popup = browserWindows->popup();
    NavigationController &navigation = popup.navigationController();
    const std::string page = "https://a.example/in";
    browserWindows->onExtensionOpen(toolbarClick(page));
    time.advance(1.0);
    auto *list = dynamic_cast<screens::VaultItemController *>(navigation.topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->vaultItemQuery(), page);

    // A search puts its results above the list; the popup closes with them shown.
    screens::SearchBarController &search = *browserWindows->searchBar();
    search.setSearchBarFocused(true);
    QTest::keyClicks(search.searchTextField(), "bank");
    time.advance(1.0);
    ASSERT_NE(navigation.topViewController(), list) << "the search's results";
    popup.close();
    time.advance(1.0);

    // The same page again: the search is reset and the same list comes back with its query.
    browserWindows->onExtensionOpen(toolbarClick(page));
    time.advance(1.0);
    EXPECT_EQ(navigation.topViewController(), list);
    EXPECT_EQ(list->vaultItemQuery(), page);
    EXPECT_TRUE(search.searchTextField()->text().isEmpty());

    // After a change of the vault's status the same page is no repeat.
    popup.close();
    time.advance(1.0);
    browserWindows->handleVaultStatus(VaultStatus::unlocked);
    browserWindows->onExtensionOpen(toolbarClick(page));
    time.advance(1.0);
    auto *fresh = dynamic_cast<screens::VaultItemController *>(navigation.topViewController());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, list);

    // Another page gets a list of its own, with its own query.
    popup.close();
    time.advance(1.0);
    browserWindows->onExtensionOpen(toolbarClick("https://b.example/in"));
    time.advance(1.0);
    auto *other = dynamic_cast<screens::VaultItemController *>(navigation.topViewController());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, fresh);
    EXPECT_EQ(other->vaultItemQuery(), "https://b.example/in");
    EXTENSION = false;
}

TEST_F(PopupWindowsTest, UnlockingFromAFieldReopensThePopupAtTheField) {
    PopupNavigationWindowController &popup = browserWindows->popup();
    const WidgetOpenArgs field = fieldClick("https://example.org/in", FieldType::password);
    const ExtensionOpenArgs pending(std::string("https://example.org/in"), Browser::chrome, std::nullopt,
                                    FieldType::password, 0, kBrowserWindow, ScreenPoint{480, 620}, field);
    browserWindows->onVaultUnlock(VaultUnlockArgs(kBrowserWindow, std::string("request-3"), pending));
    time.settle();
    auto *lock = dynamic_cast<screens::LockScreenController *>(popup.navigationController().topViewController());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->vaultUnlockType(), screens::VaultUnlockType::widgetUnlock);
    QTest::keyClicks(lock->passwordTextField(), "correct horse");
    QTest::keyClick(lock->passwordTextField(), Qt::Key_Return);

    screens::VaultItemController *list = nullptr;
    ASSERT_TRUE(time.advanceUntil(
        [&] {
            list = dynamic_cast<screens::VaultItemController *>(popup.navigationController().topViewController());
            return list && popup.window()->isVisible();
        },
        10));
    EXPECT_EQ(list->visibleItems, screens::VisibleItems::widgetLogins);
    EXPECT_EQ(list->vaultItemQuery(), "https://example.org/in");
    time.advance(1.0);
    QWidget *window = popup.window();
    ASSERT_TRUE(window->isVisible());
    const ScreenPoint topLeft =
        BrowserPlacement(oneScreen())
            .widgetTopLeft(field, oneScreen().mouse, ScreenRect{{0, 0}, {double(window->width()), 0}});
    EXPECT_EQ(window->pos(), QPoint(int(std::lround(topLeft.x)), int(std::lround(1080 - topLeft.y)))) << "at the field";
    EXPECT_EQ(std::count(agent->calls.begin(), agent->calls.end(), "processPendingMessages"), 1);
}

TEST_F(PopupWindowsTest, ALockShowsTheLockScreenAndClosesThePopupASecondLater) {
    PopupNavigationWindowController &popup = browserWindows->popup();
    browserWindows->onExtensionOpen(toolbarClick());
    time.advance(1.0);
    ASSERT_NE(dynamic_cast<screens::VaultItemController *>(popup.navigationController().topViewController()), nullptr);

    browserWindows->handleVaultStatus(VaultStatus::locked);
    time.settle();
    EXPECT_NE(dynamic_cast<screens::LockScreenController *>(popup.navigationController().topViewController()), nullptr)
        << "no unlocked screen stays in view";
    time.advance(0.9);
    EXPECT_TRUE(popup.window()->isVisible());
    time.advance(0.2);
    EXPECT_FALSE(popup.window()->isVisible());

    // A request that opens the popup within that second keeps it open.
    time.advance(1.0);
    browserWindows->onExtensionOpen(toolbarClick());
    time.advance(1.0);
    browserWindows->handleVaultStatus(VaultStatus::locked);
    time.advance(0.5);
    browserWindows->onVaultUnlock(VaultUnlockArgs(kBrowserWindow, std::string("request-4"), toolbarClick()));
    time.advance(1.0);
    EXPECT_TRUE(popup.window()->isVisible());
}
