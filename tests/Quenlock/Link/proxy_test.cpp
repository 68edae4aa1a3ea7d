// The service proxies against a recording transport: each operation's message and arguments (checked against
// the helper's contract and read back as the link reads them), and what the caller gets from each kind of
// reply, error replies included. One table per family of proxies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Quenlock/Link/AccountProxies.h"
#include "Quenlock/Link/ClientAgentService.h"
#include "Quenlock/Link/EngagementProxies.h"
#include "Quenlock/Link/HelperServiceProxies.h"
#include "Quenlock/Link/ImportExportProxies.h"
#include "Quenlock/Link/VaultProxies.h"
#include "tests/Quenlock/Link/proxy_fixtures.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

namespace {

using hearthcore::AgentError;
using hearthcore::Future;
using hearthcore::Result;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::VaultError;
using hearthcore::VaultItemPtr;
using hearthcore::archive::Value;
using hearthcore::link::Values;
using namespace quenlock;
using quenlock::testing::RecordingTransport;
using quenlock::testing::show;

template <class T, class F>
std::string outcome(const Future<T> &future, F describe) {
    auto r = future.wait(std::chrono::seconds(20));
    if (!r) return "pending";
    if (r->hasError()) return show(r->error());
    return describe(r->value());
}

std::string describe(const Unit &) {
    return "done";
}
std::string describe(const std::string &s) {
    return "\"" + s + "\"";
}
std::string describe(const std::optional<std::string> &s) {
    return s ? describe(*s) : "none";
}
std::string describe(bool b) {
    return b ? "true" : "false";
}
std::string describe(const std::vector<std::string> &list) {
    std::string out;
    for (const auto &s : list) out += (out.empty() ? "" : ", ") + describe(s);
    return "[" + out + "]";
}
template <class T>
std::string describe(const std::shared_ptr<T> &o) {
    return o ? o->archiveClassName() : "none";
}
template <class T>
std::string describe(const std::vector<std::shared_ptr<T>> &list) {
    std::string out;
    for (const auto &o : list) out += (out.empty() ? "" : ", ") + describe(o);
    return "[" + out + "]";
}
std::string describe(hearthcore::VaultStatus s) {
    return "status " + std::to_string(static_cast<int>(s));
}
std::string describe(const hearthcore::SyncStatusReport &r) {
    return "sync " + std::to_string(static_cast<int>(r.status)) + (r.lastSyncDate ? " with date" : " without date");
}
std::string describe(std::int32_t n) {
    return std::to_string(n);
}
std::string describe(std::int64_t n) {
    return std::to_string(n);
}

template <class T>
std::string shown(const Future<T> &f) {
    return outcome(f, [](const T &v) { return describe(v); });
}

struct Proxies {
    Proxies() { hearthcore::link::registerLinkClasses(); }
    std::shared_ptr<RecordingTransport> agent = std::make_shared<RecordingTransport>();
    std::shared_ptr<hearthcore::ManualClock> clock = std::make_shared<hearthcore::ManualClock>();
    std::shared_ptr<AppVaultServiceImpl> vault = std::make_shared<AppVaultServiceImpl>(agent);
    AppLoginItemServiceImpl logins{agent};
    AppCreditCardItemServiceImpl cards{agent};
    AppNoteItemServiceImpl notes{agent};
    AppSearchServiceImpl search{agent};
    AppOTPServiceImpl otp{agent};
    std::shared_ptr<AppAccountServiceImpl> account = std::make_shared<AppAccountServiceImpl>(agent);
    AppAccountInfoServiceImpl accountInfo{agent};
    std::shared_ptr<AppSyncService> sync = std::make_shared<AppSyncService>(agent);
    AppUserSettingsServiceImpl settings{agent, clock};
    int terminations = 0;
    std::shared_ptr<AppUpdateServiceImpl> update =
        std::make_shared<AppUpdateServiceImpl>(agent, [this] { ++terminations; });
    AppHostResolverSyncServiceImpl hostResolver{agent};
    AppClipboardServiceImpl clipboard{agent};
    AppTouchIDService touchID{agent, std::make_shared<hearthcore::NoBiometrics>()};
    std::shared_ptr<AppBrowserAgent> browser = std::make_shared<AppBrowserAgent>(agent);
    AppCsvImportService csv{agent};
    AppChromeImportService chrome{agent};
    AppKeychainImportService keychain{agent};
    AppExportService exporter{agent};
    AppItemSharingService sharing{agent};
    std::shared_ptr<AppAchievementServiceImpl> achievements = std::make_shared<AppAchievementServiceImpl>(agent);
    AppFeedbackService feedback{agent};
    AppOrvenelServiceImpl analytics{agent};
    AppHealthMonitorImpl health{agent};
    AppInAppMessageServiceImpl inAppMessages{agent};
};

struct Row {
    const char *name;
    std::function<std::string(Proxies &)> run;
    std::string message;  // "selector(arguments)" as the helper would read them
    Result<Values> reply;
    std::string expected;
};

Result<Values> values(Values v) {
    return Result<Values>(std::move(v));
}
Result<Values> error(SharedError e) {
    return Result<Values>(std::move(e));
}

void runTable(const std::vector<Row> &rows) {
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Proxies p;
        const auto open = row.message.find('(');
        p.agent->reply(row.message.substr(0, open), row.reply);
        const std::string got = row.run(p);
        EXPECT_EQ(p.agent->lastMessage(), row.message);
        EXPECT_EQ(p.agent->sent().size(), 1u);
        EXPECT_EQ(got, row.expected);
    }
}

Value item(const VaultItemPtr &i) {
    return Value(std::shared_ptr<const hearthcore::archive::Codable>(i));
}

auto login = hearthcore::testing::makeLogin({"Mail"});
auto note = hearthcore::testing::makeNote("Memo", "hint");
auto card = hearthcore::testing::makeCard("Visa", "4111");
const SharedError locked = SharedError::vaultError(VaultError::missingKeychainDBKey);

