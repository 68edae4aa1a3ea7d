#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QuenlockHelper/Bridge/BridgePorts.h"
#include "QuenlockHelper/Bridge/PairedCertificates.h"
#include "QuenlockHelper/Bridge/QLHTTPServer.h"
#include "tests/QuenlockHelper/eventually.h"
#include "tests/support/fake_tls_client.h"
#include "tests/support/test_pki.h"

namespace quenlockhelper::bridge {
namespace {

using quenlockhelper::testing::eventually;
using testsupport::FakeTlsClient;
using testsupport::TestCertificate;

// A running server on a free port with one paired browser certificate; handlers record what arrives.
class HelperBridgeTlsServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        serverKeys_ = new TestCertificate(testsupport::issueRsaCertificate("Quenlock"));
        paired_ = new TestCertificate(testsupport::issueCertificate({"Paired browser"}));
        stranger_ = new TestCertificate(testsupport::issueCertificate({"Unpaired browser"}));
    }

    void SetUp() override {
        allow(*paired_);
        QLHTTPServer::Configuration config = onAFreePort();
        config.certVerifyFunc = [this](const std::string &leafPem, std::uint16_t) {
            std::lock_guard lock(mutex_);
            checked_.push_back(leafPem);
            return allowed_.count(leafPem) == 1;
        };
        config.messageHandler = [this](QLHTTPServer::ConnectionId id, const hearthcore::SecretString &message) {
            std::lock_guard lock(mutex_);
            messages_.emplace_back(message.data(), message.size());
            lastConnection_ = id;
        };
        config.closedHandler = [this](QLHTTPServer::ConnectionId) {
            std::lock_guard lock(mutex_);
            ++closed_;
        };
        std::string error;
        ASSERT_TRUE(server_.start(std::move(config), error)) << error;
        ASSERT_NE(server_.port(), 0);
    }

    // The server's keys on a free port, handlers run on the thread that raises them.
    static QLHTTPServer::Configuration onAFreePort() {
        QLHTTPServer::Configuration config;
        config.certificatePem = serverKeys_->pem();
        const std::string key = serverKeys_->keyPem();
        config.privateKeyPem.assign(key.begin(), key.end());
        config.port = 0;
        config.deliver = [](std::function<void()> task) { task(); };
        return config;
    }

    void allow(const TestCertificate &cert) {
        std::lock_guard lock(mutex_);
        allowed_.insert(cert.pem());
    }
    void forget(const TestCertificate &cert) {
        std::lock_guard lock(mutex_);
        allowed_.erase(cert.pem());
    }

    std::unique_ptr<FakeTlsClient> connect(const FakeTlsClient::Options &options) {
        std::string error;
        const int fd = server_.openRelayConnection(error);
        EXPECT_GE(fd, 0) << error;
        return std::make_unique<FakeTlsClient>(fd, options);
    }
    FakeTlsClient::Options as(const TestCertificate &cert) {
        FakeTlsClient::Options options;
        options.certificate = &cert;
        return options;
    }

    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> checked() {
        std::lock_guard lock(mutex_);
        return checked_;
    }
    int closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    QLHTTPServer::ConnectionId lastConnection() {
        std::lock_guard lock(mutex_);
        return lastConnection_;
    }

    static inline TestCertificate *serverKeys_ = nullptr;
    static inline TestCertificate *paired_ = nullptr;
    static inline TestCertificate *stranger_ = nullptr;

    QLHTTPServer server_;
    std::mutex mutex_;
    std::set<std::string> allowed_;
    std::vector<std::string> checked_;
    std::vector<std::string> messages_;
    int closed_ = 0;
    QLHTTPServer::ConnectionId lastConnection_ = 0;
};

std::string frame(const std::string &payload) {
    return "content-length:" + std::to_string(payload.size()) + "\n" + payload;
}

TEST_F(HelperBridgeTlsServer, PairedBrowserOnTls12ExchangesFramesBackToBackLargeAndReplies) {
    auto client = connect(as(*paired_));
    ASSERT_TRUE(client->handshake());
    EXPECT_EQ(client->version(), "TLSv1.2");
    EXPECT_EQ(client->cipher(), "ECDHE-RSA-AES256-GCM-SHA384");

    // Two frames in one write arrive as two messages, in order.
    ASSERT_TRUE(client->send(frame("{\"n\":1}") + frame("{\"n\":2}")));
    ASSERT_TRUE(eventually([&] { return messages().size() == 2; }));
    EXPECT_EQ(messages()[0], "{\"n\":1}");
    EXPECT_EQ(messages()[1], "{\"n\":2}");

    // 100,000 bytes span several TLS records (at most 16 KiB each) and arrive as one message.
    std::string large = "\"";
    while (large.size() < 99999) large += static_cast<char>('a' + large.size() % 26);
    large += "\"";
    ASSERT_EQ(large.size(), 100000u);
    ASSERT_TRUE(client->send(frame(large)));
    ASSERT_TRUE(eventually([&] { return messages().size() == 3; }));
    EXPECT_EQ(messages()[2], large);

    // A reply goes back framed, its length counted in bytes.
    const std::string reply = "{\"r\":\"\xc3\xa9\"}";
    ASSERT_TRUE(server_.send(lastConnection(), reply));
    const std::string expected = "/[{+{\"Content-Length\":10}+}]/" + reply;
    EXPECT_EQ(client->receive(expected.size()), expected);
    // The check saw the leaf, nothing else.
    ASSERT_EQ(checked().size(), 1u);
    EXPECT_EQ(checked()[0], paired_->pem());
}

