// Fake browser extensions through the real messenger to the command processor, as a hostile local program would
// use them: a flood of storage writes, a connection that claims another browser, and the vault unlocked without a
// sync while extensions wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "tests/Core/Account/account_support.h"
#include "tests/QuenlockHelper/Bridge/bridge_fixture.h"
#include "tests/QuenlockHelper/Bridge/browser_agent_fixture.h"
#include "tests/support/fake_extension.h"
#include "tests/support/fake_tls_client.h"

namespace {

using namespace quenlockhelper::bridge;
using bridgetest::framesIn;
using bridgetest::spinUntil;
using hearthcore::Browser;
using hearthcore::Json;
using hearthcore::VaultStatus;
using testsupport::FakeExtension;
using testsupport::TestCertificate;

class HelperBridgeExtensions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bridgetest::application();
        if (keys_) return;
        bridgetest::MemoryKeyStore store;
        auto loaded = loadServerKeys(store.store(), std::make_shared<hearthcore::EncryptionServiceImpl>())
                          .wait(std::chrono::seconds(60));
        ASSERT_TRUE(loaded && loaded->isSuccess());
        keys_ = new bridgetest::MemoryKeyStore();
        keys_->keys = loaded->value();
        chrome_ = new TestCertificate(testsupport::issueCertificate({.commonName = "Chrome browser"}));
        firefox_ = new TestCertificate(testsupport::issueCertificate({.commonName = "Firefox browser"}));
    }

    // The messenger with Chrome's and Firefox's certificates paired, and the processor over the bench's fakes.
    void start(BrowserAgent::Options options = {}) {
        WebSocketMessenger::Services services;
        services.keys = keys_->store();
        services.encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
        services.allowedCertificates = [] {
            return hearthcore::Future<std::vector<hearthcore::BrowserCertificate>>::succeeded(
                {{"Chrome", chrome_->pem()}, {"Firefox", firefox_->pem()}});
        };
        WebSocketMessenger::Options messengerOptions;
        messengerOptions.ports = BridgePorts{0, 0};
        messengerOptions.hasDisplay = [] { return true; };
        messenger = std::make_shared<WebSocketMessenger>(std::move(services), messengerOptions);
        options.messengerQueue = hearthcore::Queue::main();
        agent = BrowserAgent::create(fakes.services, {messenger}, options);
        ASSERT_TRUE(spinUntil([&] { return messenger->secureServerRunning(); }));
    }

    void TearDown() override {
        extensions_.clear();
        agent.reset();
        if (messenger) messenger->stop();
    }

    FakeExtension &connect(const TestCertificate &certificate, const char *origin) {
        FakeExtension::Options o;
        o.certificate = &certificate;
        o.origin = QString::fromLatin1(origin);
        extensions_.push_back(std::make_unique<FakeExtension>(o));
        extensions_.back()->open(messenger->webSocketPort());
        EXPECT_TRUE(spinUntil([&] { return extensions_.back()->handshakeDone(); }));
        return *extensions_.back();
    }

    static std::string command(const std::string &name, const std::string &requestId, Json param = nullptr,
                               const char *browser = nullptr) {
        Json message{{"requestId", requestId}, {"type", "command"}, {"command", name}};
        if (!param.is_null()) message["param"] = std::move(param);
        if (browser) message["browser"] = browser;
        return message.dump();
    }
    // The reply to `requestId`, once it has come.
    static std::optional<Json> replyTo(const FakeExtension &extension, const std::string &requestId) {
        for (const Json &message : framesIn(extension.received())) {
            if (message.value("requestId", "") == requestId) return message["result"];
        }
        return std::nullopt;
    }
    std::optional<Json> awaitReply(const FakeExtension &extension, const std::string &requestId) {
        spinUntil([&] { return replyTo(extension, requestId).has_value(); });
        return replyTo(extension, requestId);
    }
    // The messages the helper sent on its own (no request id): fills.
    static std::vector<Json> fillsTo(const FakeExtension &extension) {
        std::vector<Json> fills;
        for (const Json &message : framesIn(extension.received())) {
            if (!message.contains("requestId")) fills.push_back(message["result"]);
        }
        return fills;
    }

    static inline bridgetest::MemoryKeyStore *keys_ = nullptr;
    static inline TestCertificate *chrome_ = nullptr;
    static inline TestCertificate *firefox_ = nullptr;

    // Declared first, so that it outlives the processor that follows it.
    std::unique_ptr<accounttest::Device> device;
    bridgetest::AgentBench fakes;
    std::shared_ptr<WebSocketMessenger> messenger;
    std::shared_ptr<BrowserAgent> agent;

private:
    std::vector<std::unique_ptr<FakeExtension>> extensions_;
};

