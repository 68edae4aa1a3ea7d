// The WebSocket messenger with fake browser extensions: keys and paired certificates read at start, one
// identifier per TLS connection, replies to the connection they name, failed writes, and start after stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "tests/QuenlockHelper/Bridge/bridge_fixture.h"
#include "tests/support/fake_extension.h"
#include "tests/support/fake_tls_client.h"

namespace {

using namespace quenlockhelper::bridge;
using bridgetest::MemoryKeyStore;
using bridgetest::spinUntil;
using hearthcore::BrowserCertificate;
using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;
using testsupport::FakeExtension;
using testsupport::TestCertificate;

struct Recorder {
    std::vector<BrowserMessage> messages;
    std::vector<std::string> installed;
    std::vector<hearthcore::ValidateCertificateArgs> asked;
    std::vector<hearthcore::VerifiedCertificateArgs> verified;
};

class HelperBridgeMessenger : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bridgetest::application();
        encryption_ = new std::shared_ptr<hearthcore::EncryptionServiceImpl>(
            std::make_shared<hearthcore::EncryptionServiceImpl>());
        MemoryKeyStore generated;
        auto loaded = loadServerKeys(generated.store(), *encryption_).wait(std::chrono::seconds(60));
        ASSERT_TRUE(loaded && loaded->isSuccess());
        keys_.keys = loaded->value();
        paired_ = new TestCertificate(testsupport::issueRsaCertificate("Paired browser"));
        unknown_ = new TestCertificate(testsupport::issueRsaCertificate("Unknown browser"));
    }

    std::unique_ptr<WebSocketMessenger> messenger(std::size_t maxQueuedBytes = 64u * 1024u * 1024u,
                                                  std::optional<std::filesystem::path> portsRecord = std::nullopt) {
        WebSocketMessenger::Services services;
        services.keys = keys_.store();
        services.encryption = *encryption_;
        services.allowedCertificates = [this] {
            if (certificatesFail_) return Future<std::vector<BrowserCertificate>>::failed(SharedError::expectedError());
            return Future<std::vector<BrowserCertificate>>::succeeded({BrowserCertificate{"Chrome", paired_->pem()}});
        };
        services.storeCertificate = [this](const BrowserCertificate &certificate) { stored_.push_back(certificate); };
        services.registrar = [this](const std::string &hash) {
            registered_.push_back(hash);
            return Future<Unit>::succeeded(Unit{});
        };
        services.postHealthEvent = [this](const std::string &title) { healthEvents_.push_back(title); };
        WebSocketMessenger::Options options;
        options.ports = BridgePorts{0, 0};
        options.hasDisplay = [] { return true; };
        options.maxQueuedBytes = maxQueuedBytes;
        options.portsRecord = std::move(portsRecord);
        auto made = std::make_unique<WebSocketMessenger>(std::move(services), options);
        subscriptions_.push_back(made->onMessageReceived().addHandler(
            recorder_, [](Recorder &r, const BrowserMessage &m) { r.messages.push_back(m); }));
        subscriptions_.push_back(made->browserExtensionInstalledEvent().addHandler(
            recorder_, [](Recorder &r, const std::string &name) { r.installed.push_back(name); }));
        subscriptions_.push_back(made->validateBrowserEvent().addHandler(
            recorder_, [](Recorder &r, const hearthcore::ValidateCertificateArgs &a) { r.asked.push_back(a); }));
        subscriptions_.push_back(made->verifiedBrowserEvent().addHandler(
            recorder_, [](Recorder &r, const hearthcore::VerifiedCertificateArgs &a) { r.verified.push_back(a); }));
        return made;
    }

    std::unique_ptr<FakeExtension> extension(WebSocketMessenger &m, const TestCertificate *certificate,
                                             QString origin = QStringLiteral("chrome-extension://abc")) {
        FakeExtension::Options options;
        options.certificate = certificate;
        options.origin = std::move(origin);
        auto made = std::make_unique<FakeExtension>(options);
        made->open(m.webSocketPort());
        return made;
    }

    static inline MemoryKeyStore keys_;
    static inline std::shared_ptr<hearthcore::EncryptionServiceImpl> *encryption_ = nullptr;
    static inline TestCertificate *paired_ = nullptr;
    static inline TestCertificate *unknown_ = nullptr;

    bool certificatesFail_ = false;
    std::vector<BrowserCertificate> stored_;
    std::vector<std::string> registered_;
    std::vector<std::string> healthEvents_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