TEST_F(HelperBridgeTlsServer, AcceptsAes256ShaForOlderExtensionsAndPinsTls12) {
    FakeTlsClient::Options older = as(*paired_);
    older.cipherList = "AES256-SHA";
    older.maxVersion = TLS1_2_VERSION;
    auto client = connect(older);
    ASSERT_TRUE(client->handshake());
    EXPECT_EQ(client->cipher(), "AES256-SHA");
    ASSERT_TRUE(client->send(frame("{}")));
    EXPECT_TRUE(eventually([&] { return messages().size() == 1; }));

    // A client that speaks TLS 1.3 only, or offers only ciphers outside the list, is refused.
    FakeTlsClient::Options tls13 = as(*paired_);
    tls13.minVersion = TLS1_3_VERSION;
    EXPECT_FALSE(connect(tls13)->handshake());
    FakeTlsClient::Options weak = as(*paired_);
    weak.cipherList = "AES128-SHA";
    weak.maxVersion = TLS1_2_VERSION;
    EXPECT_FALSE(connect(weak)->handshake());
}

TEST_F(HelperBridgeTlsServer, RefusesAHandshakeWithoutACertificateOrWithAnUnpairedOne) {
    auto anonymous = connect(FakeTlsClient::Options{});
    EXPECT_FALSE(anonymous->handshake());
    auto stranger = connect(as(*stranger_));
    EXPECT_FALSE(stranger->handshake());
    ASSERT_TRUE(eventually([&] { return closed() == 2; }));
    EXPECT_TRUE(messages().empty());
    // Without a certificate there was nothing to check; the stranger's own leaf was checked and refused.
    ASSERT_EQ(checked().size(), 1u);
    EXPECT_EQ(checked()[0], stranger_->pem());
}

TEST_F(HelperBridgeTlsServer, JudgesTheLeafAloneWhateverTheChainHolds) {
    // An unpaired leaf does not pass on the strength of a paired certificate further up its chain.
    FakeTlsClient::Options riding = as(*stranger_);
    riding.chain = {*paired_};
    EXPECT_FALSE(connect(riding)->handshake());
    // A paired leaf passes with an unknown certificate behind it.
    FakeTlsClient::Options carrying = as(*paired_);
    carrying.chain = {*stranger_};
    auto client = connect(carrying);
    ASSERT_TRUE(client->handshake());
    ASSERT_TRUE(client->send(frame("{}")));
    EXPECT_TRUE(eventually([&] { return messages().size() == 1; }));
    for (const auto &pem : checked()) EXPECT_NE(pem, "") << "the check got an empty certificate";
    EXPECT_EQ(checked(), (std::vector<std::string>{stranger_->pem(), paired_->pem()}));
}

TEST_F(HelperBridgeTlsServer, EveryConnectionIsAFullHandshakeSoAForgottenBrowserCannotResume) {
    auto first = connect(as(*paired_));
    ASSERT_TRUE(first->handshake());
    ASSERT_TRUE(first->send(frame("{}")));
    ASSERT_TRUE(eventually([&] { return messages().size() == 1; }));
    SSL_SESSION *session = first->takeSession();
    ASSERT_NE(session, nullptr);

    // Still paired: the offered session is not resumed; the certificate is checked again.
    FakeTlsClient::Options again = as(*paired_);
    again.resume = session;
    auto second = connect(again);
    ASSERT_TRUE(second->handshake());
    EXPECT_FALSE(second->sessionReused());
    EXPECT_EQ(checked().size(), 2u);

    // Unpaired since: the old session gets it nowhere.
    forget(*paired_);
    auto third = connect(again);
    EXPECT_FALSE(third->handshake() && third->send(frame("{}")) &&
                 third->receive(1, std::chrono::seconds(2)).size() > 0);
    EXPECT_FALSE(third->sessionReused());
    EXPECT_TRUE(third->waitClosed());
    EXPECT_EQ(checked().size(), 3u);
    EXPECT_EQ(messages().size(), 1u);
    SSL_SESSION_free(session);
}

TEST_F(HelperBridgeTlsServer, RefusesRenegotiation) {
    auto client = connect(as(*paired_));
    ASSERT_TRUE(client->handshake());
    ASSERT_EQ(SSL_renegotiate(client->ssl()), 1);
    SSL_do_handshake(client->ssl());
    client->flush();
    // The server answers the new handshake with a refusal; no second handshake ever completes.
    EXPECT_TRUE(client->waitClosed());
    EXPECT_EQ(SSL_renegotiate_pending(client->ssl()), 1);
    EXPECT_EQ(checked().size(), 1u);
}

