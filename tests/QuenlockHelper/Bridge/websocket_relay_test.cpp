// The WebSocket relay with a fake browser extension: the origin rule, the Base64 relay both ways, pairing by the
// phrase, and the server keys.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "QuenlockHelper/Bridge/BrowserPairing.h"
#include "QuenlockHelper/Bridge/WebSocketRelay.h"
#include "tests/QuenlockHelper/Bridge/bridge_fixture.h"
#include "tests/support/fake_extension.h"
#include "tests/support/fake_tls_client.h"

namespace {

using namespace quenlockhelper::bridge;
using bridgetest::application;
using bridgetest::MemoryKeyStore;
using bridgetest::spinUntil;
using hearthcore::Browser;
using hearthcore::BrowserServerKeys;
using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;
using testsupport::FakeExtension;
using testsupport::TestCertificate;

constexpr const char *kChrome = "chrome-extension://pkhdmaglbdoefmkbnbhfdbbgolecbjhe";
constexpr const char *kFirefox = "moz-extension://2f1c6a3e-92b7-4c1f-8b0e-5d3a9e7f6a10";

class HelperBridgeRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        application();
        if (serverKeys_) return;  // kept for the process: a repeated run makes them once
        // The server keys as the helper makes them: the crypto core's RSA key and certificate.
        MemoryKeyStore store;
        auto loaded = loadServerKeys(store.store(), std::make_shared<hearthcore::EncryptionServiceImpl>())
                          .wait(std::chrono::seconds(60));
        ASSERT_TRUE(loaded && loaded->isSuccess());
        serverKeys_ = new BrowserServerKeys(loaded->value());
        first_ = new TestCertificate(testsupport::issueRsaCertificate("Browser one"));
        second_ = new TestCertificate(testsupport::issueRsaCertificate("Browser two"));
    }

    void SetUp() override {
        relay_ = std::make_unique<WebSocketRelay>(tls_, limits_);
        pairing_ = std::make_unique<BrowserPairing>(
            paired_, [this](const hearthcore::BrowserCertificate &certificate) { stored_.push_back(certificate); },
            [this](const std::string &hash) {
                registered_.push_back(hash);
                return registrationFails_ ? Future<Unit>::failed(SharedError::expectedError())
                                          : Future<Unit>::succeeded(Unit{});
            },
            clock_);
        pairing_->setServerCertificate(serverKeys_->publicKey);
        pairing_->onValidateBrowser = [this](const hearthcore::ValidateCertificateArgs &args) {
            asked_.push_back(args);
        };
        pairing_->onVerifiedBrowser = [this](const hearthcore::VerifiedCertificateArgs &args) {
            verified_.push_back(args);
        };
        pairing_->onBrowserExtensionInstalled = [this](const std::string &name) { installed_.push_back(name); };

        QLHTTPServer::Configuration config;
        config.certificatePem = serverKeys_->publicKey;
        config.privateKeyPem = hearthcore::SecretString(serverKeys_->privateKey);
        config.port = 0;
        config.certVerifyFunc = relay_->pairingCheck(paired_, *pairing_, [] { return true; });
        config.messageHandler = [this](QLHTTPServer::ConnectionId id, const hearthcore::SecretString &message) {
            messages_.emplace_back(id, std::string(message.data(), message.size()));
        };
        std::string error;
        ASSERT_TRUE(tls_.start(std::move(config), error)) << error;
        ASSERT_TRUE(relay_->start(0, error)) << error;
    }

    void TearDown() override {
        relay_->stop();
        tls_.stop();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<FakeExtension> extension(const TestCertificate *certificate, QString origin = kChrome,
                                             int pieces = 1) {
        FakeExtension::Options options;
        options.origin = std::move(origin);
        options.certificate = certificate;
        options.piecesPerWrite = pieces;
        auto made = std::make_unique<FakeExtension>(options);
        made->open(relay_->port());
        return made;
    }

    // A WebSocket with an extension's origin that never starts its TLS handshake.
    std::unique_ptr<QWebSocket> idleWebSocket(const QString &origin) {
        auto made = std::make_unique<QWebSocket>();
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(relay_->port())));
        request.setRawHeader("Origin", origin.toUtf8());
        made->open(request);
        return made;
    }
    static std::size_t openCount(const std::vector<std::unique_ptr<QWebSocket>> &sockets) {
        return static_cast<std::size_t>(std::count_if(sockets.begin(), sockets.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    }
    // Every socket is open or closed, and no more than `open` are open.
    static bool settled(const std::vector<std::unique_ptr<QWebSocket>> &sockets, std::size_t open) {
        return openCount(sockets) <= open && std::all_of(sockets.begin(), sockets.end(), [](const auto &s) {
                   return s->state() == QAbstractSocket::ConnectedState ||
                          s->state() == QAbstractSocket::UnconnectedState;
               });
    }

    // Connects with `certificate`, is asked, and answers; true when the user was asked once more.
    bool askedFor(const TestCertificate &certificate, QString origin) {
        const std::size_t before = asked_.size();
        auto ext = extension(&certificate, std::move(origin));
        return spinUntil([&] { return asked_.size() > before && ext->closed(); });
    }

    static BrowserServerKeys *serverKeys_;
    static TestCertificate *first_;
    static TestCertificate *second_;

    std::shared_ptr<hearthcore::ManualClock> clock_ = std::make_shared<hearthcore::ManualClock>();
    PairedCertificates paired_;
    QLHTTPServer tls_;
    WebSocketRelay::Limits limits_;
    std::unique_ptr<WebSocketRelay> relay_;
    std::unique_ptr<BrowserPairing> pairing_;
    bool registrationFails_ = false;
    std::vector<hearthcore::ValidateCertificateArgs> asked_;
    std::vector<hearthcore::VerifiedCertificateArgs> verified_;
    std::vector<std::string> installed_;
    std::vector<std::string> registered_;
    std::vector<hearthcore::BrowserCertificate> stored_;
    std::vector<std::pair<QLHTTPServer::ConnectionId, std::string>> messages_;
};

BrowserServerKeys *HelperBridgeRelay::serverKeys_ = nullptr;
TestCertificate *HelperBridgeRelay::first_ = nullptr;
TestCertificate *HelperBridgeRelay::second_ = nullptr;

TEST_F(HelperBridgeRelay, AnExtensionPairsByThePhraseThenExchangesMessages) {
    auto attempt = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return asked_.size() == 1 && attempt->closed(); }));
    // Both sides derive the same phrase, and the one shown is the one computed.
    ASSERT_TRUE(attempt->phrase().has_value());
    EXPECT_EQ(asked_[0].commonPhrase, *attempt->phrase());
    EXPECT_EQ(asked_[0].commonPhrase, pairingPhrase(serverKeys_->publicKey, first_->pem()));
    EXPECT_EQ(asked_[0].cert, first_->pem());
    EXPECT_EQ(asked_[0].browser, Browser::chrome);
    EXPECT_TRUE(stored_.empty());

    pairing_->validateBrowser(asked_[0], true);
    ASSERT_TRUE(spinUntil([&] { return verified_.size() == 1; }));
    EXPECT_TRUE(verified_[0].success);
    EXPECT_EQ(registered_, std::vector<std::string>{*sha256Base64(serverKeys_->publicKey)});
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_EQ(stored_[0].browser, "Chrome");
    EXPECT_EQ(stored_[0].pem, first_->pem());
    EXPECT_EQ(installed_, std::vector<std::string>{"Chrome"});

    // It reconnects, is accepted without a new question, and talks; TLS records cut across messages.
    auto paired = extension(first_, kChrome, 3);
    ASSERT_TRUE(spinUntil([&] { return paired->handshakeDone() || paired->closed(); }));
    ASSERT_TRUE(paired->handshakeDone());
    const std::string big = "{\"cmd\":\"ready\",\"pad\":\"" + std::string(300000, 'x') + "\"}";
    ASSERT_TRUE(paired->sendMessage("{\"cmd\":\"ready\"}"));
    ASSERT_TRUE(paired->sendMessage(big));
    ASSERT_TRUE(spinUntil([&] { return messages_.size() == 2; }));
    EXPECT_EQ(messages_[0].second, "{\"cmd\":\"ready\"}");
    EXPECT_EQ(messages_[1].second, big);
    ASSERT_TRUE(tls_.send(messages_[0].first, "{\"reply\":true}"));
    ASSERT_TRUE(spinUntil([&] { return paired->received().find("{\"reply\":true}") != std::string::npos; }));
    EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(HelperBridgeRelay, APairedCertificateFromTheStoreNeedsNoPairing) {
    paired_.replace({second_->pem()});
    auto ext = extension(second_, kFirefox);
    ASSERT_TRUE(spinUntil([&] { return ext->handshakeDone() || ext->closed(); }));
    EXPECT_TRUE(ext->handshakeDone());
    EXPECT_TRUE(asked_.empty());
}

