// The agent's operations over the real link: each message reaches its service with its arguments and comes back
// as one reply; the answers to names and paths the app should not send; the real outcome of the ends of a
// session; Touch ID that is never available; and the export's own new file.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "tests/QuenlockHelper/Agent/agent_support.h"

namespace quenlockhelper::agenttest {
namespace {

using hearthcore::VaultItemType;

class FakeSearch : public hearthcore::SearchService {
public:
    explicit FakeSearch(CallLog &log) : log_(log) {}
    Future<hearthcore::SearchItemResults> search(const std::string &q, bool,
                                                 std::optional<VaultItemType> type) override {
        log_.add("search '" + q + "' " + typeName(type));
        return Future<hearthcore::SearchItemResults>::succeeded({});
    }
    Future<hearthcore::SearchItemResults> searchTrash(const std::string &q) override {
        log_.add("searchTrash '" + q + "'");
        return Future<hearthcore::SearchItemResults>::succeeded({});
    }
    Future<hearthcore::SearchItemResultPtr> match(const VaultItemPtr &, bool, const std::optional<std::string> &q,
                                                  std::optional<VaultItemType> type, bool trash) override {
        log_.add("match " + orNone(q) + " " + typeName(type) + (trash ? " trash" : ""));
        return Future<hearthcore::SearchItemResultPtr>::succeeded(nullptr);
    }

private:
    static std::string typeName(std::optional<VaultItemType> t) {
        return t ? std::string(hearthcore::vaultitemtype::rawValue(*t)) : "none";
    }
    CallLog &log_;
};

class FakeOrvenel : public hearthcore::OrvenelService {
public:
    explicit FakeOrvenel(CallLog &log) : log_(log) {}
    Future<Unit> postFeatureUsed(const std::string &f) override { return note("postFeatureUsed " + f); }
    Future<Unit> postDeviceAdded(hearthcore::OVClientType t) override {
        return note("postDeviceAdded " + std::string(hearthcore::rawValue(t)));
    }
    Future<Unit> postAchievementObtained(const std::string &id) override {
        return note("postAchievementObtained " + id);
    }
    Future<Unit> postVaultSnapshot(int64_t l, int64_t c, int64_t n) override {
        return note("postVaultSnapshot " + std::to_string(l) + " " + std::to_string(c) + " " + std::to_string(n));
    }
    Future<bool> shouldSendSnapshot() override { return Future<bool>::succeeded(true); }
    Future<Unit> viewedStage(hearthcore::OVStageName s, std::optional<bool> newAccount,
                             std::optional<bool> isLogin) override {
        return note("viewedStage " + std::string(hearthcore::rawValue(s)) + " " + orNone(newAccount) + " " +
                    orNone(isLogin));
    }
    Future<Unit> sendPendingEvents() override { return note("sendPendingEvents"); }

private:
    Future<Unit> note(std::string line) {
        log_.add(std::move(line));
        return Future<Unit>::succeeded({});
    }
    CallLog &log_;
};

class FakeUserSettings : public hearthcore::UserSettingsService {
public:
    explicit FakeUserSettings(CallLog &log) : log_(log) {}
    Future<Unit> setDefaults(bool force) override { return note(force ? "setDefaults force" : "setDefaults"); }
    Future<Unit> setValue(const hearthcore::PropertyList &v, hearthcore::UserDefaultKey key) override {
        return note("setValue " + std::string(hearthcore::rawValue(key)) + " " + FakeApp::describe(v));
    }
    Future<hearthcore::PropertyList> getValue(hearthcore::UserDefaultKey key) override {
        log_.add("getValue " + std::string(hearthcore::rawValue(key)));
        return Future<hearthcore::PropertyList>::succeeded(Value(int64_t(300)));
    }
    Future<Unit> userDidInteract() override { return note("userDidInteract"); }
    Future<Unit> userDidCloseWindow() override { return note("userDidCloseWindow"); }
    Future<Unit> userDidQuitApplication() override { return note("userDidQuitApplication"); }

private:
    Future<Unit> note(std::string line) {
        log_.add(std::move(line));
        return Future<Unit>::succeeded({});
    }
    CallLog &log_;
};

// A Touch ID store that claims to be available and holds a secret.
class FakeTouchID : public hearthcore::TouchIDService {
public:
    explicit FakeTouchID(CallLog &log) : log_(log) {}
    bool isAvailable() override { return available; }
    Future<Unit> set(const std::string &value, const std::string &key) override {
        log_.add("touchID set " + key + " " + value);
        return Future<Unit>::succeeded({});
    }
    Future<std::string> get(const std::string &key) override {
        log_.add("touchID get " + key);
        return Future<std::string>::succeeded("STORED-SECRET");
    }
    Future<Unit> deleteValue(const std::string &key) override {
        log_.add("touchID delete " + key);
        return Future<Unit>::succeeded({});
    }
    bool available = false;

protected:
    hearthcore::Biometrics &biometrics() override { return none_; }

private:
    CallLog &log_;
    hearthcore::NoBiometrics none_;
};

// An export that records the mode of the file it finds at its target, then writes it or fails.
class FakeExport : public hearthcore::ExportService {
public:
    explicit FakeExport(CallLog &log) : log_(log) {}
    Future<std::string> exportToFilePath(const std::string &target) override {
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            log_.add(std::string("export finds ") + (S_ISREG(st.st_mode) ? "a file " : "something ") + mode);
        } else {
            log_.add("export finds nothing");
        }
        if (failure) return Future<std::string>::failed(*failure);
        std::ofstream(target) << "name,password\n";
        return Future<std::string>::succeeded(target);
    }
    void cancelExport() override { log_.add("cancelExport"); }
    std::optional<SharedError> failure;

private:
    CallLog &log_;
};

class FakeClipboard : public hearthcore::ClipboardService {
public:
    FakeClipboard(CallLog &log, std::string name) : log_(log), name_(std::move(name)) {}
    void copyToClipboard(const std::string &text) override { log_.add(name_ + " copies " + text); }

private:
    CallLog &log_;
    std::string name_;
};

class FakeInAppMessage : public InAppMessageService {
public:
    explicit FakeInAppMessage(CallLog &log) : log_(log) {}
    std::string getName() const override { return "InAppMessageService"; }
    void registerMessages(const std::vector<InAppMessagePtr> &m) override {
        log_.add("registerMessages " + std::to_string(m.size()));
    }
    void registerMessage(InAppMessagePtr) override { log_.add("registerMessage"); }
    void postAction(const hearthcore::InAppMessageActionPtr &, const InAppMessagePtr &) override {}
    Future<InAppMessagePtr> shouldShow(hearthcore::InAppMessageAppContext context, std::optional<bool> flag) override {
        log_.add("shouldShow " + std::to_string(int64_t(context)) + " " + orNone(flag));
        return Future<InAppMessagePtr>::succeeded(nullptr);
    }
    Future<bool> shouldShowMessage(const hearthcore::InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(false);
    }

private:
    CallLog &log_;
};

// Every fake registered, the agent serving, and one app connected.
struct Served {
    std::shared_ptr<AgentBench> bench = std::make_shared<AgentBench>();
    CallLog &log = bench->log;
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>(log);
    std::shared_ptr<FakeAccountInfo> accountInfo = std::make_shared<FakeAccountInfo>();
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>(log);
    std::shared_ptr<FakeTouchID> touchID = std::make_shared<FakeTouchID>(log);
    std::shared_ptr<FakeExport> exporter = std::make_shared<FakeExport>(log);
    std::unique_ptr<FakeApp> app;

