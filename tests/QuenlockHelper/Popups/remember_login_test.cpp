// The remember/update-login dialog over the browser, on the offscreen platform and the manual test time: the
// name a new login gets, what an update marks as changed, saving as new, a failed save that keeps the dialog
// open with its reason, and the ways it closes unsaved.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "tests/QuenlockHelper/Popups/popup_fakes.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using namespace quenlockhelper::display;
using popuptest::Contents;
using popuptest::SavingVault;

namespace {

class LockingAccount final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &, bool) override { return Future<Unit>::succeeded(Unit{}); }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::unlocked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    Event<VaultStatus> lockEvent;
};

// Names only the hosts it is given.
class Hosts final : public HostResolverService {
public:
    std::map<std::string, std::string> names;
    std::optional<std::string> getHostName(const std::optional<std::string> &) override { return std::nullopt; }
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) override {
        if (!address) return std::nullopt;
        const auto found = names.find(*address);
        return found == names.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::shared_ptr<const HostMatch> matchesHost(std::string_view, std::string_view) override { return nullptr; }
    std::vector<std::string> getWhitelistMatch(std::string_view) override { return {}; }
    bool isValidURL(std::string_view) override { return true; }
    void setPublicSuffixListDefault() override {}
    bool setPublicSuffixList(const std::string &) override { return true; }
};

struct Login {
    std::string name;
    std::optional<std::string> username, website, loginUrl;
};

LoginItemPtr login(const std::string &uuidSeed, const Login &values) {
    auto meta = std::make_shared<LoginItemMetadata>(values.name, values.username, values.website, values.loginUrl,
                                                    Date(std::chrono::seconds(1000)));
    return std::make_shared<LoginItem>("vault-1", uuidSeed + "-item", "key-" + uuidSeed, nullptr, meta,
                                       std::make_shared<const EncryptedContent>("sealed"));
}

std::shared_ptr<LoginItemMetadata> metaOf(const VaultItemPtr &item) {
    return std::dynamic_pointer_cast<LoginItemMetadata>(item->metadata());
}

const ScreenRect kBrowserWindow{{100, 50}, {1200, 800}};

// Hands out a labelled view for each login icon asked for, and records what it was asked.
class RecordingFavicons final : public screens::FaviconService {
public:
    std::vector<std::string> asked;

    QWidget *getFavicon(const LoginItemMetadata &metadata, const std::string &keyGenerator,
                        std::optional<double> fontSize) override {
        asked.push_back(metadata.website().value_or("") + " " + keyGenerator + " " +
                        std::to_string(static_cast<int>(fontSize.value_or(0))));
        auto *icon = new QLabel(QString::fromStdString(asked.back()));
        icon->setObjectName("icon");
        return icon;
    }
    const std::map<std::string, screens::FaviconElement> &favicons() const override { return none_; }
    std::optional<std::filesystem::path> faviconDirectory() const override { return std::nullopt; }
    void populateFavicons() override {}
    std::optional<std::string> getImageURL(const std::string &) override { return std::nullopt; }
    QWidget *getFavicon(const VaultItem *, std::optional<double>) override { return nullptr; }
    QWidget *getFavicon(const CreditCardItemMetadata &) override { return nullptr; }
    QWidget *getFavicon(const NoteItemMetadata &, bool) override { return nullptr; }
    QWidget *getFavicon(const std::optional<std::string> &) override { return nullptr; }
    QWidget *getFavicon(const screens::FaviconElement &, std::optional<double>) override { return nullptr; }
    QWidget *getFavicon(const std::string &, const std::optional<std::string> &, const std::optional<std::string> &,
                        std::optional<double>) override {
        return nullptr;
    }
    Event<screens::FaviconsChangedStatus> &faviconsChangedEvent() override { return changed_; }

private:
    std::map<std::string, screens::FaviconElement> none_;
    Event<screens::FaviconsChangedStatus> changed_;
};

