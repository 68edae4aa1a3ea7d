// The engagement, import and utility groups end to end: a few operations of each reach their service and come
// back with its value, and the achievement and browser-extension changes reach the app.
#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "tests/QuenlockHelper/Agent/agent_support.h"

namespace quenlockhelper::agenttest {
namespace {

using hearthcore::AchievementID;
using hearthcore::AchievementPtr;
using hearthcore::UnimportedItemPtr;

class FakeAchievements : public hearthcore::AchievementService {
public:
    explicit FakeAchievements(CallLog &log) : log_(log) {}
    Future<int64_t> getCompletedAchievementsCount() override { return Future<int64_t>::succeeded(3); }
    Future<std::vector<AchievementPtr>> getAllAchievements() override { return list(); }
    Future<bool> isAchievementCompleted(AchievementID id) override {
        return Future<bool>::succeeded(id == AchievementID::strongMasterPassword);
    }
    Future<std::vector<AchievementPtr>> getViewableAchievements() override { return list(); }
    Future<Unit> syncAchievements() override { return note("syncAchievements"); }
    Future<Unit> obtain(AchievementID id, bool raise) override {
        if (raise) changed_->raise(Unit{});
        return note("obtain " + std::string(hearthcore::rawValue(id)) + (raise ? " raise" : ""));
    }
    Future<Unit> seenCompletedAchievement(AchievementID id) override {
        return note("seen " + std::string(hearthcore::rawValue(id)));
    }
    Future<std::vector<AchievementPtr>> getUnseenAchievements() override {
        return Future<std::vector<AchievementPtr>>::succeeded({});
    }
    Future<Unit> postAchievementObtained(AchievementID id) override {
        return note("obtained " + std::string(hearthcore::rawValue(id)));
    }
    Future<Unit> postAchievementRevealed(AchievementID id) override {
        return note("revealed " + std::string(hearthcore::rawValue(id)));
    }
    std::shared_ptr<hearthcore::Event<Unit>> achievementsChangedEvent() override { return changed_; }
    void setAchievementsChangedEvent(std::shared_ptr<hearthcore::Event<Unit>> e) override { changed_ = std::move(e); }

private:
    Future<std::vector<AchievementPtr>> list() {
        auto all = hearthcore::Achievement::all();
        return Future<std::vector<AchievementPtr>>::succeeded({all.at(AchievementID::strongMasterPassword)});
    }
    Future<Unit> note(std::string line) {
        log_.add(std::move(line));
        return Future<Unit>::succeeded({});
    }
    CallLog &log_;
    std::shared_ptr<hearthcore::Event<Unit>> changed_ = std::make_shared<hearthcore::Event<Unit>>();
};

class FakeCsvImport : public hearthcore::CsvImportService {
public:
    explicit FakeCsvImport(CallLog &log) : log_(log) {}
    Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &source) override {
        const auto *path = std::any_cast<std::string>(&source);
        log_.add("csv rows from " + (path ? *path : std::string("nothing")));
        return Future<std::vector<UnimportedItemPtr>>::succeeded({hearthcore::UnimportedItem::login(
            "Bank", std::string("me"), std::string("https://bank.example"), std::nullopt, std::string("pw"),
            std::nullopt, hearthcore::ImportSource::CSV, false)});
    }
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::vector<UnimportedItemPtr> &rows) override {
        log_.add("csv import " + std::to_string(rows.size()) + " rows");
        return Future<std::optional<std::vector<VaultItemPtr>>>::succeeded(std::nullopt);
    }
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::string &path) override {
        log_.add("csv import " + path);
        return Future<std::optional<std::vector<VaultItemPtr>>>::succeeded(std::vector<VaultItemPtr>{});
    }

private:
    CallLog &log_;
};