TEST(ServiceProxies, VaultItemSearchAndOneTimePasswordMessagesAndReplies) {
    auto content = std::make_shared<const hearthcore::EncryptedContent>("sealed");
    const Value contentValue = Value(std::shared_ptr<const hearthcore::archive::Codable>(content));
    auto result = std::make_shared<const hearthcore::SearchItemResult>(login, 7);
    const Value resultValue = Value(std::shared_ptr<const hearthcore::archive::Codable>(result));
    runTable({
        {"createDB", [](Proxies &p) { return shown(p.vault->createDB()); }, "createDB:()", values({}), "done"},
        {"createDB failed", [](Proxies &p) { return shown(p.vault->createDB()); }, "createDB:()", error(locked),
         "error vaultError"},
        {"main vault of none", [](Proxies &p) { return shown(p.vault->getMainVaultUuid(std::nullopt)); },
         "getMainVaultUuidWithVaultUuid:reply:(none)", values({"V1"}), "\"V1\""},
        {"main vault, reply without one", [](Proxies &p) { return shown(p.vault->getMainVaultUuid("V2")); },
         "getMainVaultUuidWithVaultUuid:reply:(\"V2\")", values({Value()}),
         "error generalError \"the helper's reply carries no main vault identifier\""},
        {"items", [](Proxies &p) { return shown(p.vault->getVaultItems()); }, "getVaultItems:()",
         values({hearthcore::archive::Array{item(login), item(note)}}), "[LoginItem, Hearthcore.NoteItem]"},
        {"items failed, values dropped", [](Proxies &p) { return shown(p.vault->getVaultItems()); }, "getVaultItems:()",
         error(SharedError::agentError(AgentError::serviceNotStarted)), "error agentError"},
        {"trashed items missing", [](Proxies &p) { return shown(p.vault->getTrashedItems()); }, "getTrashedItems:()",
         values({Value()}), "error generalError \"the helper's reply carries no items\""},
        {"one item", [](Proxies &p) { return shown(p.vault->getVaultItem("U1")); }, "getVaultItem:reply:(\"U1\")",
         values({item(card)}), "Hearthcore.CreditCardItem"},
        {"no such item", [](Proxies &p) { return shown(p.vault->getVaultItem("U2")); }, "getVaultItem:reply:(\"U2\")",
         values({Value()}), "none"},
        {"browsers", [](Proxies &p) { return shown(p.vault->getBrowsers()); }, "getBrowsers:()",
         values({hearthcore::archive::Array{"firefox", "chrome"}}), "[\"firefox\", \"chrome\"]"},
        {"unsynced count", [](Proxies &p) { return shown(p.vault->getUnsyncedVaultItemsCount()); },
         "getUnsyncedVaultItemsCount:()", values({4}), "4"},
        {"unsynced count, store unreadable", [](Proxies &p) { return shown(p.vault->getUnsyncedVaultItemsCount()); },
         "getUnsyncedVaultItemsCount:()", error(locked), "error vaultError"},
        {"unsynced count, reply without one", [](Proxies &p) { return shown(p.vault->getUnsyncedVaultItemsCount()); },
         "getUnsyncedVaultItemsCount:()", values({Value()}),
         "error generalError \"the helper's reply carries no unsynced item count\""},
        {"unsynced count below zero", [](Proxies &p) { return shown(p.vault->getUnsyncedVaultItemsCount()); },
         "getUnsyncedVaultItemsCount:()", values({-2}),
         "error generalError \"The helper counted a negative number of unsynced items\""},
        {"update a new item", [](Proxies &p) { return shown(p.vault->updateVaultItem(login, nullptr, true)); },
         "updateVaultItem:oldItem:notifyChange:reply:(LoginItem, none, true)", values({item(login)}), "LoginItem"},
        {"update failed", [](Proxies &p) { return shown(p.vault->updateVaultItem(note, note, false)); },
         "updateVaultItem:oldItem:notifyChange:reply:(Hearthcore.NoteItem, Hearthcore.NoteItem, false)",
         error(SharedError::generalError("disk full")), "error generalError \"disk full\""},
        {"trash", [](Proxies &p) { return shown(p.vault->trashVaultItem(login, true)); },
         "trashVaultItem:notifyChange:reply:(LoginItem, true)", values({item(login)}), "LoginItem"},
        {"restore, reply without the item", [](Proxies &p) { return shown(p.vault->restoreVaultItem(login, false)); },
         "restoreVaultItem:notifyChange:reply:(LoginItem, false)", values({Value()}),
         "error generalError \"the helper's reply carries no item\""},
        {"delete", [](Proxies &p) { return shown(p.vault->deleteVaultItem(card, true)); },
         "deleteVaultItem:notifyChange:reply:(Hearthcore.CreditCardItem, true)", values({}), "done"},
        {"bulk insert",
         [](Proxies &p) {
             return shown(p.vault->bulkInsertVaultItems({login, note}));
         },
         "bulkInsertVaultItems:reply:([LoginItem, Hearthcore.NoteItem])",
         values({hearthcore::archive::Array{item(login)}}), "[LoginItem]"},
        {"login content made",
         [](Proxies &p) { return shown(p.logins.createLoginContent("pw", std::nullopt, "n", "KG", nullptr)); },
         "createLoginContentWithPassword:otp:notes:keyGenerator:oldItem:reply:(\"pw\", none, \"n\", \"KG\", none)",
         values({contentValue}), "EncryptedContent"},
        {"login content read, failed", [](Proxies &p) { return shown(p.logins.getLoginContent(login)); },
         "getLoginContent:reply:(LoginItem)", error(locked), "error vaultError"},
        {"card content made",
         [](Proxies &p) {
             return shown(p.cards.createCreditCardContent("Ann", "4111", "123", 4, 2031, "0000", "W1", "", "KG", card));
         },
         "createCreditCardContentWithCardholder:number:verification:expiryMonth:expiryYear:pin:zipCode:notes:"
         "keyGenerator:oldItem:reply:(\"Ann\", \"4111\", \"123\", 4, 2031, \"0000\", \"W1\", \"\", \"KG\", "
         "Hearthcore.CreditCardItem)",
         values({contentValue}), "EncryptedContent"},
        {"card content read, nothing came", [](Proxies &p) { return shown(p.cards.getCreditCardItemContent(card)); },
         "getCreditCardContent:reply:(Hearthcore.CreditCardItem)", values({Value()}),
         "error generalError \"the helper's reply carries no content\""},
        {"note content made", [](Proxies &p) { return shown(p.notes.createNoteContent("text", "KG", nullptr)); },
         "createNoteContentWithNotes:keyGenerator:oldItem:reply:(\"text\", \"KG\", none)", values({contentValue}),
         "EncryptedContent"},
        {"note content read, failed", [](Proxies &p) { return shown(p.notes.getNoteItemContent(note)); },
         "getNoteContent:reply:(Hearthcore.NoteItem)", error(locked), "error vaultError"},
        {"search of logins",
         [](Proxies &p) { return shown(p.search.search("ma", true, hearthcore::VaultItemType::loginItem)); },
         "search:isUserInitiated:type:reply:(\"ma\", true, \"loginItem\")",
         values({hearthcore::archive::Array{resultValue}}), "[SearchItemResult]"},
        {"search of every type, no list", [](Proxies &p) { return shown(p.search.search("x", false, std::nullopt)); },
         "search:isUserInitiated:type:reply:(\"x\", false, none)", values({Value()}), "[]"},
        {"search failed", [](Proxies &p) { return shown(p.search.search("x", true, std::nullopt)); },
         "search:isUserInitiated:type:reply:(\"x\", true, none)", error(locked), "error vaultError"},
        {"trash search sends no type", [](Proxies &p) { return shown(p.search.searchTrash("old")); },
         "searchTrash:type:reply:(\"old\", none)", values({Value()}), "[]"},
        {"match of a card by a page's address",
         [](Proxies &p) {
             return shown(
                 p.search.match(card, false, "https://bank.example", hearthcore::VaultItemType::creditCardItem, false));
         },
         "match:isUserInitiated:query:type:trash:reply:(Hearthcore.CreditCardItem, false, "
         "\"https://bank.example\", \"creditCardItem\", false)",
         values({Value()}), "none"},
        {"match found by a page's address",
         [](Proxies &p) { return shown(p.search.match(login, false, "https://mail.example", std::nullopt, false)); },
         "match:isUserInitiated:query:type:trash:reply:(LoginItem, false, \"https://mail.example\", none, false)",
         values({resultValue}), "SearchItemResult"},
        {"one-time password, failed", [](Proxies &p) { return shown(p.otp.generateOTP("otpauth://x")); },
         "generateOTPWithValue::(\"otpauth://x\")",
         error(SharedError::encryptionError(hearthcore::EncryptionError::other)), "error encryptionError"},
        {"one-time password, nothing came", [](Proxies &p) { return shown(p.otp.generateOTP("ABC")); },
         "generateOTPWithValue::(\"ABC\")", values({Value()}),
         "error generalError \"the helper's reply carries no token\""},
    });
}