// The relay with small bounds on its links, or a short time to authenticate.
class HelperBridgeRelayBounds : public HelperBridgeRelay {
protected:
    HelperBridgeRelayBounds() { limits_.authenticated = 3; }
};
class HelperBridgeRelayDeadline : public HelperBridgeRelay {
protected:
    HelperBridgeRelayDeadline() { limits_.authenticationSeconds = 3; }
};

TEST_F(HelperBridgeRelayBounds, AuthenticatedLinksAreBoundedButEveryPairedCertificateKeepsOne) {
    paired_.replace({first_->pem(), second_->pem()});
    std::vector<std::unique_ptr<FakeExtension>> open;
    for (std::size_t i = 0; i < limits_.authenticated; ++i) {
        open.push_back(extension(first_, kFirefox));
        ASSERT_TRUE(spinUntil([&] { return open.back()->handshakeDone(); }));
    }
    // One more of a browser that has links is refused in its handshake.
    auto oneMore = extension(first_, kFirefox);
    ASSERT_TRUE(spinUntil([&] { return oneMore->closed(); }));
    EXPECT_FALSE(oneMore->handshakeDone());
    // A paired browser without a link still gets one.
    auto other = extension(second_, kChrome);
    ASSERT_TRUE(spinUntil([&] { return other->handshakeDone() || other->closed(); }));
    EXPECT_TRUE(other->handshakeDone());
    // Places that free up are used again.
    open.pop_back();
    other.reset();
    ASSERT_TRUE(spinUntil([&] { return relay_->linkCount() == limits_.authenticated - 1; }));
    auto again = extension(first_, kFirefox);
    EXPECT_TRUE(spinUntil([&] { return again->handshakeDone(); }));
}