    Served() {
        bench->add<hearthcore::AccountService>(account);
        bench->add<hearthcore::InternalAccountInfoService>(accountInfo);
        bench->add<hearthcore::VaultService>(vault);
        bench->add<SyncService>(sync);
        bench->add<hearthcore::SearchService>(std::make_shared<FakeSearch>(log));
        bench->add<hearthcore::OrvenelService>(std::make_shared<FakeOrvenel>(log));
        bench->add<hearthcore::UserSettingsService>(std::make_shared<FakeUserSettings>(log));
        bench->add<hearthcore::TouchIDService>(touchID);
        bench->add<hearthcore::ExportService>(exporter);
        bench->add<InAppMessageService>(std::make_shared<FakeInAppMessage>(log));
        bench->start();
        app = bench->connectedApp();
    }
};

struct Sent {
    const char *selector;
    Values arguments;
    std::string call;  // what the service is asked
};

TEST(AgentOperations, EachMessageReachesItsServiceWithItsArgumentsAndSucceeds) {
    Served s;
    const Sent cases[] = {
        {"createAccount:vaultPass:reply:", {"me@example.com", "pw"}, "createAccount me@example.com pw"},
        {"login:vaultPass:newDeviceKey:reply:", {"me@example.com", "pw", Null{}}, "login me@example.com pw none"},
        {"login:vaultPass:newDeviceKey:reply:", {"me@example.com", "pw", "NDK"}, "login me@example.com pw NDK"},
        {"loginVault:triggerSync:reply:", {"pw", true}, "loginVault pw sync"},
        {"verifyPassword::", {"pw"}, "verifyPassword pw"},
        {"changePassword:newPassword::", {"old", "new"}, "changePassword old new none"},
        {"changeEmail:password::", {"you@example.com", "pw"}, "changeEmail you@example.com pw"},
        {"softLogout:", {}, "softLogout"},
        {"search:isUserInitiated:type:reply:", {Null{}, true, "loginItem"}, "search '' loginItem"},
        {"search:isUserInitiated:type:reply:", {"bank", false, "LoginItem"}, "search 'bank' none"},
        {"search:isUserInitiated:type:reply:", {"bank", false, Null{}}, "search 'bank' none"},
        {"searchTrash:type:reply:", {Null{}, "noteItem"}, "searchTrash ''"},
        {"sync:", {}, "sync"},
        {"postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::",
         {int64_t(3), int64_t(2), int64_t(1)},
         "postVaultSnapshot 3 2 1"},
        {"postDeviceAdded:reply:", {"Extension"}, "postDeviceAdded Extension"},
        {"viewedStage::", {"CREATE_ACCOUNT"}, "viewedStage CREATE_ACCOUNT none none"},
        {"viewedStage:isNewAccount::", {"SCAN_QR", true}, "viewedStage SCAN_QR true none"},
        {"viewedStage:isLogin::", {"SCAN_QR", false}, "viewedStage SCAN_QR none false"},
        {"viewedStage:isNewAccount:isLogin::", {"other", false, true}, "viewedStage other false true"},
        {"setUserSettingsValue:for::",
         {int64_t(60), "lockVaultAfterIdleTimeoutSeconds"},
         "setValue lockVaultAfterIdleTimeoutSeconds 60"},
        {"setUserSettingsDefaultsWithForce::", {true}, "setDefaults force"},
        {"userDidInteract:", {}, "userDidInteract"},
        {"shouldShowWithContext:::", {int64_t(6), false}, "shouldShow 6 false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        auto r = s.app->call(c.selector, c.arguments);
        EXPECT_TRUE(r.isSuccess()) << (r.hasError() ? r.error().name() : "");
        EXPECT_TRUE(s.log.contains(c.call));
    }
}

TEST(AgentOperations, RepliesCarryTheServicesValues) {
    Served s;
    struct Case {
        const char *selector;
        Values arguments;
        std::string reply;
    } cases[] = {
        {"currentAccount:", {}, "me@example.com"},
        {"hasAccount:", {}, "YES"},
        {"getVaultStatus:", {}, "2"},
        {"getVaultStatusPurely:", {}, "1"},
        {"getLoginURLWithParams::", {hearthcore::archive::Dictionary{{"a", "b"}}}, "https://login.example/?a=b&"},
        {"getMainVaultUuidWithVaultUuid:reply:", {Null{}}, "MAIN"},
        {"getBrowsers:", {}, "[Chrome,Firefox]"},
        {"getUnsyncedVaultItemsCount:", {}, "3"},
        {"getSyncStatus:", {}, "4 nil"},
        {"getUserSettingsValueFor::", {"lockVaultAfterIdleTimeoutSeconds"}, "300"},
        {"shouldSendSnapshot:", {}, "YES"},
        {"getName:", {}, "InAppMessageService"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        auto r = s.app->call(c.selector, c.arguments);
        ASSERT_TRUE(r.isSuccess()) << r.error().name();
        std::string got;
        for (const auto &v : r.value()) got += (got.empty() ? "" : " ") + FakeApp::describe(v);
        EXPECT_EQ(got, c.reply);
    }
}

TEST(AgentOperations, NamesAndPathsTheAppShouldNotSendAreAnsweredWithAGeneralError) {
    Served s;
    // The export is judged for its path only once the password is proven.
    ASSERT_TRUE(s.app->call("verifyPassword::", {"pw"}).isSuccess());
    struct Case {
        const char *selector;
        Values arguments;
        std::string message;  // the beginning of the error's text
    } cases[] = {
        {"setUserSettingsValue:for::", {true, "noSuchKey"}, "Unrecognized settings key"},
        {"getUserSettingsValueFor::", {"LockVaultOnSleep"}, "Unrecognized settings key"},
        {"obtain:raiseEvent:reply:", {"flyToTheMoon", true}, "Unrecognized achievement"},
        {"isAchievementCompleted:reply:", {"other"}, "Unrecognized achievement"},
        {"seenCompletedAchievement:reply:", {"StrongMasterPassword"}, "Unrecognized achievement"},
        {"shouldShowWithContext:::", {int64_t(7), true}, "Unrecognized context 7"},
        {"shouldShowWithContext:::", {int64_t(-1), true}, "Unrecognized context -1"},
        {"viewedStage::", {"create_account"}, "Unrecognized clientType, check enum: OVStageName"},
        {"postDeviceAdded:reply:", {"extension"}, "Unrecognized clientType, check enum: OVClientType"},
        {"postEvent:body:reply:", {"tle_failed", Null{}}, "HealthMonitorService is not available"},
        {"importCsvItemsFromPath:reply:", {"passwords.csv"}, "the path \"passwords.csv\" is not absolute"},
        {"getCsvUnimportedItems:reply:", {"../passwords.csv"}, "the path \"../passwords.csv\" is not absolute"},
        {"export::", {"export.csv"}, "the path \"export.csv\" is not absolute"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.message);
        auto error = errorOf(s.app->call(c.selector, c.arguments));
        EXPECT_EQ(error.errorCase(), hearthcore::SharedErrorCase::generalError);
        EXPECT_EQ(error.message().value_or("").rfind(c.message, 0), 0u) << error.message().value_or("");
    }
    // None of them reached a service.
    EXPECT_EQ(s.log.count("setValue"), 0u);
    EXPECT_EQ(s.log.count("getValue"), 0u);
    EXPECT_EQ(s.log.count("shouldShow"), 0u);
    EXPECT_EQ(s.log.count("viewedStage"), 0u);
    EXPECT_EQ(s.log.count("postDeviceAdded"), 0u);
    EXPECT_EQ(s.log.count("export"), 0u);
}

TEST(AgentOperations, TheEndsOfASessionReplyWithTheirRealOutcome) {
    Served s;
    auto client = std::make_unique<hearthcore::link::LinkClient>(
        s.bench->socket(), peerIsThisProgram(),
        std::make_shared<hearthcore::link::Exports>(hearthcore::link::clientAgentProtocol()),
        hearthcore::link::agentProtocol());
    std::string error;
    ASSERT_TRUE(client->connect(error)) << error;
    auto logout = client->call("logout:", {});
    ASSERT_TRUE(waitFor([&] { return s.log.contains("logout"); }));
    EXPECT_FALSE(logout.isCompleted());
    s.account->ending.failure(SharedError::apiError(hearthcore::ApiError::cantReachApi));
    ASSERT_TRUE(waitFor([&] { return logout.isCompleted(); }));
    ASSERT_TRUE(logout.result()->hasError());
    EXPECT_EQ(logout.result()->error().area<hearthcore::ApiError>(), hearthcore::ApiError::cantReachApi);

    s.account->outcome.failure = SharedError::syncError(hearthcore::SyncError::inProgress);
    EXPECT_EQ(errorOf(s.app->call("softLogout:", {})).area<hearthcore::SyncError>(), hearthcore::SyncError::inProgress);

    EXPECT_TRUE(s.app->call("lockVault:", {}).isSuccess());
    EXPECT_EQ(s.account->locks, 1);
}

TEST(AgentOperations, AFailedReadIsAnErrorNotAnAnswer) {
    Served s;
    const auto unreadable = SharedError::keychainError(-25308);
    s.accountInfo->outcome.failure = unreadable;
    s.account->statusError = unreadable;
    s.account->outcome.failure = unreadable;
    s.vault->outcome.failure = unreadable;
    for (const char *selector : {"hasAccount:", "currentAccount:", "getVaultStatus:", "getVaultStatusPurely:",
                                 "getUnsyncedVaultItemsCount:"}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(errorOf(s.app->call(selector, {})).keychainStatus(), -25308);
    }
}

TEST(AgentOperations, TheNewDeviceKeyLeavesOnlyForAConnectionThatHasJustProvenThePassword) {
    Served s;
    const char *keyReads[] = {"getNewDeviceKey:", "getEmailAndNewDeviceKeyAsJsonString:"};
    auto refused = [&](FakeApp &app) {
        for (const char *selector : keyReads) {
            SCOPED_TRACE(selector);
            auto error = errorOf(app.call(selector, {}));
            EXPECT_EQ(error.errorCase(), hearthcore::SharedErrorCase::generalError);
            EXPECT_EQ(error.message().value_or(""), "the master password must be given again first");
        }
    };
    refused(*s.app);

    // A wrong password proves nothing.
    s.account->outcome.failure = SharedError::encryptionError(hearthcore::EncryptionError::wrongPassword);
    EXPECT_FALSE(s.app->call("verifyPassword::", {"wrong"}).isSuccess());
    s.account->outcome.failure.reset();
    refused(*s.app);

    // Each of the four ways of giving the password proves it, for the connection it came on.
    const Sent proofs[] = {
        {"verifyPassword::", {"pw"}, ""},
        {"loginVault:triggerSync:reply:", {"pw", false}, ""},
        {"login:vaultPass:newDeviceKey:reply:", {"me@example.com", "pw", Null{}}, ""},
        {"createAccount:vaultPass:reply:", {"me@example.com", "pw"}, ""},
    };
    for (const auto &proof : proofs) {
        SCOPED_TRACE(proof.selector);
        auto app = s.bench->connectedApp();
        refused(*app);
        ASSERT_TRUE(app->call(proof.selector, proof.arguments).isSuccess());
        auto key = app->call("getNewDeviceKey:", {});
        ASSERT_TRUE(key.isSuccess()) << key.error().name();
        EXPECT_EQ(FakeApp::describe(key.value().at(0)), "NEW-DEVICE-KEY");
        EXPECT_TRUE(app->call("getEmailAndNewDeviceKeyAsJsonString:", {}).isSuccess());
        // Another connection of the same program has proven nothing.
        refused(*s.app);
    }
}

TEST(FreshProofs, LastTwoMinutesForTheConnectionThatGaveThemUntilItEnds) {
    auto now = FreshProofs::Clock::time_point{};
    FreshProofs proofs([&] { return now; });
    int first = 0, second = 0;
    proofs.proven(&first);
    proofs.proven(nullptr);
    const struct {
        std::chrono::seconds after;
        bool fresh;
    } cases[] = {
        {std::chrono::seconds(0), true}, {std::chrono::seconds(119), true}, {std::chrono::seconds(120), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after.count());
        now = FreshProofs::Clock::time_point{} + c.after;
        EXPECT_EQ(proofs.isFresh(&first), c.fresh);
        EXPECT_FALSE(proofs.isFresh(&second));
        EXPECT_FALSE(proofs.isFresh(nullptr));
    }
    proofs.proven(&first);
    EXPECT_TRUE(proofs.isFresh(&first));
    proofs.forget(&first);
    EXPECT_FALSE(proofs.isFresh(&first));
}

TEST(AgentOperations, ItemsCreatedUpdatedAndDeletedComeBackAsTheirCallbacks) {
    Served s;
    auto given = std::make_shared<hearthcore::LoginItem>(
        "V", "I", "K", nullptr, std::make_shared<hearthcore::LoginItemMetadata>("Bank", "me", "bank.example"), nullptr);
    auto created = s.app->call("createVaultItem:reply:", {agent::objectValue(given)});
    ASSERT_TRUE(created.isSuccess()) << created.error().name();
    auto stored = std::dynamic_pointer_cast<const hearthcore::LoginItem>(
        *created.value().at(0).template get<std::shared_ptr<const hearthcore::archive::Codable>>());
    // A new revision of the same item, still a login, with a fresh identifier.
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->uuid(), given->uuid());
    EXPECT_EQ(stored->itemUuid(), "I");
    EXPECT_EQ(stored->previousUuid(), given->previousUuid());
    EXPECT_FALSE(stored->dateSynced());

    auto edited = std::make_shared<hearthcore::LoginItem>(*stored, nullptr, nullptr);
    ASSERT_TRUE(s.app
                    ->call("updateVaultItem:oldItem:notifyChange:reply:",
                           {agent::objectValue(edited), created.value().at(0), true})
                    .isSuccess());
    ASSERT_TRUE(s.app->call("deleteVaultItem:notifyChange:reply:", {agent::objectValue(edited), true}).isSuccess());
    auto all = s.app->call("getVaultItems:", {});
    ASSERT_TRUE(all.isSuccess());
    EXPECT_EQ(FakeApp::describe(all.value().at(0)), "[]");

    ASSERT_TRUE(s.app->waitForCallbacks(3));
    EXPECT_EQ(s.app->callbacks(),
              (std::vector<std::string>{
                  "vaultItemChangedNewItem: LoginItem:" + stored->uuid(),
                  "vaultItemChangedUpdateItem:new: LoginItem:" + stored->uuid() + " LoginItem:" + edited->uuid(),
                  "vaultItemChangedDeleteItem: LoginItem:" + edited->uuid(),
              }));
}

TEST(AgentOperations, OneWayMessagesReachTheirServiceWithoutAReply) {
    Served s;
    s.bench->add<hearthcore::ClipboardService>(std::make_shared<FakeClipboard>(s.log, "first"));
    ASSERT_TRUE(s.app->send("cancelSync", {}));
    ASSERT_TRUE(s.app->send("copyToClipboard:", {"one"}));
    ASSERT_TRUE(waitFor([&] { return s.log.contains("first copies one"); }));
    // The clipboard service is looked up at every copy.
    s.bench->add<hearthcore::ClipboardService>(std::make_shared<FakeClipboard>(s.log, "second"));
    ASSERT_TRUE(s.app->send("copyToClipboard:", {"two"}));
    ASSERT_TRUE(s.app->send("cancelExport", {}));
    ASSERT_TRUE(waitFor([&] { return s.log.contains("second copies two") && s.log.contains("cancelExport"); }));
    EXPECT_TRUE(s.log.contains("cancelSync"));
    EXPECT_FALSE(s.log.contains("first copies two"));
}

TEST(AgentOperations, TouchIDIsNeverAvailableAndNeverHandsOutAStoredSecret) {
    Served s;
    for (bool available : {false, true}) {
        s.touchID->available = available;
        auto got = s.app->call("touchIDGet:reply:", {"master"});
        EXPECT_EQ(errorOf(got).area<hearthcore::BiometricIDError>(), hearthcore::BiometricIDError::unavailable);
    }
    s.touchID->available = false;
    EXPECT_EQ(
        errorOf(s.app->call("touchIDSet:forKey:reply:", {"secret", "master"})).area<hearthcore::BiometricIDError>(),
        hearthcore::BiometricIDError::unavailable);
    EXPECT_EQ(errorOf(s.app->call("touchIDDelete:reply:", {"master"})).area<hearthcore::BiometricIDError>(),
              hearthcore::BiometricIDError::unavailable);
    EXPECT_EQ(s.log.count("touchID"), 0u);
}

TEST(AgentOperations, TheExportWritesOnlyAFileItCreatedNewWithMode0600) {
    Served s;
    const auto folder = s.bench->folder();
    const auto target = (folder / "export.csv").string();
    // Only a connection that has just proven the password exports; another one is refused before any file.
    EXPECT_EQ(errorOf(s.app->call("export::", {target})).area<hearthcore::ExportError>(),
              hearthcore::ExportError::freshProofNeeded);
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(s.app->call("verifyPassword::", {"pw"}).isSuccess());
    EXPECT_EQ(errorOf(s.bench->connectedApp()->call("export::", {target})).area<hearthcore::ExportError>(),
              hearthcore::ExportError::freshProofNeeded);
    EXPECT_EQ(s.log.count("export finds"), 0u);

    // A new path: the export finds the agent's own empty file, private to the user.
    auto r = s.app->call("export::", {target});
    ASSERT_TRUE(r.isSuccess()) << r.error().name();
    EXPECT_EQ(FakeApp::describe(r.value().at(0)), target);
    EXPECT_TRUE(s.log.contains("export finds a file 600"));

    // An existing file and a link are never written through, and the app hears that the name is taken.
    const auto existing = folder / "existing.csv";
    std::ofstream(existing) << "keep me";
    const auto link = folder / "link.csv";
    std::filesystem::create_symlink(existing, link);
    EXPECT_EQ(errorOf(s.app->call("export::", {existing.string()})).area<hearthcore::ExportError>(),
              hearthcore::ExportError::fileExists);
    EXPECT_NE(errorOf(s.app->call("export::", {link.string()})).errorCase(),
              hearthcore::SharedErrorCase::userCancelled);
    std::ifstream in(existing);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(s.log.count("export finds"), 1u);

    // A folder the user may not write to says so (unless this runs as root, who may write anywhere).
    const auto closed = folder / "closed";
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_EQ(errorOf(s.app->call("export::", {(closed / "x.csv").string()})).area<hearthcore::ExportError>(),
                  hearthcore::ExportError::noPermission);
    }
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);

    // A failed export leaves no file behind.
    s.exporter->failure = SharedError::exportError(hearthcore::ExportError::noSpace);
    const auto failing = folder / "failing.csv";
    EXPECT_EQ(errorOf(s.app->call("export::", {failing.string()})).area<hearthcore::ExportError>(),
              hearthcore::ExportError::noSpace);
    EXPECT_FALSE(std::filesystem::exists(failing));
}

}  // namespace
}  // namespace quenlockhelper::agenttest