// A list's match of a changed item by typed text (or none) is the item's own score, answered as the helper's
// search answers it, without a message; only page addresses go to the helper.
TEST(ServiceProxies, TextMatchesOfChangedItemsAreAnsweredWithoutTheHelper) {
    using hearthcore::VaultItemType;
    struct Case {
        const char *what;
        VaultItemPtr item;
        std::optional<std::string> query;
        std::optional<VaultItemType> type;
        bool trash;
    };
    auto trashed = hearthcore::testing::makeLogin({.name = "Old mail", .trash = true});
    auto full = hearthcore::testing::makeLogin({.name = "Bank", .username = "me", .website = "https://bank.example"});
    const Case cases[] = {
        {"name", login, "ma", std::nullopt, false},
        {"name and website", full, "bank exa", std::nullopt, false},
        {"no word in it", login, "zz", std::nullopt, false},
        {"no query", login, std::nullopt, std::nullopt, false},
        {"empty query, of its type", card, "", VaultItemType::creditCardItem, false},
        {"another type", login, "ma", VaultItemType::noteItem, false},
        {"a note's hint", note, "hin", std::nullopt, false},
        {"in the trash, asked for the trash", trashed, "old", std::nullopt, true},
        {"in the trash, asked for the vault", trashed, "old", std::nullopt, false},
    };
    auto account = std::make_shared<hearthcore::testing::FakeAccountService>();
    auto helperSearch = hearthcore::SearchServiceImpl::create(std::make_shared<hearthcore::testing::FakeVaultItems>(),
                                                              nullptr, account);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Proxies p;
        const auto mine = p.search.match(c.item, true, c.query, c.type, c.trash).wait(std::chrono::seconds(0));
        const auto helpers = helperSearch->match(c.item, true, c.query, c.type, c.trash).wait(std::chrono::seconds(20));
        ASSERT_TRUE(mine && mine->isSuccess());
        ASSERT_TRUE(helpers && helpers->isSuccess());
        EXPECT_TRUE(p.agent->sent().empty());
        ASSERT_EQ(mine->value() != nullptr, helpers->value() != nullptr);
        if (!mine->value()) continue;
        EXPECT_EQ(mine->value()->item(), c.item);
        EXPECT_EQ(mine->value()->score(), helpers->value()->score());
    }
}

// However many items an import or a sync adds, the vault list follows them with no message to the helper for
// each: the messages sent after the list's query are as many for three hundred new items as for one.
TEST(ServiceProxies, AListFollowsNewItemsWithoutAMessageForEach) {
    std::vector<std::size_t> messages;
    for (int added : {1, 300}) {
        SCOPED_TRACE(added);
        Proxies p;
        auto vault = std::make_shared<hearthcore::testing::FakeVaultItems>();
        auto interactor =
            hearthcore::VaultItemsInteractorImpl::create(vault, std::make_shared<AppSearchServiceImpl>(p.agent),
                                                         std::make_shared<hearthcore::testing::FakeAccountService>());
        p.agent->reply("search:isUserInitiated:type:reply:", values({Value()}));
        interactor->setQuery("item", true, hearthcore::SortType::alphabetical, std::nullopt, false);
        hearthcore::Queue::main()->runUntilIdle();
        p.agent->clear();
        for (int i = 0; i < added; ++i) {
            vault->changed.raise(hearthcore::LocalVaultItemChange::newItem(
                hearthcore::testing::makeLogin({.name = "item " + std::to_string(i)})));
        }
        hearthcore::Queue::main()->runUntilIdle();
        EXPECT_EQ(interactor->count(), added);
        messages.push_back(p.agent->sent().size());
    }
    EXPECT_EQ(messages[0], messages[1]);
}

