// The command processor's bench: the agent on a queue the test turns by hand, a clock the test moves, a fake
// messenger that records what it is asked to send, and fakes of the vault, the web service and the desktop.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Storage/CacheService.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_api_client.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/fake_vault_items.h"
#include "tests/support/memory_persistence.h"

namespace bridgetest {

using hearthcore::Future;
using hearthcore::Json;
using hearthcore::SecretText;
using hearthcore::Unit;

class FakeMessenger : public quenlockhelper::bridge::BrowserMessenger {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    bool hasBrowser() const override { return true; }
    hearthcore::Result<bool> sendMessage(std::string_view message, const std::string &uuid) override {
        if (failWith) return *failWith;
        if (!open.count(uuid)) return false;
        sent.emplace_back(uuid, Json::parse(message));
        return true;
    }
    void deliverText(const std::string &uuid, const std::string &text) {
        const auto browser = browsers.find(uuid);
        onMessageReceived().raise(quenlockhelper::bridge::BrowserMessage{
            this, uuid, hearthcore::SecretString(text.begin(), text.end()),
            browser == browsers.end() ? std::nullopt : std::optional<hearthcore::Browser>(browser->second)});
    }
    // What was sent to `uuid`, in order.
    std::vector<Json> sentTo(const std::string &uuid) const {
        std::vector<Json> out;
        for (const auto &[to, message] : sent) {
            if (to == uuid) out.push_back(message);
        }
        return out;
    }

    std::set<std::string> open{"A", "B", "C"};
    // The browser the messenger vouches for, by connection; none for the others.
    std::map<std::string, hearthcore::Browser> browsers{
        {"A", hearthcore::Browser::chrome}, {"B", hearthcore::Browser::firefox}, {"C", hearthcore::Browser::chrome}};
    std::vector<std::pair<std::string, Json>> sent;
    std::optional<hearthcore::SharedError> failWith;
    int starts = 0;
    int stops = 0;
};

class FakeWebService : public testsupport::FakeApiClient {
public:
    Future<Json> getExceptions() override {
        ++exceptionFetches;
        return fails ? refused<Json>() : Future<Json>::succeeded(Json{{"rules", 1}});
    }
    Future<Json> getWeights() override {
        ++weightFetches;
        return fails ? refused<Json>() : Future<Json>::succeeded(Json{{"weights", 2}});
    }
    Future<Unit> addException(const std::string &url, const Json &exceptions,
                              const std::optional<std::string> &rawHtml) override {
        added.push_back(url + " " + exceptions.dump() + " " + rawHtml.value_or("none"));
        return fails ? refused<Unit>() : Future<Unit>::succeeded(Unit{});
    }
    Future<SecretText> getLoginToken() override {
        ++tokenRequests;
        return fails ? refused<SecretText>() : Future<SecretText>::succeeded(SecretText("TOKEN"));
    }
    bool fails = false;
    int exceptionFetches = 0;
    int weightFetches = 0;
    int tokenRequests = 0;
    std::vector<std::string> added;
};

// Pages match the item addresses the test names; the match carries the page's address.
class FakeHosts : public hearthcore::fakes::FakeHostResolver {
public:
    std::shared_ptr<const hearthcore::HostMatch> matchesHost(std::string_view item, std::string_view page) override {
        const auto found = FakeHostResolver::matchesHost(item, page);
        return std::make_shared<const hearthcore::HostMatch>(found->match(), std::string(page));
    }
    std::vector<std::string> getWhitelistMatch(std::string_view address) override {
        return {std::string(address), "group.example"};
    }
    bool isValidURL(std::string_view text) override { return text.find("invalid") == std::string_view::npos; }
};

struct Events {
    std::vector<hearthcore::VaultUnlockArgs> unlocks;
    std::vector<hearthcore::ExtensionOpenArgs> extensionOpens;
    std::vector<hearthcore::WidgetOpenArgs> widgetOpens;
    std::vector<hearthcore::VaultItemCreationArgs> creations;
    std::vector<hearthcore::VaultItemConflictArgs> conflicts;
    std::vector<std::string> installed;
};

struct AgentBench {
    using VaultStatus = hearthcore::VaultStatus;