class FakeBrowserAgent : public hearthcore::BrowserAgentProtocol {
public:
    explicit FakeBrowserAgent(CallLog &log) : log_(log) {}
    Future<Unit> fillVaultItem(const hearthcore::VaultItemRef &item, const std::optional<std::string> &q) override {
        log_.add("fill " + item->itemUuid() + " " + orNone(q));
        return Future<Unit>::succeeded({});
    }
    Future<Unit> fillPassword(const std::string &password) override {
        log_.add("fillPassword " + password);
        return Future<Unit>::failed(SharedError::browserAgentError(hearthcore::BrowserAgentError::noBrowserOpened));
    }
    hearthcore::Event<std::string> &browserExtensionInstalledEvent() override { return installed; }
    void installSafari() override { log_.add("installSafari"); }
    hearthcore::Event<std::string> installed;

private:
    CallLog &log_;
};

class FakeCards : public hearthcore::CreditCardItemService {
public:
    explicit FakeCards(CallLog &log) : log_(log) {}
    Future<hearthcore::CreditCardItemPtr> newCreditCardItem(const std::string &, const std::string &,
                                                            const std::string &, int64_t, int64_t, const std::string &,
                                                            const std::string &, const std::string &,
                                                            std::shared_ptr<hearthcore::CreditCardItemMetadata>,
                                                            const std::string &,
                                                            const hearthcore::CreditCardItemPtr &) override {
        return Future<hearthcore::CreditCardItemPtr>::succeeded(nullptr);
    }
    Future<hearthcore::EncryptedContentPtr> createCreditCardContent(
        const std::string &holder, const std::string &number, const std::string &verification, int64_t month,
        int64_t year, const std::string &pin, const std::string &zip, const std::string &notes, const std::string &key,
        const hearthcore::CreditCardItemPtr &old) override {
        log_.add("card " + holder + " " + number + " " + verification + " " + std::to_string(month) + "/" +
                 std::to_string(year) + " " + pin + " " + zip + " " + notes + " " + key + (old ? " old" : " new"));
        return Future<hearthcore::EncryptedContentPtr>::succeeded(
            std::make_shared<hearthcore::EncryptedContent>(R"({"ciphertext":"c","nonce":"n"})"));
    }
    Future<std::shared_ptr<hearthcore::CreditCardItemContent>> getCreditCardItemContent(
        const hearthcore::CreditCardItemPtr &) override {
        return Future<std::shared_ptr<hearthcore::CreditCardItemContent>>::failed(
            SharedError::encryptionError(hearthcore::EncryptionError::other));
    }

private:
    CallLog &log_;
};

class FakeOTP : public hearthcore::OTPService {
public:
    Future<hearthcore::OTPTokenPtr> generateOTP(const std::string &value) override {
        if (value.empty()) return Future<hearthcore::OTPTokenPtr>::failed(SharedError::generalError());
        return Future<hearthcore::OTPTokenPtr>::succeeded(std::make_shared<hearthcore::OTPToken>(
            Json{{"account_name", "me"}, {"issuer", "Bank"}, {"password", "123456"}}));
    }
};

class FakePSL : public HostResolverSyncService {
public:
    Future<bool> shouldUpdatePSL() override { return Future<bool>::succeeded(true); }
    Future<Unit> syncDomains() override { return Future<Unit>::succeeded({}); }
    Future<Unit> initializePSL() override { return Future<Unit>::succeeded({}); }
};

struct Served {
    std::shared_ptr<AgentBench> bench = std::make_shared<AgentBench>();
    CallLog &log = bench->log;
    std::shared_ptr<FakeAchievements> achievements = std::make_shared<FakeAchievements>(log);
    std::shared_ptr<FakeBrowserAgent> browser = std::make_shared<FakeBrowserAgent>(log);
    std::unique_ptr<FakeApp> app;

    Served() {
        bench->add<hearthcore::AchievementService>(achievements);
        bench->add<hearthcore::BrowserAgentProtocol>(browser);
        bench->add<hearthcore::CsvImportService>(std::make_shared<FakeCsvImport>(log));
        bench->add<hearthcore::CreditCardItemService>(std::make_shared<FakeCards>(log));
        bench->add<hearthcore::OTPService>(std::make_shared<FakeOTP>());
        bench->add<HostResolverSyncService>(std::make_shared<FakePSL>());
        bench->start();
        app = bench->connectedApp();
    }
};