std::string text(const BrowserMessage &m) {
    return std::string(m.message.begin(), m.message.end());
}

TEST_F(HelperBridgeMessenger, EachConnectionKeepsOneUuidAndARepliesReachesOnlyIt) {
    auto m = messenger();
    m->stop();  // before any start: nothing happens
    EXPECT_FALSE(m->hasBrowser());
    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    EXPECT_TRUE(m->hasBrowser());

    auto a = extension(*m, paired_);
    auto b = extension(*m, paired_, QStringLiteral("moz-extension://def"));
    ASSERT_TRUE(spinUntil([&] { return a->handshakeDone() && b->handshakeDone(); }));
    ASSERT_TRUE(a->sendMessage("{\"n\":1}"));
    ASSERT_TRUE(b->sendMessage("{\"n\":2}"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->messages.size() == 2; }));
    ASSERT_TRUE(a->sendMessage("{\"n\":3}"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->messages.size() == 3; }));

    std::map<std::string, std::string> uuidOf;
    for (const BrowserMessage &message : recorder_->messages) {
        EXPECT_EQ(message.messenger, m.get());
        const std::string n = text(message);
        const std::string key = (n == "{\"n\":2}") ? "b" : "a";
        if (uuidOf.count(key)) {
            EXPECT_EQ(uuidOf[key], message.uuid) << n;
        }
        uuidOf[key] = message.uuid;
    }
    ASSERT_EQ(uuidOf.size(), 2u);
    EXPECT_NE(uuidOf["a"], uuidOf["b"]);
    EXPECT_EQ(uuidOf["a"].size(), 36u);
    EXPECT_EQ(QString::fromStdString(uuidOf["a"]).toUpper().toStdString(), uuidOf["a"]);

    auto sent = m->sendMessage("{\"reply\":\"for a\"}", uuidOf["a"]);
    ASSERT_TRUE(sent.isSuccess());
    EXPECT_TRUE(sent.value());
    ASSERT_TRUE(spinUntil([&] { return a->received().find("{\"reply\":\"for a\"}") != std::string::npos; }));
    EXPECT_EQ(a->received(), "/[{+{\"Content-Length\":17}+}]/{\"reply\":\"for a\"}");
    EXPECT_EQ(b->received(), "");

    auto nobody = m->sendMessage("{}", "00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(nobody.isSuccess());
    EXPECT_FALSE(nobody.value());

    // A connection that ended is forgotten: a reply to it writes nothing.
    a.reset();
    ASSERT_TRUE(spinUntil([&] { return m->connectionCount() == 1; }));
    auto gone = m->sendMessage("{}", uuidOf["a"]);
    ASSERT_TRUE(gone.isSuccess());
    EXPECT_FALSE(gone.value());
    EXPECT_TRUE(healthEvents_.empty());
}

TEST_F(HelperBridgeMessenger, AReplyThatCannotBeWrittenFailsAndPostsTheHealthEvent) {
    auto m = messenger(256);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    auto a = extension(*m, paired_);
    ASSERT_TRUE(spinUntil([&] { return a->handshakeDone(); }));
    ASSERT_TRUE(a->sendMessage("{}"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->messages.size() == 1; }));

    auto failed = m->sendMessage(std::string(1000, 'x'), recorder_->messages[0].uuid);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.error().area<hearthcore::BrowserAgentError>(), hearthcore::BrowserAgentError::socketWriteFailure);
    EXPECT_EQ(healthEvents_, std::vector<std::string>{"agent_write_failed"});
    // The connection stays: a reply that fits still goes.
    auto fits = m->sendMessage("{\"ok\":1}", recorder_->messages[0].uuid);
    ASSERT_TRUE(fits.isSuccess());
    EXPECT_TRUE(fits.value());
}