class RememberLoginTest : public ::testing::Test {
protected:
    RememberLoginTest() {
        testApplication();
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &windows;
        services.lockScreen.urls = &urls;
        services.windows = &windows;
        services.rememberLogin = {account, vault, contents, hosts, [] { return Date(std::chrono::seconds(5000)); },
                                  favicons};
        browserWindows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~RememberLoginTest() override {
        browserWindows.reset();
        time.settle();
    }

    DialogRememberLoginController *dialog() {
        const auto &dialogs = browserWindows->dialogs().dialogs();
        if (dialogs.empty()) return nullptr;
        return dynamic_cast<DialogRememberLoginController *>(dialogs.front()->window()->contentViewController().get());
    }
    DialogRememberLoginController *offerNew(const LoginItemPtr &captured) {
        browserWindows->onVaultItemCreation(VaultItemCreationArgs(captured, kBrowserWindow, Browser::chrome));
        time.settle();
        return dialog();
    }
    DialogRememberLoginController *offerUpdate(const LoginItemPtr &stored, const LoginItemPtr &updated,
                                               const LoginItemPtr &captured) {
        browserWindows->onVaultItemConflict(
            VaultItemConflictArgs(captured, updated, stored, kBrowserWindow, Browser::chrome));
        time.settle();
        return dialog();
    }
    std::vector<UpdateChangeType> visibleBadges(DialogRememberLoginController &d) {
        std::vector<UpdateChangeType> shown;
        for (auto change : {UpdateChangeType::username, UpdateChangeType::password, UpdateChangeType::website}) {
            if (d.badge(change)->isVisibleTo(d.view())) shown.push_back(change);
        }
        return shown;
    }

    TestTime time;
    RecordingWindowSystem windows;
    RecordingUrlOpener urls;
    std::shared_ptr<LockingAccount> account = std::make_shared<LockingAccount>();
    std::shared_ptr<SavingVault> vault = std::make_shared<SavingVault>();
    std::shared_ptr<Contents> contents = std::make_shared<Contents>();
    std::shared_ptr<Hosts> hosts = std::make_shared<Hosts>();
    std::shared_ptr<RecordingFavicons> favicons = std::make_shared<RecordingFavicons>();
    std::unique_ptr<DisplayBrowserWindows> browserWindows;
};

}  // namespace

TEST_F(RememberLoginTest, ANewLoginIsRememberedUnderItsSitesName) {
    struct Case {
        std::optional<std::string> topLevelName;
        const char *expected;
    };
    for (const Case &c : {Case{"example", "Example"}, Case{std::nullopt, "Bank login"}}) {
        SCOPED_TRACE(c.expected);
        vault->saves.clear();
        if (c.topLevelName)
            hosts->names["https://example.org"] = *c.topLevelName;
        else
            hosts->names.clear();
        DialogRememberLoginController *d =
            offerNew(login("new", {"bank login", "ana", "https://example.org", "https://example.org/in"}));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->titleView()->text(), "Remember this login?");
        EXPECT_EQ(d->saveButton()->text(), "Remember");
        EXPECT_FALSE(d->toggleButton()->isVisibleTo(d->view()));
        EXPECT_EQ(d->itemNameTextField()->text(), c.expected);
        EXPECT_EQ(d->newWebsiteField()->text(), "https://example.org");
        EXPECT_TRUE(visibleBadges(*d).empty());

        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        time.settle();
        ASSERT_EQ(vault->saves.size(), 1u);
        const auto &save = vault->saves[0];
        EXPECT_EQ(save.oldItem, nullptr);
        EXPECT_TRUE(save.notify);
        EXPECT_FALSE(save.item->previousUuid());
        EXPECT_EQ(metaOf(save.item)->name(), c.expected);
        EXPECT_EQ(metaOf(save.item)->username(), "ana");
        EXPECT_EQ(metaOf(save.item)->loginUrl(), "https://example.org/in");
        EXPECT_EQ(metaOf(save.item)->dateUpdated(), Date(std::chrono::seconds(5000)));
        EXPECT_TRUE(browserWindows->dialogs().dialogs().empty()) << "saved: closed and gone from the registry";
    }
}