// A stranger's idle WebSockets, with the paired extension's own origin and then with many others.
TEST_F(HelperBridgeRelay, IdleWebSocketsOfAStrangerLeaveThePairedExtensionConnected) {
    paired_.replace({first_->pem()});
    auto paired = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return paired->handshakeDone(); }));

    // Each newcomer takes the place of the oldest one waiting: few wait at any time.
    std::vector<std::unique_ptr<QWebSocket>> flood;
    for (int i = 0; i < 200; ++i) flood.push_back(idleWebSocket(kChrome));
    ASSERT_TRUE(spinUntil([&] { return settled(flood, limits_.pendingPerOrigin); }));
    EXPECT_LE(relay_->pendingCount(), limits_.pendingPerOrigin);
    for (int i = 0; i < 40; ++i) flood.push_back(idleWebSocket(QStringLiteral("chrome-extension://stranger%1").arg(i)));
    ASSERT_TRUE(spinUntil([&] { return settled(flood, limits_.pending); }));
    EXPECT_LE(relay_->pendingCount(), limits_.pending);

    // The paired extension talks on, and connecting again it gets in.
    ASSERT_FALSE(paired->closed());
    ASSERT_TRUE(paired->sendMessage("{\"n\":1}"));
    ASSERT_TRUE(spinUntil([&] { return messages_.size() == 1; }));
    auto reconnected = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return reconnected->handshakeDone() || reconnected->closed(); }));
    ASSERT_TRUE(reconnected->handshakeDone());
    ASSERT_TRUE(reconnected->sendMessage("{\"n\":2}"));
    EXPECT_TRUE(spinUntil([&] { return messages_.size() == 2; }));
    EXPECT_EQ(relay_->linkCount() - relay_->pendingCount(), 2u);
}