TEST(ServiceProxies, AccountSyncAndSettingsMessagesAndReplies) {
    hearthcore::archive::Date when{std::chrono::duration<double>(1.7e9)};
    runTable({
        {"create account", [](Proxies &p) { return shown(p.account->createAccount("a@b.c", "pw")); },
         "createAccount:vaultPass:reply:(\"a@b.c\", \"pw\")", values({}), "done"},
        {"create account failed", [](Proxies &p) { return shown(p.account->createAccount("a@b.c", "pw")); },
         "createAccount:vaultPass:reply:(\"a@b.c\", \"pw\")",
         error(SharedError::apiError(hearthcore::ApiError::alreadyExists)), "error apiError"},
        {"unlock", [](Proxies &p) { return shown(p.account->loginVault("pw", true)); },
         "loginVault:triggerSync:reply:(\"pw\", true)", values({}), "done"},
        {"verify, wrong password", [](Proxies &p) { return shown(p.account->verifyPassword("no")); },
         "verifyPassword::(\"no\")", error(SharedError::encryptionError(hearthcore::EncryptionError::other)),
         "error encryptionError"},
        {"status 0", [](Proxies &p) { return shown(p.account->getVaultStatus()); }, "getVaultStatus:()", values({0}),
         "status 0"},
        {"status 7 reads as locked", [](Proxies &p) { return shown(p.account->getVaultStatus()); }, "getVaultStatus:()",
         values({7}), "status 1"},
        {"status -1 reads as locked", [](Proxies &p) { return shown(p.account->getVaultStatusPurely()); },
         "getVaultStatusPurely:()", values({-1}), "status 1"},
        {"status failed", [](Proxies &p) { return shown(p.account->getVaultStatus()); }, "getVaultStatus:()",
         error(locked), "error vaultError"},
        {"new-device key", [](Proxies &p) { return shown(p.account->getNewDeviceKey()); }, "getNewDeviceKey:()",
         values({"brom-KEY"}), "\"brom-KEY\""},
        {"new-device key, nothing came", [](Proxies &p) { return shown(p.account->getNewDeviceKey()); },
         "getNewDeviceKey:()", values({Value()}), "\"\""},
        {"new-device key refused", [](Proxies &p) { return shown(p.account->getEmailAndNewDeviceKeyAsJsonString()); },
         "getEmailAndNewDeviceKeyAsJsonString:()", error(SharedError::expectedError()), "error expectedError"},
        {"timeout as stored", [](Proxies &p) { return shown(p.account->getCurrentTimeout()); },
         "getUserSettingsValueFor::(\"keyringTimeout\")", values({900}), "900"},
        {"timeout not stored", [](Proxies &p) { return shown(p.account->getCurrentTimeout()); },
         "getUserSettingsValueFor::(\"keyringTimeout\")", values({false}), "86400"},
        {"timeout read failed", [](Proxies &p) { return shown(p.account->getCurrentTimeout()); },
         "getUserSettingsValueFor::(\"keyringTimeout\")", error(locked), "error vaultError"},
        {"login without a new-device key",
         [](Proxies &p) { return shown(p.account->login("a@b.c", "pw", std::nullopt)); },
         "login:vaultPass:newDeviceKey:reply:(\"a@b.c\", \"pw\", none)", values({}), "done"},
        {"login with a new-device key", [](Proxies &p) { return shown(p.account->login("a@b.c", "pw", "K")); },
         "login:vaultPass:newDeviceKey:reply:(\"a@b.c\", \"pw\", \"K\")", error(locked), "error vaultError"},
        {"logout", [](Proxies &p) { return shown(p.account->logout()); }, "logout:()", values({}), "done"},
        {"soft logout failed", [](Proxies &p) { return shown(p.account->softLogout()); }, "softLogout:()",
         error(locked), "error vaultError"},
        {"password change keeps the helper's key",
         [](Proxies &p) { return shown(p.account->changePassword("old", "new", "APPKEY")); },
         "changePassword:newPassword::(\"old\", \"new\")", values({}), "done"},
        {"e-mail change", [](Proxies &p) { return shown(p.account->changeEmail("n@b.c", "pw")); },
         "changeEmail:password::(\"n@b.c\", \"pw\")", values({}), "done"},
        {"account page", [](Proxies &p) { return shown(p.account->getAccountURL()); }, "getAccountURL:()",
         values({"https://x/a"}), "\"https://x/a\""},
        {"account page, nothing came", [](Proxies &p) { return shown(p.account->getAccountURL()); }, "getAccountURL:()",
         values({Value()}), "error generalError \"the helper's reply carries no address\""},
        {"login page without parameters", [](Proxies &p) { return shown(p.account->getLoginURL(std::nullopt)); },
         "getLoginURLWithParams::(none)", values({"https://x/l"}), "\"https://x/l\""},
        {"login page with parameters",
         [](Proxies &p) {
             return shown(p.account->getLoginURL(std::map<std::string, std::string>{{"a", "1"}}));
         },
         "getLoginURLWithParams::({a=\"1\"})", error(locked), "error vaultError"},
        {"has an account", [](Proxies &p) { return shown(p.accountInfo.hasAccount()); }, "hasAccount:()",
         values({true}), "true"},
        {"account read failed is not no account", [](Proxies &p) { return shown(p.accountInfo.hasAccount()); },
         "hasAccount:()", error(SharedError::keychainError(-25308)), "error keychainError"},
        {"current account", [](Proxies &p) { return shown(p.accountInfo.currentAccount()); }, "currentAccount:()",
         values({"a@b.c"}), "\"a@b.c\""},
        {"current account, none", [](Proxies &p) { return shown(p.accountInfo.currentAccount()); }, "currentAccount:()",
         values({Value()}), "none"},
        {"sync", [](Proxies &p) { return shown(p.sync->sync()); }, "sync:()", values({}), "done"},
        {"sync failed", [](Proxies &p) { return shown(p.sync->sync()); }, "sync:()",
         error(SharedError::syncError(hearthcore::SyncError::inProgress)), "error syncError"},
        {"sync status with a date", [](Proxies &p) { return shown(p.sync->getSyncStatus()); }, "getSyncStatus:()",
         values({2, when}), "sync 2 with date"},
        {"sync status without a date", [](Proxies &p) { return shown(p.sync->getSyncStatus()); }, "getSyncStatus:()",
         values({4, Value()}), "sync 4 without date"},
        {"sync status 5", [](Proxies &p) { return shown(p.sync->getSyncStatus()); }, "getSyncStatus:()",
         values({5, Value()}), "error generalError \"incorrect sync status\""},
        {"defaults", [](Proxies &p) { return shown(p.settings.setDefaults(true)); },
         "setUserSettingsDefaultsWithForce::(true)", values({}), "done"},
        {"defaults failed is reported", [](Proxies &p) { return shown(p.settings.setDefaults(false)); },
         "setUserSettingsDefaultsWithForce::(false)", error(locked), "error vaultError"},
        {"set a value",
         [](Proxies &p) {
             return shown(p.settings.setValue(Value(true), hearthcore::UserDefaultKey::lockVaultOnSleep));
         },
         "setUserSettingsValue:for::(true, \"lockVaultOnSleep\")", values({}), "done"},
        {"set a value failed",
         [](Proxies &p) { return shown(p.settings.setValue(Value(60), hearthcore::UserDefaultKey::length)); },
         "setUserSettingsValue:for::(60, \"length\")",
         error(SharedError::persistenceError(hearthcore::PersistenceError::persistFailed)), "error persistenceError"},
        {"get a value",
         [](Proxies &p) {
             return outcome(p.settings.getValue(hearthcore::UserDefaultKey::launchOnStartup),
                            [](const Value &v) { return show(v); });
         },
         "getUserSettingsValueFor::(\"launchOnStartup\")", values({true}), "true"},
        {"window closed", [](Proxies &p) { return shown(p.settings.userDidCloseWindow()); }, "userDidCloseWindow:()",
         values({}), "done"},
        {"quitting completes", [](Proxies &p) { return shown(p.settings.userDidQuitApplication()); },
         "getUserSettingsValueFor::(\"launchOnStartup\")", values({false}), "done"},
        {"quitting completes when the read fails",
         [](Proxies &p) { return shown(p.settings.userDidQuitApplication()); },
         "getUserSettingsValueFor::(\"launchOnStartup\")", error(locked), "done"},
        {"start at login carried out once the helper has stored it",
         [](Proxies &p) {
             std::string applied;
             p.settings.setStartAtLogin([&applied](bool on) { applied += on ? " on" : " off"; });
             const std::string got =
                 shown(p.settings.setValue(Value(false), hearthcore::UserDefaultKey::launchOnStartup));
             return got + applied;
         },
         "setUserSettingsValue:for::(false, \"launchOnStartup\")", values({}), "done off"},
        {"start at login left as it was when the helper refuses it",
         [](Proxies &p) {
             std::string applied;
             p.settings.setStartAtLogin([&applied](bool on) { applied += on ? " on" : " off"; });
             const std::string got =
                 shown(p.settings.setValue(Value(true), hearthcore::UserDefaultKey::launchOnStartup));
             return got + applied;
         },
         "setUserSettingsValue:for::(true, \"launchOnStartup\")",
         error(SharedError::persistenceError(hearthcore::PersistenceError::persistFailed)), "error persistenceError"},
        {"quitting carries out the start at login read",
         [](Proxies &p) {
             std::string applied;
             p.settings.setStartAtLogin([&applied](bool on) { applied += on ? " on" : " off"; });
             return shown(p.settings.userDidQuitApplication()) + applied;
         },
         "getUserSettingsValueFor::(\"launchOnStartup\")", values({true}), "done on"},
    });
}