    AgentBench() {
        using namespace hearthcore;
        cache = std::make_shared<CacheServiceImpl>(persistence, [this] { return cacheNow; });
        services.account = account;
        services.mainVaultUuid = [](const std::optional<std::string> &uuid) {
            return Future<std::string>::succeeded(uuid.value_or("MAIN"));
        };
        services.vaultItem = [this](const std::string &uuid) {
            lookups.push_back("uuid " + uuid);
            const auto found = items.find(uuid);
            return Future<VaultItemPtr>::succeeded(found == items.end() ? nullptr : found->second);
        };
        services.itemWithUniqueKeyGenerator = [this](const std::string &keyGenerator) {
            lookups.push_back("keyGenerator " + keyGenerator);
            for (const auto &[uuid, item] : items) {
                if (item->keyGenerator() == keyGenerator) return Future<VaultItemPtr>::succeeded(item);
            }
            return Future<VaultItemPtr>::succeeded(nullptr);
        };
        services.saveItem = [this](const VaultItemPtr &item, const VaultItemPtr &old) {
            saved.emplace_back(item, old);
            return Future<VaultItemPtr>::succeeded(item);
        };
        services.searchLogins = [this](const std::string &query) {
            lookups.push_back("search " + query);
            return Future<SearchItemResults>::succeeded(searchResults);
        };
        services.loginFromBrowser = [this](const Json &dictionary, bool known) {
            captured.push_back(dictionary);
            capturedKnown.push_back(known);
            return Future<LoginItemPtr>::succeeded(capturedLogin);
        };
        services.updateResponse = [this](const LoginItemPtr &browserItem, const LoginItemPtr &old) {
            comparedWith.push_back(old);
            BrowserExtensionUpdateResponse r = response;
            if (!r.browserItem && answerWithBrowserItem) r.browserItem = browserItem;
            return Future<BrowserExtensionUpdateResponse>::succeeded(r);
        };
        services.loginContent = [this](const LoginItemPtr &login) {
            const auto found = loginContents.find(login->uuid());
            if (found == loginContents.end()) {
                return Future<std::shared_ptr<LoginItemContent>>::failed(SharedError::expectedError());
            }
            return Future<std::shared_ptr<LoginItemContent>>::succeeded(
                std::make_shared<LoginItemContent>(found->second));
        };
        services.cardContent = [](const CreditCardItemPtr &) {
            return Future<std::shared_ptr<CreditCardItemContent>>::succeeded(std::make_shared<CreditCardItemContent>(
                Json{{"cardholder", "A Holder"}, {"number", "4111111111111111"}, {"verification", "123"}}));
        };
        services.api = api;
        services.cache = cache;
        services.storage = storage;
        services.hostResolver = hosts;
        services.otp = [](const std::string &) {
            return Future<OTPTokenPtr>::succeeded(
                std::make_shared<OTPToken>(Json{{"account_name", "me"}, {"issuer", "Bank"}, {"password", "123456"}}));
        };
        services.copyToClipboard = [this](const std::string &text) { clipboard.push_back(text); };
        services.notify = [this](const std::string &title, const std::string &text) {
            notices.push_back(title + " / " + text);
        };
        services.userDidInteract = [this] { ++interactions; };
        services.defaultBrowser = [this] { return defaultBrowser; };
        services.openInDefaultBrowser = [this](const std::string &url) {
            opened.push_back(url);
            return true;
        };
        services.installExtension = [this] {
            opened.push_back("install page");
            return true;
        };
        services.mouseLocation = [] { return hearthcore::ScreenPoint{5, 6}; };
    }