TEST_F(HelperBridgeTlsServer, RefusesAConnectionTheRelayDidNotOpen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    FakeTlsClient intruder(fd, as(*paired_));
    // Closed before any TLS byte is answered, even with a paired certificate.
    EXPECT_FALSE(intruder.handshake());
    EXPECT_TRUE(eventually([&] { return server_.refusedConnections() == 1; }));
    EXPECT_TRUE(checked().empty());
    // The relay's own connection right after is admitted.
    auto relayed = connect(as(*paired_));
    EXPECT_TRUE(relayed->handshake());
    ASSERT_TRUE(relayed->send(frame("{}")));
    EXPECT_TRUE(eventually([&] { return messages().size() == 1; }));
}

TEST_F(HelperBridgeTlsServer, AFailedFrameClosesTheConnectionAndAnOversizedOneIsNeverRead) {
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"over the cap", "content-length:16777217\n"},
        {"bad length line", "Content-Length:2\n{}"},
        {"no line feed within 50 bytes", std::string(60, '9')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = closed();
        auto client = connect(as(*paired_));
        ASSERT_TRUE(client->handshake());
        ASSERT_TRUE(client->send(c.bytes));
        EXPECT_TRUE(client->waitClosed());
        EXPECT_TRUE(eventually([&] { return closed() == before + 1; }));
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(HelperBridgeTlsServer, StopEndsIdleAndHalfwayConnections) {
    auto idle = connect(as(*paired_));
    ASSERT_TRUE(idle->handshake());
    // A peer that never finishes its handshake does not hold the stop up either.
    std::string error;
    const int silent = server_.openRelayConnection(error);
    ASSERT_GE(silent, 0) << error;
    server_.stop();
    EXPECT_FALSE(server_.isRunning());
    EXPECT_TRUE(idle->waitClosed());
    EXPECT_FALSE(server_.send(lastConnection(), "{}"));
    ::close(silent);
}

TEST_F(HelperBridgeTlsServer, WithoutADisplayAnUnpairedBrowserIsRefusedAtOnceAndNobodyIsAsked) {
    // The server's own pairing check over the paired list, with and without a display.
    PairedCertificates pairedList;
    pairedList.replace({paired_->pem()});
    bool display = false;
    std::vector<std::string> asked;
    const auto check =
        pairedList.check([&] { return display; }, [&](const std::string &pem, std::uint16_t) { asked.push_back(pem); });
    EXPECT_TRUE(check(paired_->pem(), 0));
    EXPECT_FALSE(check(stranger_->pem(), 0));
    EXPECT_TRUE(asked.empty());
    display = true;
    EXPECT_FALSE(check(stranger_->pem(), 0));
    EXPECT_EQ(asked, std::vector<std::string>{stranger_->pem()});
    EXPECT_TRUE(check(paired_->pem(), 0));
    EXPECT_EQ(asked.size(), 1u);

    // In a handshake: the refusal comes with the handshake, not after a question nobody sees.
    server_.stop();
    QLHTTPServer::Configuration config = onAFreePort();
    display = false;
    asked.clear();
    config.certVerifyFunc =
        pairedList.check([&] { return display; }, [&](const std::string &pem, std::uint16_t) { asked.push_back(pem); });
    std::string error;
    ASSERT_TRUE(server_.start(std::move(config), error)) << error;
    EXPECT_FALSE(connect(as(*stranger_))->handshake());
    EXPECT_TRUE(connect(as(*paired_))->handshake());
    EXPECT_TRUE(asked.empty());
}

TEST_F(HelperBridgeTlsServer, APeerThatNeverFinishesItsHandshakeIsDroppedInTime) {
    server_.stop();
    QLHTTPServer::Configuration config = onAFreePort();
    config.handshakeTimeoutMs = 200;
    config.closedHandler = [this](QLHTTPServer::ConnectionId) {
        std::lock_guard lock(mutex_);
        ++closed_;
    };
    std::string error;
    ASSERT_TRUE(server_.start(std::move(config), error)) << error;
    const int silent = server_.openRelayConnection(error);
    ASSERT_GE(silent, 0) << error;
    EXPECT_TRUE(eventually([&] { return closed() == 1; }));
    char byte = 0;
    // The server's end is closed: the silent peer reads the end of the stream.
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
}

TEST(HelperBridgePorts, ParsesTheEnvironmentFormAndRecordsThePortsPrivately) {
    std::string error;
    const auto defaults = BridgePorts::parse("", error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->webSocket, 8734);
    EXPECT_EQ(defaults->tls, 8735);
    const auto chosen = BridgePorts::parse("0,40123", error);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->webSocket, 0);
    EXPECT_EQ(chosen->tls, 40123);
    for (const char *bad : {"8734", "a,b", "1,70000", "1,2,3", ",5", "5,", "-1,5"}) {
        EXPECT_FALSE(BridgePorts::parse(bad, error)) << bad;
    }
    testsupport::TempDir dir;
    const auto path = std::filesystem::path(dir.path()) / "quenlock" / "bridge.json";
    ASSERT_TRUE(chosen->write(path));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{\"webSocket\":0,\"tls\":40123}\n");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace quenlockhelper::bridge