TEST(ServiceProxies, BiometricUpdaterPublicSuffixClipboardAndBrowserMessagesAndReplies) {
    auto sentOnly = [](auto op) {
        return [op](Proxies &p) {
            op(p);
            return std::string("sent");
        };
    };
    runTable({
        {"updater set up without a path",
         sentOnly([](Proxies &p) { p.update->setupUpdater("/opt/elsewhere/Quenlock"); }), "setupUpdater:(none)",
         values({}), "sent"},
        {"check for updates", [](Proxies &p) { return shown(p.update->checkForUpdates()); }, "checkForUpdates:()",
         values({}), "done"},
        {"restart and update failed", [](Proxies &p) { return shown(p.update->restartAndUpdate()); },
         "restartAndUpdate:()", error(SharedError::generalError("no update")), "error generalError \"no update\""},
        {"release notes", [](Proxies &p) { return shown(p.update->getReleaseNotesURL()); }, "getReleaseNotesURL:()",
         values({"https://x/n"}), "\"https://x/n\""},
        {"release notes, nothing came", [](Proxies &p) { return shown(p.update->getReleaseNotesURL()); },
         "getReleaseNotesURL:()", values({Value()}), "\"\""},
        {"public suffix list due", [](Proxies &p) { return shown(p.hostResolver.shouldUpdatePSL()); },
         "shouldUpdatePSL:()", values({true}), "true"},
        {"public suffix list check failed", [](Proxies &p) { return shown(p.hostResolver.shouldUpdatePSL()); },
         "shouldUpdatePSL:()", error(locked), "error vaultError"},
        {"biometric secret stored", [](Proxies &p) { return shown(p.touchID.set("s3cret", "unlock")); },
         "touchIDSet:forKey:reply:(\"s3cret\", \"unlock\")", values({}), "done"},
        {"biometric secret read", [](Proxies &p) { return shown(p.touchID.get("unlock")); },
         "touchIDGet:reply:(\"unlock\")", values({"s3cret"}), "\"s3cret\""},
        {"biometric secret missing", [](Proxies &p) { return shown(p.touchID.get("unlock")); },
         "touchIDGet:reply:(\"unlock\")", values({Value()}),
         "error generalError \"the helper's reply carries no secret\""},
        {"biometric secret deleted, failed", [](Proxies &p) { return shown(p.touchID.deleteValue("unlock")); },
         "touchIDDelete:reply:(\"unlock\")", error(SharedError::keychainError(-25300)), "error keychainError"},
        {"copy", sentOnly([](Proxies &p) { p.clipboard.copyToClipboard("secret"); }), "copyToClipboard:(\"secret\")",
         values({}), "sent"},
        {"fill an item", [](Proxies &p) { return shown(p.browser->fillVaultItem(login, std::nullopt)); },
         "fillVaultItem:query::(LoginItem, none)", values({}), "done"},
        {"fill a password failed", [](Proxies &p) { return shown(p.browser->fillPassword("pw")); },
         "fillPassword::(\"pw\")",
         error(SharedError::browserAgentError(hearthcore::BrowserAgentError::noBrowserOpened)),
         "error browserAgentError"},
        {"install the other browser's extension", sentOnly([](Proxies &p) { p.browser->installSafari(); }),
         "installSafari()", values({}), "sent"},
    });
    Proxies p;
    EXPECT_EQ(shown(p.hostResolver.syncDomains()), "error expectedError");
    EXPECT_EQ(shown(p.hostResolver.initializePSL()), "error expectedError");
    // Without biometrics on the machine: unavailable, asked here without a message.
    EXPECT_FALSE(p.touchID.isAvailable());
    EXPECT_EQ(p.touchID.canAuthWithBiometrics().error(),
              SharedError::biometricIDError(hearthcore::BiometricIDError::unavailable));
    EXPECT_TRUE(p.agent->sent().empty());
}

TEST(ServiceProxies, ImportExportAndSharingMessagesAndReplies) {
    auto imported = [](const Future<std::optional<std::vector<VaultItemPtr>>> &f) {
        return outcome(f, [](const std::optional<std::vector<VaultItemPtr>> &items) {
            return items ? describe(*items) : std::string("none");
        });
    };
    runTable({
        {"CSV rows of a file", [](Proxies &p) { return shown(p.csv.getUnimportedItems(std::string("/tmp/a.csv"))); },
         "getCsvUnimportedItems:reply:(\"/tmp/a.csv\")", values({Value()}), "[]"},
        {"CSV rows failed", [](Proxies &p) { return shown(p.csv.getUnimportedItems(std::string("/x"))); },
         "getCsvUnimportedItems:reply:(\"/x\")", error(SharedError::importError(hearthcore::ImportError::failedParse)),
         "error importError"},
        {"CSV file imported", [imported](Proxies &p) { return imported(p.csv.importItems(std::string("/tmp/a.csv"))); },
         "importCsvItemsFromPath:reply:(\"/tmp/a.csv\")", values({hearthcore::archive::Array{item(login)}}),
         "[LoginItem]"},
        {"CSV rows imported, nothing came",
         [imported](Proxies &p) { return imported(p.csv.importItems(std::vector<hearthcore::UnimportedItemPtr>{})); },
         "importCsvItems:reply:([])", values({Value()}), "error generalError \"the helper's reply carries no items\""},
        {"browser rows", [](Proxies &p) { return shown(p.chrome.getUnimportedItems()); },
         "getChromeUnimportedItems:reply:(none)", values({hearthcore::archive::Array{}}), "[]"},
        {"browser rows imported",
         [imported](Proxies &p) {
             return imported(p.chrome.importItems(std::vector<hearthcore::UnimportedItemPtr>{}));
         },
         "importChromeItems:reply:([])", values({hearthcore::archive::Array{item(note)}}), "[Hearthcore.NoteItem]"},
        {"keychain rows", [](Proxies &p) { return shown(p.keychain.getUnimportedItems()); },
         "getKeychainUnimportedItems:reply:(none)", error(locked), "error vaultError"},
        {"keychain rows imported",
         [imported](Proxies &p) {
             return imported(p.keychain.importItems(std::vector<hearthcore::UnimportedItemPtr>{}));
         },
         "importKeychainItems:reply:([])", values({hearthcore::archive::Array{}}), "[]"},
        {"export to a path", [](Proxies &p) { return shown(p.exporter.exportToFilePath("/home/u/vault.csv")); },
         "export::(\"/home/u/vault.csv\")", values({"/home/u/vault 2.csv"}), "\"/home/u/vault 2.csv\""},
        {"export to a file URL sends its path",
         [](Proxies &p) { return shown(p.exporter.exportToFilePath("file:///home/u/my%20vault.csv")); },
         "export::(\"/home/u/my vault.csv\")", values({Value()}), "\"\""},
        {"export refused", [](Proxies &p) { return shown(p.exporter.exportToFilePath("/x.csv")); },
         "export::(\"/x.csv\")", error(SharedError::userCancelled()), "error userCancelled"},
        {"export cancelled",
         [](Proxies &p) {
             p.exporter.cancelExport();
             return std::string("sent");
         },
         "cancelExport()", values({}), "sent"},
        {"share", [](Proxies &p) { return shown(p.sharing.shareItem(login, true)); },
         "shareItem:destroyOnView::(LoginItem, true)", values({"https://x/s/1"}), "\"https://x/s/1\""},
        {"share, no link", [](Proxies &p) { return shown(p.sharing.shareItem(note, false)); },
         "shareItem:destroyOnView::(Hearthcore.NoteItem, false)", values({Value()}),
         "error generalError \"the helper's reply carries no share link\""},
    });
}

