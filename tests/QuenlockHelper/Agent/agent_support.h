// The vault agent's test bench: the agent serving a private socket from a container of fake services, and a fake
// app on the other end of the real process link that records every callback it receives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "QuenlockHelper/Agent/Agent.h"
#include "QuenlockHelper/Agent/AgentSupport.h"
#include "tests/support/fake_account_service.h"

namespace quenlockhelper::agenttest {

using hearthcore::Future;
using hearthcore::Json;
using hearthcore::Result;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::VaultItemPtr;
using hearthcore::archive::Null;
using hearthcore::archive::Value;
using hearthcore::link::Values;

// Waits until `done` holds, running the main queue meanwhile; false after a generous bound.
inline bool waitFor(const std::function<bool()> &done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        hearthcore::Queue::main()->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the fakes were asked, one line per call, in order.
class CallLog {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string &line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // Lines that begin with `prefix`.
    size_t count(const std::string &prefix) const {
        std::lock_guard lock(mutex_);
        return size_t(
            std::count_if(lines_.begin(), lines_.end(), [&](const auto &l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline std::string orNone(const std::optional<std::string> &s) {
    return s ? *s : "none";
}
inline std::string orNone(const std::optional<bool> &b) {
    return b ? (*b ? "true" : "false") : "none";
}

// The outcome every operation of a fake gives: its value, or the failure the test set.
struct Outcome {
    std::optional<SharedError> failure;
    template <class T>
    Future<T> of(T value) const {
        if (failure) return Future<T>::failed(*failure);
        return Future<T>::succeeded(std::move(value));
    }
    Future<Unit> done() const { return of(Unit{}); }
};

// The account operations over the support fake's lock state.
class FakeAccount : public hearthcore::testing::FakeAccountService {
public:
    explicit FakeAccount(CallLog &log) : log_(log) {}
    Future<Unit> createAccount(const std::string &email, const std::string &pass) override {
        log_.add("createAccount " + email + " " + pass);
        return outcome.done();
    }
    Future<Unit> login(const std::string &email, const std::string &pass,
                       const std::optional<std::string> &key) override {
        log_.add("login " + email + " " + pass + " " + orNone(key));
        return outcome.done();
    }
    Future<Unit> loginVault(const std::string &pass, bool sync) override {
        log_.add("loginVault " + pass + (sync ? " sync" : ""));
        return outcome.done();
    }
    Future<Unit> verifyPassword(const std::string &pass) override {
        log_.add("verifyPassword " + pass);
        return outcome.done();
    }
    Future<Unit> changePassword(const std::string &old, const std::string &next,
                                const std::optional<std::string> &key) override {
        log_.add("changePassword " + old + " " + next + " " + orNone(key));
        return outcome.done();
    }
    Future<Unit> changeEmail(const std::string &email, const std::string &pass) override {
        log_.add("changeEmail " + email + " " + pass);
        return outcome.done();
    }
    Future<Unit> logout() override {
        log_.add("logout");
        return ending.future();
    }
    Future<Unit> softLogout() override {
        log_.add("softLogout");
        return outcome.done();
    }
    Future<std::string> getNewDeviceKey() override { return outcome.of(std::string("NEW-DEVICE-KEY")); }
    Future<std::string> getEmailAndNewDeviceKeyAsJsonString() override { return outcome.of(std::string("{}")); }
    Future<hearthcore::VaultStatus> getVaultStatusPurely() override {
        return outcome.of(hearthcore::VaultStatus::locked);
    }
    Future<std::string> getAccountURL() override { return outcome.of(std::string("https://account.example/")); }
    Future<std::string> getLoginURL(const std::optional<std::map<std::string, std::string>> &params) override {
        std::string url = "https://login.example/?";
        if (params)
            for (const auto &[k, v] : *params) url += k + "=" + v + "&";
        return outcome.of(url);
    }

    Outcome outcome;
    // The logout completes when the test says so.
    hearthcore::Promise<Unit> ending;

private:
    CallLog &log_;
};

class FakeAccountInfo : public hearthcore::InternalAccountInfoService {
public:
    Future<bool> hasAccount() override { return outcome.of(true); }
    Future<std::optional<std::string>> currentAccount() override {
        return outcome.of(std::optional<std::string>("me@example.com"));
    }
    Result<std::string> currentAccountForced() override { return Result<std::string>(std::string("me@example.com")); }
    std::optional<std::string> getNewDeviceKey() override { return std::nullopt; }
    std::optional<std::string> getCookie() override { return std::nullopt; }
    std::optional<std::string> getDeviceId() override { return std::nullopt; }
    std::string getDeviceName() override { return "device"; }
    std::optional<std::string> getTransportKey() override { return std::nullopt; }
    std::optional<std::string> getTransportNonces() override { return std::nullopt; }
    Result<Json> getKeyPair() override { return Result<Json>(Json::object()); }
    Result<Unit> persistAccountInfo(const std::string &, const std::string &, const std::string &, const std::string &,
                                    const std::optional<Json> &, const std::optional<std::string> &) override {
        return Result<Unit>(Unit{});
    }
    Result<Unit> persistEmail(const std::string &) override { return Result<Unit>(Unit{}); }
    Result<Unit> persistTransportNonces(const std::string &) override { return Result<Unit>(Unit{}); }
    Result<Unit> persistCookie(const std::string &) override { return Result<Unit>(Unit{}); }
    void persistKeyPair(const Json &) override {}
    Result<Unit> persistNewDeviceKey(const std::string &) override { return Result<Unit>(Unit{}); }
    void wipeInfo() override {}
    void softWipeInfo() override {}
    Future<std::string> tryAccountRestore() override { return Future<std::string>::succeeded(""); }
    Result<std::map<std::string, bool>> getPersistedValuesStatusForDiagnosing() override {
        return Result<std::map<std::string, bool>>(std::map<std::string, bool>{});
    }

    Outcome outcome;
};

// A vault in memory that announces its changes as the vault service does.
class FakeVault : public hearthcore::VaultService {
public:
    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &uuid) override {
        return outcome.of(uuid.value_or("MAIN"));
    }
    Future<VaultItemPtr> getVaultItem(const std::string &uuid) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find(uuid);
        return outcome.of(it == items_.end() ? VaultItemPtr() : it->second);
    }
    Future<std::vector<VaultItemPtr>> getVaultItems() override {
        std::lock_guard lock(mutex_);
        std::vector<VaultItemPtr> all;
        for (const auto &[uuid, item] : items_) all.push_back(item);
        return outcome.of(all);
    }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return outcome.of(std::vector<VaultItemPtr>{}); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem, bool notify) override {
        if (outcome.failure) return outcome.of(item);
        {
            std::lock_guard lock(mutex_);
            if (oldItem) items_.erase(oldItem->uuid());
            items_[item->uuid()] = item;
        }
        if (notify)
            changed.raise(oldItem ? hearthcore::LocalVaultItemChange::updateItem(oldItem, item)
                                  : hearthcore::LocalVaultItemChange::newItem(item));
        return outcome.of(item);
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &item, bool) override { return outcome.of(item); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &item, bool) override { return outcome.of(item); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) override {
        return outcome.of(items);
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &item, bool) override {
        {
            std::lock_guard lock(mutex_);
            items_.erase(item->uuid());
        }
        changed.raise(hearthcore::LocalVaultItemChange::deleteItem(item));
        return outcome.done();
    }
    Future<Unit> createDB() override { return outcome.done(); }
    Future<std::vector<std::string>> getBrowsers() override {
        return outcome.of(std::vector<std::string>{"Chrome", "Firefox"});
    }
    Future<std::int64_t> getUnsyncedVaultItemsCount() override { return outcome.of(std::int64_t(3)); }
    hearthcore::Event<hearthcore::LocalVaultItemChange> &vaultItemChangedEvent() override { return changed; }
    hearthcore::Event<hearthcore::VaultItemSynced> &vaultItemSyncedEvent() override { return synced; }

    Outcome outcome;
    hearthcore::Event<hearthcore::LocalVaultItemChange> changed;
    hearthcore::Event<hearthcore::VaultItemSynced> synced;

private:
    std::mutex mutex_;
    std::map<std::string, VaultItemPtr> items_;
};

class FakeSync : public SyncService {
public:
    explicit FakeSync(CallLog &log) : log_(log) {}
    Future<Unit> sync() override {
        log_.add("sync");
        return outcome.done();
    }
    void cancelSync() override { log_.add("cancelSync"); }
    void startListener() override {}
    Future<Unit> syncOnlyUpdates() override { return outcome.done(); }
    Future<SyncState> getSyncStatus() override { return outcome.of(state); }
    hearthcore::Event<SyncState> &onSyncStatusChanged() override { return changed; }

    Outcome outcome;
    SyncState state{SyncStatus::none, std::nullopt};
    hearthcore::Event<SyncState> changed;

private:
    CallLog &log_;
};

class FakeHealth : public hearthcore::HealthMonitorService {
public:
    explicit FakeHealth(CallLog &log) : log_(log) {}
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) override {
        log_.add("postEvent " + title + " " + orNone(body));
        return Future<Unit>::succeeded({});
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override {
        log_.add("postUnauthenticatedEvent " + title + " " + orNone(body));
        return Future<Unit>::succeeded({});
    }

private:
    CallLog &log_;
};

inline hearthcore::link::PeerCheck peerIsThisProgram() {
    return hearthcore::link::peerRunning(::getuid(), {std::filesystem::read_symlink("/proc/self/exe")});
}

// The fake app: one connection to the agent, recording each callback as "selector archive-of-arguments".
class FakeApp {
public:
    explicit FakeApp(const std::filesystem::path &socket) {
        auto exports = std::make_shared<hearthcore::link::Exports>(hearthcore::link::clientAgentProtocol());
        for (const auto &m : hearthcore::link::clientAgentProtocol().messages()) {
            exports->on(m.selector, [this, selector = m.selector](const Values &args) {
                std::string line = selector;
                for (const auto &v : args) line += " " + describe(v);
                std::lock_guard lock(mutex_);
                callbacks_.push_back(std::move(line));
                return Future<Values>::succeeded({});
            });
        }
        client_ = std::make_unique<hearthcore::link::LinkClient>(socket, peerIsThisProgram(), exports,
                                                                 hearthcore::link::agentProtocol());
    }
    ~FakeApp() { client_.reset(); }  // ends the connection before the records its callbacks write to
    bool connect() {
        std::string error;
        return client_->connect(error);
    }
    void disconnect() { client_->disconnect(); }

    // The reply of one message (fails the test when none comes).
    Result<Values> call(std::string_view selector, Values args) {
        auto f = client_->call(selector, std::move(args));
        if (!waitFor([&] { return f.isCompleted(); })) {
            ADD_FAILURE() << "no reply to " << selector;
            return Result<Values>(SharedError::generalError(std::string("no reply")));
        }
        return *f.result();
    }
    bool send(std::string_view selector, Values args) { return client_->send(selector, std::move(args)); }

    std::vector<std::string> callbacks() const {
        std::lock_guard lock(mutex_);
        return callbacks_;
    }
    bool waitForCallbacks(size_t n) {
        return waitFor([&] { return callbacks().size() >= n; });
    }
    bool waitForCallback(const std::string &line) {
        return waitFor([&] {
            auto got = callbacks();
            return std::find(got.begin(), got.end(), line) != got.end();
        });
    }

    // Items by class and uuid, texts as they are, other values by kind.
    static std::string describe(const Value &v) {
        if (v.isNull()) return "nil";
        if (const auto *s = v.get<std::string>()) return *s;
        if (const auto *i = v.get<int64_t>()) return std::to_string(*i);
        if (const auto *b = v.get<bool>()) return *b ? "YES" : "NO";
        if (v.get<hearthcore::archive::Date>()) return "date";
        if (auto o = v.get<std::shared_ptr<const hearthcore::archive::Codable>>()) {
            if (auto item = std::dynamic_pointer_cast<const hearthcore::VaultItem>(*o))
                return (*o)->archiveClassName() + ":" + item->uuid();
            return (*o)->archiveClassName();
        }
        if (const auto *a = v.get<hearthcore::archive::Array>()) {
            std::string out = "[";
            for (const auto &e : *a) out += (out.size() > 1 ? "," : "") + describe(e);
            return out + "]";
        }
        return "value";
    }

private:
    std::unique_ptr<hearthcore::link::LinkClient> client_;
    mutable std::mutex mutex_;
    std::vector<std::string> callbacks_;
};

// A fresh runtime folder, a container made the process's host, and an agent serving it.
class AgentBench : public hearthcore::HostContainer, public std::enable_shared_from_this<AgentBench> {
public:
    AgentBench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-agent-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        socket_ = hearthcore::link::socketPath(folder_, hearthcore::helperBundleID);
    }
    ~AgentBench() override {
        if (agent) agent->stop();
        hearthcore::setApplicationHost(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::shared_ptr<hearthcore::ServiceContainer> getContainer() override { return container; }
    void registerServices() override {}

    template <class Interface>
    void add(std::shared_ptr<Interface> s) {
        container->registerInstance<Interface>(std::move(s));
    }

    // Makes this the host and starts the agent with the given program information.
    void start(Json bundleInfo = Json{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "34"}},
               hearthcore::link::PeerCheck check = peerIsThisProgram()) {
        hearthcore::setApplicationHost(shared_from_this());
        agent = Agent::create(std::move(bundleInfo));
        std::string error;
        ASSERT_TRUE(agent->listen(socket_, std::move(check), error)) << error;
    }
    std::unique_ptr<FakeApp> connectedApp() {
        auto app = std::make_unique<FakeApp>(socket_);
        EXPECT_TRUE(app->connect());
        // The agent takes the connection as the app's once the listener has admitted it.
        EXPECT_TRUE(waitFor([&] { return agent->isAppConnected(); }));
        return app;
    }
    const std::filesystem::path &folder() const { return folder_; }
    const std::filesystem::path &socket() const { return socket_; }

    std::shared_ptr<hearthcore::ServiceContainer> container = std::make_shared<hearthcore::ServiceContainer>();
    std::shared_ptr<Agent> agent;
    CallLog log;

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
};

// The error of a reply, or fails the test.
inline SharedError errorOf(const Result<Values> &r) {
    EXPECT_TRUE(r.hasError());
    return r.hasError() ? r.error() : SharedError::generalError(std::string("no error"));
}

}  // namespace quenlockhelper::agenttest