TEST_F(RememberLoginTest, AnUpdateMarksOnlyWhatChanged) {
    struct Case {
        const char *name;
        Login updated;
        const char *updatedPassword;
        std::vector<UpdateChangeType> badges;
    };
    const Login stored{"Bank", "ana", "example.org", "https://example.org/in"};
    const std::vector<Case> cases = {
        {"the password only",
         {"Bank", "ana", "example.org", "https://example.org/in"},
         "new secret",
         {UpdateChangeType::password}},
        {"the username",
         {"Bank", "bea", "example.org", "https://example.org/in"},
         "old secret",
         {UpdateChangeType::username}},
        {"the website's text but not the login page",
         {"Bank", "ana", "www.example.org", "https://example.org/in"},
         "old secret",
         {}},
        {"the login page",
         {"Bank", "ana", "example.org", "https://example.org/login"},
         "old secret",
         {UpdateChangeType::website}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LoginItemPtr storedItem = login("stored", stored);
        const LoginItemPtr updatedItem = login("updated", c.updated);
        contents->passwords = {{std::string(storedItem->uuid().view()), "old secret"},
                               {std::string(updatedItem->uuid().view()), c.updatedPassword}};
        DialogRememberLoginController *d = offerUpdate(storedItem, updatedItem, login("captured", c.updated));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->titleView()->text(), "Update Login?");
        EXPECT_EQ(d->toggleButton()->text(), "Save as New");
        EXPECT_TRUE(d->itemNameTextField()->isReadOnly());
        EXPECT_EQ(visibleBadges(*d), c.badges);
        const auto has = [&c](UpdateChangeType t) {
            return std::find(c.badges.begin(), c.badges.end(), t) != c.badges.end();
        };
        EXPECT_EQ(d->oldUsernameView()->isVisibleTo(d->view()), has(UpdateChangeType::username));
        EXPECT_EQ(d->oldPasswordView()->isVisibleTo(d->view()), has(UpdateChangeType::password));
        EXPECT_EQ(d->oldWebsiteView()->isVisibleTo(d->view()), has(UpdateChangeType::website));
        EXPECT_EQ(d->newPasswordView()->text().contains("secret"), false) << "passwords are never shown";
        d->forgetPressed();
        time.settle();
        EXPECT_TRUE(vault->saves.empty());
    }
}

TEST_F(RememberLoginTest, UpdatingOrSavingAsNew) {
    const LoginItemPtr stored = login("stored", {"Bank", "ana", "example.org", "https://example.org/in"});
    const LoginItemPtr updated = login("updated", {"Bank", "bea", "example.org", "https://example.org/in"});
    const LoginItemPtr captured = login("captured", {"example.org", "bea", "example.org", "https://example.org/in"});
    DialogRememberLoginController *d = offerUpdate(stored, updated, captured);
    ASSERT_NE(d, nullptr);

    d->switchButtonPressed();
    EXPECT_EQ(d->titleView()->text(), "Please provide a name for new login");
    EXPECT_EQ(d->saveButton()->text(), "Save");
    EXPECT_EQ(d->toggleButton()->text(), "Update existing login");
    EXPECT_FALSE(d->itemNameTextField()->isReadOnly());
    EXPECT_TRUE(visibleBadges(*d).empty());
    d->itemNameTextField()->setText("Second bank");
    d->switchButtonPressed();
    EXPECT_EQ(d->itemNameTextField()->text(), "Bank") << "back to the name shown at first";
    EXPECT_EQ(visibleBadges(*d), std::vector<UpdateChangeType>{UpdateChangeType::username});

    // Updating stores the updated login in place of the stored one.
    d->rememberPressed();
    time.settle();
    ASSERT_EQ(vault->saves.size(), 1u);
    EXPECT_EQ(vault->saves[0].oldItem, stored);
    EXPECT_EQ(std::string(vault->saves[0].item->itemUuid().view()), std::string(updated->itemUuid().view()));

    // Saving as new stores the capture with no previous item and no old item.
    d = offerUpdate(stored, updated, captured);
    ASSERT_NE(d, nullptr);
    d->switchButtonPressed();
    d->itemNameTextField()->setText("Second bank");
    QTest::keyClick(d->itemNameTextField(), Qt::Key_Return);
    time.settle();
    ASSERT_EQ(vault->saves.size(), 2u);
    EXPECT_EQ(vault->saves[1].oldItem, nullptr);
    EXPECT_FALSE(vault->saves[1].item->previousUuid());
    EXPECT_EQ(std::string(vault->saves[1].item->itemUuid().view()), std::string(captured->itemUuid().view()));
    EXPECT_EQ(metaOf(vault->saves[1].item)->name(), "Second bank");
}