TEST(ServiceProxies, AchievementAnalyticsAndFeedbackMessagesAndReplies) {
    using hearthcore::AchievementID;
    runTable({
        {"completed count", [](Proxies &p) { return shown(p.achievements->getCompletedAchievementsCount()); },
         "getCompletedAchievementsCount:()", values({3}), "3"},
        {"completed count failed", [](Proxies &p) { return shown(p.achievements->getCompletedAchievementsCount()); },
         "getCompletedAchievementsCount:()", error(locked), "error vaultError"},
        {"all, none came", [](Proxies &p) { return shown(p.achievements->getAllAchievements()); },
         "getAllAchievements:()", values({Value()}), "[]"},
        {"viewable failed", [](Proxies &p) { return shown(p.achievements->getViewableAchievements()); },
         "getViewableAchievements:()", error(locked), "error vaultError"},
        {"unseen", [](Proxies &p) { return shown(p.achievements->getUnseenAchievements()); },
         "getUnseenAchievements:()", values({hearthcore::archive::Array{}}), "[]"},
        {"completed?",
         [](Proxies &p) { return shown(p.achievements->isAchievementCompleted(AchievementID::strongMasterPassword)); },
         "isAchievementCompleted:reply:(\"strongMasterPassword\")", values({true}), "true"},
        {"obtain", [](Proxies &p) { return shown(p.achievements->obtain(AchievementID::strongMasterPassword, true)); },
         "obtain:raiseEvent:reply:(\"strongMasterPassword\", true)", values({}), "done"},
        {"seen",
         [](Proxies &p) {
             return shown(p.achievements->seenCompletedAchievement(AchievementID::strongMasterPassword));
         },
         "seenCompletedAchievement:reply:(\"strongMasterPassword\")", error(locked), "error vaultError"},
        {"posted obtained",
         [](Proxies &p) { return shown(p.achievements->postAchievementObtained(AchievementID::strongMasterPassword)); },
         "postAchievementObtained:reply:(\"strongMasterPassword\")", values({}), "done"},
        {"posted revealed",
         [](Proxies &p) { return shown(p.achievements->postAchievementRevealed(AchievementID::strongMasterPassword)); },
         "postAchievementRevealed:reply:(\"strongMasterPassword\")", values({}), "done"},
        {"sync", [](Proxies &p) { return shown(p.achievements->syncAchievements()); }, "syncAchievements:()",
         values({}), "done"},
        {"feature used", [](Proxies &p) { return shown(p.analytics.postFeatureUsed("autofill")); },
         "postFeatureUsed:reply:(\"autofill\")", values({}), "done"},
        {"device added", [](Proxies &p) { return shown(p.analytics.postDeviceAdded(hearthcore::OVClientType::app)); },
         "postDeviceAdded:reply:(\"" + std::string(hearthcore::rawValue(hearthcore::OVClientType::app)) + "\")",
         error(locked), "error vaultError"},
        {"snapshot", [](Proxies &p) { return shown(p.analytics.postVaultSnapshot(3, 1, 2)); },
         "postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::(3, 1, 2)", values({}), "done"},
        {"snapshot due", [](Proxies &p) { return shown(p.analytics.shouldSendSnapshot()); }, "shouldSendSnapshot:()",
         values({true}), "true"},
        {"stage without flags",
         [](Proxies &p) { return shown(p.analytics.viewedStage(hearthcore::OVStageName::createAccount, {}, {})); },
         "viewedStage::(\"" + std::string(hearthcore::rawValue(hearthcore::OVStageName::createAccount)) + "\")",
         values({}), "done"},
        {"stage, new account false",
         [](Proxies &p) { return shown(p.analytics.viewedStage(hearthcore::OVStageName::createAccount, false, {})); },
         "viewedStage:isNewAccount::(\"" + std::string(hearthcore::rawValue(hearthcore::OVStageName::createAccount)) +
             "\", false)",
         values({}), "done"},
        {"stage, login",
         [](Proxies &p) { return shown(p.analytics.viewedStage(hearthcore::OVStageName::createAccount, {}, true)); },
         "viewedStage:isLogin::(\"" + std::string(hearthcore::rawValue(hearthcore::OVStageName::createAccount)) +
             "\", true)",
         values({}), "done"},
        {"stage, both flags",
         [](Proxies &p) { return shown(p.analytics.viewedStage(hearthcore::OVStageName::createAccount, true, false)); },
         "viewedStage:isNewAccount:isLogin::(\"" +
             std::string(hearthcore::rawValue(hearthcore::OVStageName::createAccount)) + "\", true, false)",
         error(locked), "error vaultError"},
        {"pending events", [](Proxies &p) { return shown(p.analytics.sendPendingEvents()); }, "sendPendingEvents:()",
         values({}), "done"},
        {"health event", [](Proxies &p) { return shown(p.health.postEvent("login failed", std::nullopt)); },
         "postEvent:body:reply:(\"login failed\", none)", values({}), "done"},
        {"unauthenticated health event failed",
         [](Proxies &p) { return shown(p.health.postUnauthenticatedEvent("start", "{}")); },
         "postUnauthenticatedEvent:body:reply:(\"start\", \"{}\")",
         error(SharedError::apiError(hearthcore::ApiError::cantReachApi)), "error apiError"},
        {"feedback sent", [](Proxies &p) { return shown(p.feedback.submitFeedback("hi")); },
         "submitFeedback:reply:(\"hi\")", values({true}), "true"},
        {"feedback not sent keeps the form", [](Proxies &p) { return shown(p.feedback.submitFeedback("hi", true)); },
         "submitFeedback:sendLogs:reply:(\"hi\", true)", values({false}), "false"},
        {"feedback failed", [](Proxies &p) { return shown(p.feedback.submitFeedback("hi", false)); },
         "submitFeedback:sendLogs:reply:(\"hi\", false)", error(SharedError::apiError(hearthcore::ApiError::other)),
         "error apiError"},
    });
    Proxies p;
    EXPECT_EQ(shown(p.analytics.postAchievementObtained("x")),
              "error generalError \"obtained achievements are posted by the helper\"");
    EXPECT_TRUE(p.agent->sent().empty());
    ClientAgentService callbacks;
    p.achievements->listenTo(callbacks);
    int changes = 0;
    auto target = std::make_shared<int>(0);
    auto replacement = std::make_shared<hearthcore::Event<Unit>>();
    p.achievements->setAchievementsChangedEvent(replacement);
    auto r = replacement->addHandler(target, [&](int &, const Unit &) { ++changes; });
    callbacks.achievementsChangedEvent.raise({});
    EXPECT_EQ(changes, 1);
}