TEST_F(HelperBridgeMessenger, WithoutItsCertificatesNoServerRunsUntilTheNextStart) {
    certificatesFail_ = true;
    auto m = messenger();
    m->start();
    ASSERT_NE(m->webSocketPort(), 0);
    auto early = extension(*m, paired_);
    ASSERT_TRUE(spinUntil([&] { return early->closed(); }));
    EXPECT_FALSE(early->handshakeDone());
    EXPECT_FALSE(m->secureServerRunning());

    certificatesFail_ = false;
    m->stop();
    EXPECT_EQ(m->webSocketPort(), 0);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    auto later = extension(*m, paired_);
    EXPECT_TRUE(spinUntil([&] { return later->handshakeDone(); }));
}

TEST_F(HelperBridgeMessenger, APairingAnsweredYesIsRegisteredStoredAndAnnounced) {
    auto m = messenger();
    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    auto asking = extension(*m, unknown_, QStringLiteral("moz-extension://def"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->asked.size() == 1 && asking->closed(); }));
    EXPECT_EQ(recorder_->asked[0].commonPhrase, *asking->phrase());
    m->validateBrowser(recorder_->asked[0], true);
    ASSERT_TRUE(spinUntil([&] { return recorder_->installed.size() == 1; }));
    EXPECT_EQ(recorder_->installed[0], "Firefox");
    EXPECT_EQ(registered_, std::vector<std::string>{*sha256Base64(keys_.keys->publicKey)});
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_EQ(stored_[0].pem, unknown_->pem());
    auto again = extension(*m, unknown_, QStringLiteral("moz-extension://def"));
    EXPECT_TRUE(spinUntil([&] { return again->handshakeDone(); }));
}

// The certificate below is paired for Chrome: its messages come from Chrome only through a Chrome origin.
TEST_F(HelperBridgeMessenger, AMessageNamesItsBrowserOnlyWhenOriginAndPairingAgree) {
    auto m = messenger();
    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    auto chrome = extension(*m, paired_, QStringLiteral("chrome-extension://abc"));
    auto borrowed = extension(*m, paired_, QStringLiteral("moz-extension://def"));
    ASSERT_TRUE(spinUntil([&] { return chrome->handshakeDone() && borrowed->handshakeDone(); }));
    ASSERT_TRUE(chrome->sendMessage("{\"from\":\"chrome\"}"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->messages.size() == 1; }));
    ASSERT_TRUE(borrowed->sendMessage("{\"from\":\"borrowed\"}"));
    ASSERT_TRUE(spinUntil([&] { return recorder_->messages.size() == 2; }));
    EXPECT_EQ(recorder_->messages[0].browser, hearthcore::Browser::chrome);
    EXPECT_EQ(recorder_->messages[1].browser, std::nullopt);
}

TEST_F(HelperBridgeMessenger, ThePortsRecordNamesOnlyListeningServersAndAStopAnswersOpenPairings) {
    testsupport::TempDir dir;
    const std::filesystem::path record = std::filesystem::path(dir.path()) / "quenlock" / "bridge.json";
    // Left by a helper that is gone.
    ASSERT_TRUE((BridgePorts{1111, 2222}.write(record)));
    auto m = messenger(64u * 1024u * 1024u, record);
    EXPECT_FALSE(std::filesystem::exists(record));

    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    const auto written = BridgePorts::read(record);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->webSocket, m->webSocketPort());
    EXPECT_EQ(written->tls, m->tlsPort());

    auto asking = extension(*m, unknown_);
    ASSERT_TRUE(spinUntil([&] { return recorder_->asked.size() == 1 && asking->closed(); }));
    m->stop();
    EXPECT_FALSE(std::filesystem::exists(record));
    ASSERT_EQ(recorder_->verified.size(), 1u);
    EXPECT_FALSE(recorder_->verified[0].success);
    EXPECT_EQ(recorder_->verified[0].certificateArgs.commonPhrase, recorder_->asked[0].commonPhrase);

    m->start();
    ASSERT_TRUE(spinUntil([&] { return m->secureServerRunning(); }));
    EXPECT_EQ(BridgePorts::read(record)->webSocket, m->webSocketPort());
    // Another helper's record stays when this one stops.
    ASSERT_TRUE((BridgePorts{3333, 4444}.write(record)));
    m->stop();
    EXPECT_EQ(BridgePorts::read(record)->webSocket, 3333);
}

}  // namespace