TEST_F(HelperBridgeExtensions, StorageWritesPastTheBoundAreRefusedAndKeepNoOtherExtensionWaiting) {
    testsupport::TempDir dir;
    auto storage = std::make_shared<ExtensionStorage>(
        ExtensionStorage::Options{std::filesystem::path(dir.path()) / "extension_storage.db", {}, {}});
    fakes.services.storage = storage;
    // The storage's queue is held until the other extension has had its answer.
    auto storageQueue = hearthcore::SerialQueue::create("test.storage");
    struct Gate {
        std::promise<void> promise;
        bool open = false;
        void release() {
            if (!std::exchange(open, true)) promise.set_value();
        }
        ~Gate() { release(); }
    } gate;
    storageQueue->async([held = gate.promise.get_future().share()] { held.wait(); });
    BrowserAgent::Options options;
    options.storageQueue = storageQueue;
    start(options);

    FakeExtension &flood = connect(*chrome_, "chrome-extension://abc");
    FakeExtension &other = connect(*firefox_, "moz-extension://def");
    const std::string value(1024, 'v');
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(flood.sendMessage(command("storageSet", "s" + n, Json{{"key", "k" + n}, {"value", value}})));
    }
    ASSERT_TRUE(other.sendMessage(command("getAppStatus", "status")));
    EXPECT_EQ(awaitReply(other, "status"), (Json{{"paired", true}, {"locked", false}}));
    gate.release();

    // Chrome's storage takes as many values as its bound; each write past it is answered with the refusal.
    const std::size_t bound = storage->limits().values;
    auto refusals = [&] {
        std::size_t count = 0;
        for (const Json &message : framesIn(flood.received())) {
            count += message["result"] == Json{{"error", "storageFull"}};
        }
        return count;
    };
    ASSERT_TRUE(spinUntil([&] { return refusals() == 500 - bound; }));
    EXPECT_EQ(replyTo(flood, "s" + std::to_string(bound - 1)), std::nullopt);
    EXPECT_EQ(replyTo(flood, "s" + std::to_string(bound)), (Json{{"error", "storageFull"}}));
    ASSERT_TRUE(flood.sendMessage(command("storageGet", "first", Json("k0"))));
    EXPECT_EQ(awaitReply(flood, "first"), Json(value));
    // Firefox's storage is its own.
    ASSERT_TRUE(other.sendMessage(command("storageSet", "set", Json{{"key", "k0"}, {"value", "firefox's"}})));
    ASSERT_TRUE(other.sendMessage(command("storageGet", "get", Json("k0"))));
    EXPECT_EQ(awaitReply(other, "get"), Json("firefox's"));
    EXPECT_EQ(replyTo(other, "set"), std::nullopt);
}

TEST_F(HelperBridgeExtensions, AHeldFillGoesOnlyToAConnectionOfItsBrowserAndItsPairedCertificate) {
    fakes.defaultBrowser = Browser::firefox;
    auto login = hearthcore::testing::makeLogin({.name = "Bank", .username = "me", .website = "bank.example"});
    fakes.loginContents[login->uuid()] = Json{{"password", "s3cret"}};
    start();
    // No extension yet: the fill is held for Firefox, the default browser, and its page opened there.
    auto held = agent->fillVaultItem(login, std::nullopt).wait(std::chrono::seconds(60));
    ASSERT_TRUE(held && held->isSuccess());
    ASSERT_TRUE(spinUntil([&] { return !fakes.opened.empty(); }));

    // Chrome's extension saying it is Firefox, and Chrome's certificate shown through a Firefox origin. Each one's
    // status reply comes after anything its "ready" would have brought.
    FakeExtension &liar = connect(*chrome_, "chrome-extension://abc");
    FakeExtension &borrowed = connect(*chrome_, "moz-extension://def");
    for (FakeExtension *extension : {&liar, &borrowed}) {
        ASSERT_TRUE(extension->sendMessage(command("ready", "r1", nullptr, "Firefox")));
        ASSERT_TRUE(extension->sendMessage(command("getAppStatus", "r2", nullptr, "Firefox")));
        ASSERT_TRUE(awaitReply(*extension, "r2"));
        EXPECT_TRUE(fillsTo(*extension).empty());
    }

    FakeExtension &firefox = connect(*firefox_, "moz-extension://def");
    ASSERT_TRUE(firefox.sendMessage(command("ready", "r1", nullptr, "Firefox")));
    ASSERT_TRUE(spinUntil([&] { return !fillsTo(firefox).empty(); }));
    EXPECT_EQ(fillsTo(firefox)[0]["param"]["content"]["password"], "s3cret");
    EXPECT_TRUE(fillsTo(liar).empty());
    EXPECT_TRUE(fillsTo(borrowed).empty());
}

TEST_F(HelperBridgeExtensions, AnUnlockWithoutASyncReachesTheExtensionsAndReplaysWhatTheyAsked) {
    // The account service as the helper has it, with the web service fake of the bench.
    device = std::make_unique<accounttest::Device>([this](accounttest::Device &) { return fakes.api; });
    const std::string key = device->encryption->generateNewDeviceKey().value();
    ASSERT_TRUE(device->info->persistEmail("me@example.com").isSuccess());
    ASSERT_TRUE(device->info->persistNewDeviceKey(key).isSuccess());
    auto keypair = device->encryption->generate("right horse", key, 524288, 16777216);
    ASSERT_TRUE(keypair.isSuccess());
    device->info->persistKeyPair(keypair.value());
    fakes.services.account = device->account;
    start();

    FakeExtension &chrome = connect(*chrome_, "chrome-extension://abc");
    ASSERT_TRUE(chrome.sendMessage(command("getLoginToken", "token")));
    ASSERT_TRUE(chrome.sendMessage(command("getAppStatus", "before")));
    EXPECT_EQ(awaitReply(chrome, "before"), (Json{{"paired", true}, {"locked", true}}));
    EXPECT_FALSE(replyTo(chrome, "token"));

    ASSERT_TRUE(accounttest::await(device->account->loginVault("right horse", false)).isSuccess());
    EXPECT_EQ(awaitReply(chrome, "token"), (Json{{"token", "TOKEN"}}));
    ASSERT_TRUE(chrome.sendMessage(command("getAppStatus", "after")));
    EXPECT_EQ(awaitReply(chrome, "after"), (Json{{"paired", true}, {"locked", false}}));
}

}  // namespace