TEST(ServiceProxies, InAppMessageMessagesAndReplies) {
    using namespace hearthcore;
    static const auto message = std::make_shared<const InAppMessage>(
        "share_free_prompt", 1, "Share", "Tell a friend", std::vector{InAppMessageAppContext::items},
        std::vector<InAppMessageActionPtr>{},
        std::make_shared<const InAppMessageFrequency>(true, std::nullopt, std::nullopt, true, false), std::nullopt,
        std::nullopt);
    static const auto condition = std::make_shared<const InAppMessageCondition>(
        "VaultService", "itemCount",
        std::make_shared<const InAppMessageConditionCompare>(InAppMessageConditionOperation::greaterThan, "3",
                                                             std::nullopt, std::nullopt));
    static const auto action =
        std::make_shared<const InAppMessageAction>(InAppMessageInteractionCommand::dismiss, nullptr, std::nullopt);
    const Value sent{std::shared_ptr<const archive::Codable>(message)};
    runTable({
        {"a message for the list",
         [](Proxies &p) { return shown(p.inAppMessages.shouldShow(InAppMessageAppContext::items, true)); },
         "shouldShowWithContext:::(0, true)", values({sent}), InAppMessage::kClassName},
        {"no flag records no impression; no message",
         [](Proxies &p) { return shown(p.inAppMessages.shouldShow(InAppMessageAppContext::settings, std::nullopt)); },
         "shouldShowWithContext:::(4, false)", values({Value()}), "none"},
        {"choosing failed",
         [](Proxies &p) { return shown(p.inAppMessages.shouldShow(InAppMessageAppContext::any, false)); },
         "shouldShowWithContext:::(5, false)", error(locked), "error vaultError"},
        {"a condition holds", [](Proxies &p) { return shown(p.inAppMessages.shouldShowMessage(condition, message)); },
         std::string("shouldShowMessageWithCondition:message::(") + InAppMessageCondition::kClassName + ", " +
             InAppMessage::kClassName + ")",
         values({false}), "false"},
        {"a condition without an answer",
         [](Proxies &p) { return shown(p.inAppMessages.shouldShowMessage(condition, message)); },
         std::string("shouldShowMessageWithCondition:message::(") + InAppMessageCondition::kClassName + ", " +
             InAppMessage::kClassName + ")",
         values({}), "error generalError \"the helper's reply carries no answer\""},
        {"an action, one-way",
         [](Proxies &p) {
             p.inAppMessages.postAction(action, message);
             return std::string("returned");
         },
         std::string("postAction:message:(") + InAppMessageAction::kClassName + ", " + InAppMessage::kClassName + ")",
         values({}), "returned"},
        {"one message, one-way",
         [](Proxies &p) {
             p.inAppMessages.registerMessage(message);
             return std::string("returned");
         },
         std::string("registerWithMessage:(") + InAppMessage::kClassName + ")", values({}), "returned"},
        {"several messages, one-way",
         [](Proxies &p) {
             p.inAppMessages.registerMessages({message, message});
             return std::string("returned");
         },
         std::string("registerWithMessages:([") + InAppMessage::kClassName + ", " + InAppMessage::kClassName + "])",
         values({}), "returned"},
    });
    Proxies p;
    EXPECT_EQ(p.inAppMessages.getName(), "DummyName");
    EXPECT_TRUE(p.agent->sent().empty());
}

// Records the notices posted and runs their click actions on demand.
class RecordingNotifications final : public hearthcore::UserNotificationService {
public:
    void postNotification(hearthcore::UserNotificationType, hearthcore::QLUserNotification::Action) override {}
    void postNotification(const std::shared_ptr<hearthcore::QLUserNotification> &n,
                          hearthcore::QLUserNotification::Action action) override {
        posted.push_back(n->title + " | " + n->infoText + " | " + n->imageName);
        actions.push_back(std::move(action));
    }
    bool enabled() const override { return true; }
    void setEnabled(bool) override {}
    std::vector<std::string> posted;
    std::vector<hearthcore::QLUserNotification::Action> actions;
};

TEST(ServiceProxies, AchievementNoticesNameOneAchievementOrCountSeveral) {
    using hearthcore::AchievementID;
    Proxies p;
    auto notifications = std::make_shared<RecordingNotifications>();
    std::vector<std::string> sidebar;
    int opened = 0;
    auto achievements = std::make_shared<AppAchievementServiceImpl>(
        p.agent,
        AppAchievementServiceImpl::Notices{
            notifications, [&](bool marked) { sidebar.push_back(marked ? "mark" : "clear"); }, [&] { ++opened; }});
    const auto catalogue = hearthcore::Achievement::all();
    ASSERT_TRUE(catalogue.count(AchievementID::strongMasterPassword));
    const auto &known = *catalogue.at(AchievementID::strongMasterPassword);

    EXPECT_EQ(shown(achievements->obtainAndNotify(AchievementID::strongMasterPassword)), "done");
    EXPECT_EQ(p.agent->lastMessage(), "obtain:raiseEvent:reply:(\"strongMasterPassword\", true)");
    achievements->raiseNotification({AchievementID::strongMasterPassword, AchievementID::windowsBrowserExtensionAdded,
                                     AchievementID::macosBrowserExtensionAdded});
    achievements->dismissNotification();
    ASSERT_EQ(notifications->posted.size(), 2u);
    std::string name = known.alternateName();
    std::replace(name.begin(), name.end(), '\n', ' ');
    EXPECT_EQ(notifications->posted[0],
              "Quenlock Achievement | " + name + " | " + known.content().imageName + "Complete");
    EXPECT_EQ(notifications->posted[0].find('\n'), std::string::npos);
    EXPECT_EQ(notifications->posted[1], "3 Quenlock Achievements | You\u2019ve recently completed 3 achievements! | ");
    EXPECT_EQ(sidebar, (std::vector<std::string>{"mark", "mark", "clear"}));
    notifications->actions[1]();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(AppAchievementServiceImpl::notice({}), nullptr);
}