TEST_F(RememberLoginTest, AFailedSaveKeepsTheDialogOpenWithItsReason) {
    vault->fail = true;
    DialogRememberLoginController *d = offerNew(login("new", {"Bank", "ana", "example.org", std::nullopt}));
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    time.settle();
    ASSERT_EQ(dialog(), d) << "still open";
    EXPECT_TRUE(d->view()->window()->isVisible());
    EXPECT_TRUE(d->errorLabel()->isVisibleTo(d->view()));
    EXPECT_TRUE(d->errorLabel()->text().contains("the disk is full"));
    EXPECT_TRUE(d->saveButton()->isEnabled());
    EXPECT_TRUE(d->closeButton()->isEnabled());

    vault->fail = false;
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(vault->saves.size(), 2u);
    EXPECT_TRUE(browserWindows->dialogs().dialogs().empty());
}

TEST_F(RememberLoginTest, ClosingWithoutSaving) {
    const std::vector<std::pair<const char *, std::function<void(LockingAccount &, DialogRememberLoginController &)>>>
        ways = {
            {"the close button", [](auto &, auto &d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }},
            {"Escape", [](auto &, auto &d) { QTest::keyClick(d.newWebsiteField(), Qt::Key_Escape); }},
            {"the window's own close", [](auto &, auto &d) { d.view()->window()->close(); }},
            {"the vault locking", [](auto &a, auto &) { a.lockEvent.raise(VaultStatus::locked); }},
        };
    for (const auto &[name, close] : ways) {
        SCOPED_TRACE(name);
        DialogRememberLoginController *d = offerNew(login("new", {"Bank", "ana", "example.org", std::nullopt}));
        ASSERT_NE(d, nullptr);
        QPointer<QWidget> window = d->view()->window();
        close(*account, *d);
        time.settle();
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        EXPECT_TRUE(browserWindows->dialogs().dialogs().empty());
    }
    EXPECT_TRUE(vault->saves.empty());
}

TEST_F(RememberLoginTest, TheShownLoginsSiteIconStandsBesideItsName) {
    // A new login shows the captured login's icon; an update the icon of the login as it will be stored.
    DialogRememberLoginController *d =
        offerNew(login("new", {"bank login", "ana", "https://example.org", "https://example.org/in"}));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(favicons->asked, std::vector<std::string>{"https://example.org key-new 25"});
    EXPECT_TRUE(d->faviconImageView()->isVisibleTo(d->view()));
    const auto *icon = d->faviconImageView()->findChild<QLabel *>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->text().toStdString(), favicons->asked.back());
    QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    time.settle();

    favicons->asked.clear();
    d = offerUpdate(login("stored", {"Bank", "ana", "https://bank.example", "https://bank.example/in"}),
                    login("updated", {"Bank", "bea", "https://bank.example", "https://bank.example/in"}),
                    login("captured", {"bank.example", "bea", "https://bank.example", std::nullopt}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(favicons->asked, std::vector<std::string>{"https://bank.example key-updated 25"});
    EXPECT_EQ(d->faviconImageView()->findChildren<QLabel *>("icon").size(), 1);
}