    void start(VaultStatus status) {
        account->status = status;
        quenlockhelper::bridge::BrowserAgent::Options options;
        options.queue = queue;
        options.messengerQueue = queue;
        options.storageQueue = storageQueue;
        options.clock = clock;
        agent = quenlockhelper::bridge::BrowserAgent::create(services, {messenger}, options);
        using namespace hearthcore;
        keep.push_back(agent->vaultUnlockEvent().addHandler(
            events, [](Events &e, const VaultUnlockArgs &a) { e.unlocks.push_back(a); }));
        keep.push_back(agent->extensionOpenEvent().addHandler(
            events, [](Events &e, const ExtensionOpenArgs &a) { e.extensionOpens.push_back(a); }));
        keep.push_back(agent->widgetOpenEvent().addHandler(
            events, [](Events &e, const WidgetOpenArgs &a) { e.widgetOpens.push_back(a); }));
        keep.push_back(agent->vaultItemCreationEvent().addHandler(
            events, [](Events &e, const VaultItemCreationArgs &a) { e.creations.push_back(a); }));
        keep.push_back(agent->vaultItemConflictEvent().addHandler(
            events, [](Events &e, const VaultItemConflictArgs &a) { e.conflicts.push_back(a); }));
        keep.push_back(agent->browserExtensionInstalledEvent().addHandler(
            events, [](Events &e, const std::string &name) { e.installed.push_back(name); }));
        run();
    }
    // Runs the processor's queue and, unless it is held, the storage's, until both are idle.
    void run() {
        while (queue->runUntilIdle() + (holdStorage ? 0 : storageQueue->runUntilIdle()) > 0) {
        }
    }
    void changeStatus(VaultStatus status) {
        account->changeStatus(status);
        run();
    }
    // A command message of the extension.
    static Json command(const std::string &name, Json param = nullptr, const std::string &requestId = "r1") {
        Json message{{"requestId", requestId}, {"type", "command"}, {"command", name}};
        if (!param.is_null()) message["param"] = std::move(param);
        return message;
    }
    // "ready" from a browser.
    static Json ready(const std::string &browser, const std::string &requestId = "r1") {
        Json message = command("ready", nullptr, requestId);
        message["browser"] = browser;
        return message;
    }
    void deliver(const std::string &uuid, const Json &message) {
        messenger->deliverText(uuid, message.dump());
        run();
    }
    // The "result" of every reply sent to `uuid`, in order.
    std::vector<Json> resultsTo(const std::string &uuid) const {
        std::vector<Json> out;
        for (const Json &message : messenger->sentTo(uuid)) out.push_back(message.value("result", Json()));
        return out;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<hearthcore::Clock::Duration>(std::chrono::duration<double>(seconds)));
        run();
    }

    std::shared_ptr<hearthcore::MainQueue> queue = std::make_shared<hearthcore::MainQueue>();
    // The storage's queue, run with the processor's unless `holdStorage` keeps it waiting.
    std::shared_ptr<hearthcore::MainQueue> storageQueue = std::make_shared<hearthcore::MainQueue>();
    bool holdStorage = false;
    // The extensions' storage in memory, with bounds small enough to reach.
    std::shared_ptr<quenlockhelper::bridge::ExtensionStorage> storage =
        std::make_shared<quenlockhelper::bridge::ExtensionStorage>(quenlockhelper::bridge::ExtensionStorage::Options{
            ":memory:", quenlockhelper::bridge::ExtensionStorage::Limits{.values = 8, .bytes = 64 * 1024}, {}});
    std::shared_ptr<hearthcore::ManualClock> clock = std::make_shared<hearthcore::ManualClock>();
    std::shared_ptr<hearthcore::testing::FakeAccountService> account =
        std::make_shared<hearthcore::testing::FakeAccountService>();
    std::shared_ptr<FakeMessenger> messenger = std::make_shared<FakeMessenger>();
    std::shared_ptr<FakeWebService> api = std::make_shared<FakeWebService>();
    std::shared_ptr<servicesextra::MemoryPersistence> persistence =
        std::make_shared<servicesextra::MemoryPersistence>();
    hearthcore::archive::Date cacheNow{std::chrono::duration<double>(1.0e9)};
    std::shared_ptr<hearthcore::CacheServiceImpl> cache;
    std::shared_ptr<FakeHosts> hosts = std::make_shared<FakeHosts>();
    std::map<std::string, hearthcore::VaultItemPtr> items;
    std::map<std::string, Json> loginContents;
    hearthcore::SearchItemResults searchResults;
    hearthcore::LoginItemPtr capturedLogin;
    hearthcore::BrowserExtensionUpdateResponse response;
    bool answerWithBrowserItem = true;
    std::vector<Json> captured;
    std::vector<bool> capturedKnown;
    std::vector<hearthcore::LoginItemPtr> comparedWith;
    std::vector<std::pair<hearthcore::VaultItemPtr, hearthcore::VaultItemPtr>> saved;
    std::vector<std::string> lookups;
    std::vector<std::string> clipboard;
    std::vector<std::string> notices;
    std::vector<std::string> opened;
    int interactions = 0;
    std::optional<hearthcore::Browser> defaultBrowser = hearthcore::Browser::chrome;
    quenlockhelper::bridge::BrowserAgent::Services services;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::vector<std::shared_ptr<hearthcore::Disposable>> keep;
    std::shared_ptr<quenlockhelper::bridge::BrowserAgent> agent;
};

}  // namespace bridgetest