TEST(ServiceProxies, UpdateStatusesFromTheHelperAreKeptAndInstallingQuitsTheApp) {
    Proxies p;
    ClientAgentService callbacks;
    p.update->listenTo(callbacks);
    p.browser->listenTo(callbacks);
    EXPECT_EQ(p.update->currentStatus(), hearthcore::UpdateStatus::noUpdateAvailable);
    for (const char *name : {"updateReady", "checkingForUpdates", "updateCheckFailed", "installFailed", "disabled",
                             "noUpdateAvailable", "no such status"})
        callbacks.onUpdateStatusChanged.raise(name);
    EXPECT_EQ(p.update->currentStatus(), hearthcore::UpdateStatus::noUpdateAvailable);
    EXPECT_EQ(p.terminations, 0);
    callbacks.onUpdateStatusChanged.raise("installingUpdate");
    EXPECT_EQ(p.update->currentStatus(), hearthcore::UpdateStatus::installingUpdate);
    EXPECT_EQ(p.terminations, 1);

    std::vector<std::string> installed;
    auto target = std::make_shared<int>(0);
    auto r = p.browser->browserExtensionInstalledEvent().addHandler(
        target, [&](int &, const std::string &b) { installed.push_back(b); });
    callbacks.browserExtensionInstalledEvent.raise("firefox");
    EXPECT_EQ(installed, std::vector<std::string>{"firefox"});
}

TEST(ServiceProxies, NewItemsTakeTheirIdentityFromTheOldItemOrFreshIdentifiers) {
    Proxies p;
    auto content = std::make_shared<const hearthcore::EncryptedContent>("sealed");
    p.agent->reply("createLoginContentWithPassword:otp:notes:keyGenerator:oldItem:reply:",
                   values({Value(std::shared_ptr<const hearthcore::archive::Codable>(content))}));
    auto meta = std::make_shared<hearthcore::LoginItemMetadata>("Mail");
    auto fresh =
        p.logins.newLoginItem("pw", std::nullopt, std::nullopt, meta, "VAULT", nullptr).wait(std::chrono::seconds(20));
    ASSERT_TRUE(fresh && fresh->isSuccess());
    const auto &made = *fresh->value();
    EXPECT_EQ(made.vaultUuid(), "VAULT");
    EXPECT_EQ(made.keyGenerator().size(), 36u);
    EXPECT_EQ(made.itemUuid().size(), 36u);
    EXPECT_NE(made.itemUuid(), made.keyGenerator());
    EXPECT_EQ(made.keyGenerator().view().find_first_of("abcdef"), std::string::npos);
    EXPECT_FALSE(made.previousUuid());
    EXPECT_NE(p.agent->lastMessage().find("\"" + made.keyGenerator() + "\""), std::string::npos);

    auto revised =
        p.logins.newLoginItem("pw2", std::nullopt, std::nullopt, meta, "VAULT", login).wait(std::chrono::seconds(20));
    ASSERT_TRUE(revised && revised->isSuccess());
    EXPECT_EQ(revised->value()->itemUuid(), login->itemUuid());
    EXPECT_EQ(revised->value()->keyGenerator(), login->keyGenerator());

    // A failed content request builds nothing and passes the error on.
    p.agent->reply("createNoteContentWithNotes:keyGenerator:oldItem:reply:", error(locked));
    EXPECT_EQ(shown(p.notes.newNoteItem("t", nullptr, "VAULT", nullptr)), "error vaultError");
}

TEST(ServiceProxies, UserActivityReachesTheHelperAtMostOnceInTenSeconds) {
    Proxies p;
    auto interactions = [&] {
        size_t n = 0;
        for (const auto &s : p.agent->sent()) n += s.selector == "userDidInteract:";
        return n;
    };
    EXPECT_EQ(shown(p.settings.userDidInteract()), "done");
    p.clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(shown(p.settings.userDidInteract()), "done");
    EXPECT_EQ(interactions(), 1u);
    p.clock->advance(std::chrono::seconds(7));  // exactly 10 s after the one sent
    p.settings.userDidInteract();
    EXPECT_EQ(interactions(), 1u);
    p.clock->advance(std::chrono::milliseconds(500));
    p.settings.userDidInteract();
    EXPECT_EQ(interactions(), 2u);
}

TEST(ServiceProxies, LockAndCancelReturnBeforeTheHelperAndCallbacksRaiseTheProxiesEvents) {
    Proxies p;
    ClientAgentService callbacks;
    p.account->listenTo(callbacks);
    p.sync->listenTo(callbacks);
    p.vault->listenTo(callbacks);

    p.agent->hold("lockVault:");
    p.account->lockVault();
    EXPECT_EQ(p.agent->lastMessage(), "lockVault:()");
    p.sync->cancelSync();
    ASSERT_EQ(p.agent->sent().size(), 2u);
    EXPECT_TRUE(p.agent->sent().back().oneWay);
    EXPECT_EQ(p.agent->sent().back().arguments, "");
    p.agent->answer("lockVault:", {});

    std::vector<std::string> seen;
    auto target = std::make_shared<int>(0);
    auto a = p.account->vaultLockEvent().addHandler(
        target, [&](int &, const hearthcore::VaultStatus &s) { seen.push_back(describe(s)); });
    auto b = p.sync->onSyncStatusChanged().addHandler(
        target, [&](int &, const hearthcore::SyncStatusReport &r) { seen.push_back(describe(r)); });
    auto c =
        p.vault->vaultItemChangedEvent().addHandler(target, [&](int &, const hearthcore::LocalVaultItemChange &ch) {
            seen.push_back("change " + std::to_string(ch.change.index()));
        });
    auto d = p.vault->vaultItemSyncedEvent().addHandler(
        target, [&](int &, const hearthcore::VaultItemSynced &s) { seen.push_back("synced " + s.second); });

    callbacks.vaultLockEvent.raise(1);
    callbacks.vaultLockEvent.raise(9);  // no such status: nothing raised
    callbacks.onSyncStatusChanged.raise({3, std::nullopt});
    callbacks.vaultItemChangedEvent.raise({VaultItemChange::Kind::updateItem, item(note), item(login), ""});
    callbacks.vaultItemChangedEvent.raise({VaultItemChange::Kind::updateItem, item(note), Value(), ""});  // incomplete
    callbacks.vaultItemChangedEvent.raise({VaultItemChange::Kind::clearItems, Value(), Value(), ""});
    callbacks.vaultItemSyncedEvent.raise({item(login), "OLD"});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"status 1", "sync 3 without date", "change 2", "change 6", "synced OLD"}));
}

}  // namespace