Value loginValue() {
    return agent::objectValue(std::make_shared<hearthcore::LoginItem>(
        "V", "ITEM", "K", nullptr, std::make_shared<hearthcore::LoginItemMetadata>("Bank", "me", "bank.example"),
        nullptr));
}

TEST(AgentServices, EngagementImportAndUtilityMessagesReachTheirServices) {
    Served s;
    struct Case {
        const char *selector;
        Values arguments;
        std::string reply;  // the reply's values, or the error's name
        std::string call;   // what the service is asked; empty when nothing is logged
    } cases[] = {
        {"getCompletedAchievementsCount:", {}, "3", ""},
        {"getAllAchievements:", {}, "[Hearthcore.Achievement]", ""},
        {"isAchievementCompleted:reply:", {"strongMasterPassword"}, "YES", ""},
        {"obtain:raiseEvent:reply:", {"creditCardAdded", false}, "", "obtain creditCardAdded"},
        {"postAchievementRevealed:reply:", {"shareABrom"}, "", "revealed shareABrom"},
        {"syncAchievements:", {}, "", "syncAchievements"},
        {"getCsvUnimportedItems:reply:",
         {"/home/me/passwords.csv"},
         "[Hearthcore.UnimportedItem]",
         "csv rows from /home/me/passwords.csv"},
        {"getCsvUnimportedItems:reply:", {Null{}}, "[Hearthcore.UnimportedItem]", "csv rows from nothing"},
        {"importCsvItems:reply:",
         {hearthcore::archive::Array{agent::objectValue(
             hearthcore::UnimportedItem::login("Row", std::string("me"), std::nullopt, std::nullopt, std::string("pw"),
                                               std::nullopt, hearthcore::ImportSource::CSV, false))}},
         "nil",
         "csv import 1 rows"},
        {"importCsvItemsFromPath:reply:", {"/home/me/passwords.csv"}, "[]", "csv import /home/me/passwords.csv"},
        {"createCreditCardContentWithCardholder:number:verification:expiryMonth:expiryYear:pin:zipCode:notes:"
         "keyGenerator:oldItem:reply:",
         {"Me", "4111", "123", int64_t(4), int64_t(2030), "0000", "12345", "n", "K", Null{}},
         "EncryptedContent",
         "card Me 4111 123 4/2030 0000 12345 n K new"},
        {"getCreditCardContent:reply:",
         {agent::objectValue(std::make_shared<hearthcore::CreditCardItem>("V", "C", "K", nullptr, nullptr, nullptr))},
         "encryptionError",
         ""},
        {"fillVaultItem:query::", {loginValue(), Null{}}, "", "fill ITEM none"},
        {"fillPassword::", {"generated"}, "browserAgentError", "fillPassword generated"},
        {"generateOTPWithValue::", {"JBSWY3DPEHPK3PXP"}, "Hearthcore.OTPToken", ""},
        {"shouldUpdatePSL:", {}, "YES", ""},
        {"shareItem:destroyOnView::", {loginValue(), true}, "generalError", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        auto r = s.app->call(c.selector, c.arguments);
        std::string got;
        if (r.hasError()) {
            got = r.error().name();
        } else {
            for (const auto &v : r.value()) got += (got.empty() ? "" : " ") + FakeApp::describe(v);
        }
        EXPECT_EQ(got, c.reply);
        if (!c.call.empty()) {
            EXPECT_TRUE(s.log.contains(c.call));
        }
    }
    ASSERT_TRUE(s.app->send("installSafari", {}));
    EXPECT_TRUE(waitFor([&] { return s.log.contains("installSafari"); }));
}

TEST(AgentServices, AchievementAndBrowserExtensionChangesReachTheApp) {
    Served s;
    ASSERT_TRUE(s.app->call("obtain:raiseEvent:reply:", {"secureNoteAdded", true}).isSuccess());
    s.browser->installed.raise("Firefox");
    ASSERT_TRUE(s.app->waitForCallbacks(2));
    EXPECT_EQ(s.app->callbacks(),
              (std::vector<std::string>{"achievementsChanged", "browserExtensionInstalled: Firefox"}));
}

}  // namespace
}  // namespace quenlockhelper::agenttest