TEST_F(HelperBridgeRelayDeadline, AWebSocketThatDoesNotAuthenticateInTimeIsClosed) {
    paired_.replace({first_->pem()});
    auto paired = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return paired->handshakeDone(); }));
    // Opened after the paired one, so closed after the paired one's time is up.
    auto idle = idleWebSocket(kChrome);
    ASSERT_TRUE(spinUntil([&] { return idle->state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(spinUntil([&] { return idle->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(paired->closed());
    EXPECT_EQ(relay_->linkCount(), 1u);
}

TEST_F(HelperBridgeRelay, UpgradesWithoutAnExtensionOriginAreRefused) {
    for (const char *origin : {"", "http://x", "https://example.org", "safari-extension://com.example.ext",
                               "Chrome-Extension://abc", "xchrome-extension://abc"}) {
        SCOPED_TRACE(origin);
        auto ext = extension(first_, origin);
        ASSERT_TRUE(spinUntil([&] { return ext->closed() || ext->opened(); }));
        EXPECT_FALSE(ext->opened());
    }
    for (const char *origin : {kChrome, kFirefox}) {
        SCOPED_TRACE(origin);
        auto ext = extension(first_, origin);
        EXPECT_TRUE(spinUntil([&] { return ext->opened(); }));
    }
    EXPECT_EQ(browserForOrigin(kFirefox), Browser::firefox);
    EXPECT_EQ(browserForOrigin("chrome-extension://"), Browser::chrome);
    EXPECT_EQ(browserForOrigin("safari-extension://x"), std::nullopt);
}

TEST_F(HelperBridgeRelay, BrokenExtensionsAreClosedAndNothingReachesTheServer) {
    paired_.replace({first_->pem()});
    struct Case {
        const char *name;
        std::function<void(FakeExtension &)> act;
        bool needsHandshake;
    };
    const std::vector<Case> cases{
        {"not Base64", [](FakeExtension &e) { e.sendText(QStringLiteral("not base64 at all!")); }, false},
        {"Base64 with a stray character", [](FakeExtension &e) { e.sendText(QStringLiteral("QUJD*RA==")); }, false},
        {"a message over the cap",
         [](FakeExtension &e) {
             e.sendText(QString(static_cast<qsizetype>(WebSocketRelay::kMaxIncomingMessage + 4), QLatin1Char('A')));
         },
         false},
        {"a frame cut short, then gone",
         [](FakeExtension &e) {
             e.sendPlain("content-length:100\n{\"cmd\":");
             e.socket().close();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ext = extension(first_);
        ASSERT_TRUE(spinUntil([&] { return c.needsHandshake ? ext->handshakeDone() : ext->opened(); }));
        c.act(*ext);
        ASSERT_TRUE(spinUntil([&] { return ext->closed() && relay_->linkCount() == 0; }));
    }
    EXPECT_TRUE(messages_.empty());

    // No client certificate: the handshake fails, nobody is asked.
    auto anonymous = extension(nullptr);
    ASSERT_TRUE(spinUntil([&] { return anonymous->closed(); }));
    EXPECT_FALSE(anonymous->handshakeDone());
    EXPECT_TRUE(asked_.empty());
}

TEST_F(HelperBridgeRelay, AWriteTowardsAGoneTlsServerClosesBothEnds) {
    paired_.replace({first_->pem()});
    auto ext = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return ext->handshakeDone(); }));
    ASSERT_EQ(relay_->linkCount(), 1u);
    // The server's end goes; the extension writes before the relay has heard of it.
    tls_.stop();
    ASSERT_TRUE(ext->sendMessage("{\"cmd\":\"ready\"}"));
    ASSERT_TRUE(spinUntil([&] { return ext->closed() && relay_->linkCount() == 0; }));
    EXPECT_TRUE(messages_.empty());
}

// An extension that stops reading its WebSocket: replies pile up in the relay until 16 MiB wait, then both ends
// are closed instead of holding more.
TEST_F(HelperBridgeRelay, AnExtensionThatStopsReadingIsClosedOnceSixteenMebibytesWait) {
    paired_.replace({first_->pem()});
    QThread thread;
    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    auto onThread = [&](const std::function<void()> &task) {
        QMetaObject::invokeMethod(&worker, task, Qt::BlockingQueuedConnection);
    };
    std::unique_ptr<FakeExtension> ext;
    const std::uint16_t port = relay_->port();
    onThread([&] {
        FakeExtension::Options options;
        options.certificate = first_;
        ext = std::make_unique<FakeExtension>(options);
        ext->open(port);
    });
    auto handshaken = [&] {
        bool done = false;
        onThread([&] { done = ext->handshakeDone(); });
        return done;
    };
    ASSERT_TRUE(spinUntil(handshaken));
    onThread([&] { ASSERT_TRUE(ext->sendMessage("{}")); });
    ASSERT_TRUE(spinUntil([&] { return messages_.size() == 1; }));

    // The extension's thread stops turning its loop.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QMetaObject::invokeMethod(
        &worker, [released] { released.wait(); }, Qt::QueuedConnection);
    const std::string chunk(2 * 1024 * 1024, 'x');
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(tls_.send(messages_[0].first, chunk));
    EXPECT_TRUE(spinUntil([&] { return relay_->linkCount() == 0; }));

    release.set_value();
    onThread([&] { ext.reset(); });
    thread.quit();
    thread.wait();
}

TEST_F(HelperBridgeRelay, PairingRequestsStayApartUntilEachIsAnswered) {
    ASSERT_TRUE(askedFor(*first_, kChrome));
    ASSERT_TRUE(askedFor(*second_, kFirefox));
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_NE(asked_[0].commonPhrase, asked_[1].commonPhrase);
    EXPECT_EQ(asked_[1].browser, Browser::firefox);
    // The same unknown certificate again while its question is open: no second question.
    auto retry = extension(first_);
    ASSERT_TRUE(spinUntil([&] { return retry->closed(); }));
    EXPECT_EQ(asked_.size(), 2u);
    EXPECT_EQ(pairing_->pendingCount(), 2u);

    // The later one answered first is stored under its own browser.
    pairing_->validateBrowser(asked_[1], true);
    ASSERT_TRUE(spinUntil([&] { return verified_.size() == 1; }));
    EXPECT_TRUE(verified_[0].success);
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_EQ(stored_[0].browser, "Firefox");
    EXPECT_EQ(stored_[0].pem, second_->pem());
    EXPECT_TRUE(pairing_->pending(asked_[0].commonPhrase));

    // The first is rejected: nothing stored, and it can ask again.
    pairing_->validateBrowser(asked_[0], false);
    ASSERT_TRUE(spinUntil([&] { return verified_.size() == 2; }));
    EXPECT_FALSE(verified_[1].success);
    EXPECT_EQ(verified_[1].certificateArgs.cert, first_->pem());
    EXPECT_EQ(stored_.size(), 1u);
    EXPECT_FALSE(paired_.contains(first_->pem()));
    EXPECT_TRUE(askedFor(*first_, kChrome));

    // A failed registration stores nothing.
    registrationFails_ = true;
    pairing_->validateBrowser(asked_.back(), true);
    ASSERT_TRUE(spinUntil([&] { return verified_.size() == 3; }));
    EXPECT_FALSE(verified_[2].success);
    EXPECT_EQ(stored_.size(), 1u);
    EXPECT_FALSE(paired_.contains(first_->pem()));
}

TEST_F(HelperBridgeRelay, PairingRequestsAreBoundedAndEndUnansweredAfterTheirTimeOut) {
    constexpr std::size_t bound = BrowserPairing::kMaxPendingRequests;
    // Through the relay: one stranger more than the bound.
    std::vector<TestCertificate> strangers;
    for (std::size_t i = 0; i <= bound; ++i) {
        strangers.push_back(testsupport::issueCertificate({.commonName = "Stranger " + std::to_string(i)}));
    }
    for (const TestCertificate &stranger : strangers) {
        auto ext = extension(&stranger);
        ASSERT_TRUE(spinUntil([&] { return ext->closed(); }));
    }
    ASSERT_TRUE(spinUntil([&] { return asked_.size() == bound; }));
    // And 300 more certificates straight to the pairing.
    for (int i = 0; i < 300; ++i) {
        EXPECT_FALSE(pairing_->request("certificate " + std::to_string(i), Browser::chrome, {}));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(pairing_->pendingCount(), bound);
    EXPECT_EQ(asked_.size(), bound);

    // Unanswered for five minutes: each one is answered no.
    clock_->advance(std::chrono::seconds(299));
    QCoreApplication::processEvents();
    EXPECT_EQ(pairing_->pendingCount(), bound);
    clock_->advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return pairing_->pendingCount() == 0; }));
    ASSERT_EQ(verified_.size(), bound);
    EXPECT_TRUE(std::none_of(verified_.begin(), verified_.end(), [](const auto &v) { return v.success; }));
    // A late yes pairs nothing.
    pairing_->validateBrowser(asked_[0], true);
    EXPECT_TRUE(registered_.empty());
    EXPECT_FALSE(paired_.contains(asked_[0].cert));

    // The last stranger can ask now, and a clear answers it no.
    ASSERT_TRUE(askedFor(strangers.back(), kChrome));
    pairing_->clear();
    EXPECT_EQ(pairing_->pendingCount(), 0u);
    ASSERT_EQ(verified_.size(), bound + 1);
    EXPECT_FALSE(verified_.back().success);
    EXPECT_EQ(verified_.back().certificateArgs.cert, strangers.back().pem());
}

TEST(HelperBridgePairingPhrase, IsTheStartOfTheDigestOfServerThenClient) {
    // SHA-256("ab") and SHA-256("ba") in Base64.
    EXPECT_EQ(pairingPhrase("a", "b"), "+44g/C");
    EXPECT_EQ(pairingPhrase("b", "a"), "lw9RnC");
    EXPECT_EQ(sha256Base64("ab"), "+44g/C5MPySMYMOb1lLzwTRymLuXe4tNWQO4UFViBgM=");
}

TEST(HelperBridgeServerKeys, OnlyAStoreWithoutKeysGetsNewOnes) {
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    MemoryKeyStore store;
    auto made = loadServerKeys(store.store(), encryption).wait(std::chrono::seconds(60));
    ASSERT_TRUE(made && made->isSuccess());
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.keys, made->value());

    // A self-signed certificate of a 2048-bit RSA key, matching the private key.
    BIO *bio = BIO_new_mem_buf(made->value().publicKey.data(), static_cast<int>(made->value().publicKey.size()));
    X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(cert, nullptr);
    bio = BIO_new_mem_buf(made->value().privateKey.data(), static_cast<int>(made->value().privateKey.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EXPECT_EQ(X509_check_private_key(cert, key), 1);
    EXPECT_EQ(X509_verify(cert, key), 1);
    EXPECT_EQ(X509_check_issued(cert, cert), X509_V_OK);
    EVP_PKEY_free(key);
    X509_free(cert);

    // Stored keys are used as they are.
    auto again = loadServerKeys(store.store(), encryption).wait(std::chrono::seconds(60));
    ASSERT_TRUE(again && again->isSuccess());
    EXPECT_EQ(again->value(), made->value());
    EXPECT_EQ(store.writes, 1);

    // A read that fails for another reason replaces nothing.
    store.readError = SharedError::vaultError(hearthcore::VaultError::sqlQuery);
    auto failed = loadServerKeys(store.store(), encryption).wait(std::chrono::seconds(60));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isSuccess());
    EXPECT_EQ(store.writes, 1);
}

TEST(HelperBridgeServerKeys, AMigratingDatabaseIsReadAgainEachSecondThreeTimes) {
    application();
    auto encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    const BrowserServerKeys stored{"certificate", "key"};
    for (const int failingReads : {3, -1}) {
        SCOPED_TRACE(failingReads);
        auto clock = std::make_shared<hearthcore::ManualClock>();
        MemoryKeyStore store;
        store.keys = stored;
        store.readError = SharedError::vaultError(hearthcore::VaultError::migrationInProgress);
        store.failingReads = failingReads;
        auto loading = loadServerKeys(store.store(), encryption, clock);
        for (int retry = 1; retry <= 3; ++retry) {
            EXPECT_EQ(store.reads, retry);
            // Not read again before its second is up.
            clock->advance(std::chrono::milliseconds(999));
            QCoreApplication::processEvents();
            EXPECT_EQ(store.reads, retry);
            clock->advance(std::chrono::milliseconds(1));
            ASSERT_TRUE(spinUntil([&] { return store.reads == retry + 1; }));
        }
        ASSERT_TRUE(spinUntil([&] { return loading.isCompleted(); }));
        EXPECT_EQ(store.reads, 4);
        EXPECT_EQ(store.writes, 0);
        EXPECT_EQ(loading.result()->isSuccess(), failingReads == 3);
        if (failingReads == 3) {
            EXPECT_EQ(loading.result()->value(), stored);
        }
    }
}

}  // namespace
