// Certificate pinning: the decision table of the challenge handler over chains built at run time, the
// fingerprint fallback and trusted-host exclusion, and the same decisions through a real TLS handshake.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <fstream>

#include "tests/MWHTTP/http_fixture.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/test_pki.h"

using namespace mwhttp;
using testsupport::TestCertificate;
using testsupport::TestPKI;

namespace {

std::vector<Certificate> certs(const std::vector<TestCertificate> &chain) {
    std::vector<Certificate> out;
    for (const auto &c : chain) out.push_back(Certificate::fromX509(c.cert.get()));
    return out;
}

class PinningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        w_ = new World;
        auto &w = *w_;
        w.pinned = TestPKI::generate("Pinned");
        w.foreign = TestPKI::generate("Foreign");
        w.untrusted = TestPKI::generate("Untrusted");
        w.otherHost = testsupport::issueCertificate({"Other", false, {"other.example"}, {}}, &w.pinned.intermediate);
        w.selfMade = testsupport::issueCertificate({"Self made", false, {"localhost"}, {"127.0.0.1"}});
        w.expired = testsupport::issueCertificate({"Expired", false, {"localhost"}, {"127.0.0.1"}, 5, -10},
                                                  &w.pinned.intermediate);
        w.notYetValid = testsupport::issueCertificate({"Not yet valid", false, {"localhost"}, {"127.0.0.1"}, 30, 5},
                                                      &w.pinned.intermediate);
        w.pinned.intermediate.writeDER(w.dir.file("pinned-intermediate.cer"));
        w.pinned.root.writeDER(w.dir.file("pinned-root.der"));
        w.foreign.root.writeDER(w.dir.file("foreign-root.cer"));
        w.untrusted.root.writeDER(w.dir.file("untrusted-root.cer"));
        // The standard store trusts both the pinned and the foreign root, so only pinning tells them apart.
        std::ofstream(w.dir.file("ca.pem")) << w.pinned.root.pem() << w.foreign.root.pem();
        w.store = X509_STORE_new();
        X509_STORE_add_cert(w.store, w.pinned.root.cert.get());
        X509_STORE_add_cert(w.store, w.foreign.root.cert.get());
    }
    static void TearDownTestSuite() {
        X509_STORE_free(w_->store);
        delete w_;
    }

    struct World {
        testsupport::TempDir dir;
        TestPKI pinned, foreign, untrusted;
        TestCertificate otherHost, selfMade, expired, notYetValid;
        X509_STORE *store = nullptr;

        std::vector<TestCertificate> pinnedChain() const { return pinned.serverChain(); }
        std::vector<TestCertificate> foreignChain() const { return foreign.serverChain(); }
        std::vector<TestCertificate> untrustedChain() const { return untrusted.serverChain(); }
        std::vector<TestCertificate> otherHostChain() const { return {otherHost, pinned.intermediate}; }
        // A leaf of the peer's own making, with the genuine pinned intermediate appended.
        std::vector<TestCertificate> forgedChain() const { return {selfMade, pinned.intermediate}; }
        // A chain the store trusts, with a pinned certificate appended that plays no part in it.
        std::vector<TestCertificate> foreignChainWith(const TestCertificate &extra) const {
            return {foreign.leaf, foreign.intermediate, extra};
        }
    };

    static AuthenticationChallenge challenge(const std::vector<TestCertificate> &chain,
                                             const std::string &host = "127.0.0.1") {
        AuthenticationChallenge c;
        c.protectionSpace.host = host;
        c.protectionSpace.port = 443;
        c.protectionSpace.serverTrust = std::make_shared<ServerTrust>(certs(chain), w_->store);
        return c;
    }

    static std::string fallbackFile(const std::string &name, const nlohmann::json &table) {
        std::string path = w_->dir.file(name);
        std::ofstream(path) << table.dump();
        return path;
    }

    static std::string md5(const TestCertificate &c) {
        return MWChallengeHandler::certificateFingerprint(Certificate::fromX509(c.cert.get()), kFingerprintMD5);
    }
    static std::string sha256(const TestCertificate &c) {
        return MWChallengeHandler::certificateFingerprint(Certificate::fromX509(c.cert.get()), kFingerprintSHA256);
    }

    static World *w_;
};

PinningTest::World *PinningTest::w_ = nullptr;

}  // namespace

TEST_F(PinningTest, ModesAcceptThePinnedChainAndRefuseTheRest) {
    auto &w = *w_;
    const std::string intermediate = w.dir.file("pinned-intermediate.cer");
    const std::string root = w.dir.file("pinned-root.der");
    struct Case {
        std::string name;
        unsigned mode;
        std::vector<std::string> pins;
        bool validateDomain;
        std::vector<TestCertificate> chain;
        bool accepted;
    } cases[] = {
        {"none: trusted pinned chain", kSSLPinningModeNone, {}, false, w.pinnedChain(), true},
        {"none: trusted foreign chain", kSSLPinningModeNone, {}, false, w.foreignChain(), true},
        {"none: untrusted chain", kSSLPinningModeNone, {}, false, w.untrustedChain(), false},
        {"none: self-made leaf", kSSLPinningModeNone, {}, false, w.forgedChain(), false},
        {"key: pinned chain", kSSLPinningModePublicKey, {intermediate}, false, w.pinnedChain(), true},
        // The root is never sent; its key is found in the chain that verification built.
        {"key: pinned root", kSSLPinningModePublicKey, {root}, false, w.pinnedChain(), true},
        {"key: foreign chain", kSSLPinningModePublicKey, {intermediate}, false, w.foreignChain(), false},
        {"key: self-made leaf", kSSLPinningModePublicKey, {intermediate}, false, w.forgedChain(), false},
        {"key: trusted foreign chain with the pinned intermediate appended",
         kSSLPinningModePublicKey,
         {intermediate},
         false,
         w.foreignChainWith(w.pinned.intermediate),
         false},
        {"certificate: trusted foreign chain with the pinned intermediate appended",
         kSSLPinningModeCertificate,
         {intermediate},
         false,
         w.foreignChainWith(w.pinned.intermediate),
         false},
        {"key: no pinned files", kSSLPinningModePublicKey, {}, false, w.pinnedChain(), false},
        {"key: other host, no domain check", kSSLPinningModePublicKey, {intermediate}, false, w.otherHostChain(), true},
        {"key: other host, domain check", kSSLPinningModePublicKey, {intermediate}, true, w.otherHostChain(), false},
        {"certificate: pinned chain", kSSLPinningModeCertificate, {intermediate}, false, w.pinnedChain(), true},
        {"certificate: pinned chain, domain check",
         kSSLPinningModeCertificate,
         {intermediate},
         true,
         w.pinnedChain(),
         true},
        {"certificate: foreign chain", kSSLPinningModeCertificate, {intermediate}, false, w.foreignChain(), false},
        {"certificate: self-made leaf", kSSLPinningModeCertificate, {intermediate}, false, w.forgedChain(), false},
    };
    for (const auto &c : cases) {
        auto handler = MWChallengeHandler::challengeHandlerWithSSLPinningMode(c.mode, c.pins);
        handler->setValidateDomain(c.validateDomain);
        EXPECT_EQ(handler->authorizeCredentialsForChallenge(challenge(c.chain)), c.accepted) << c.name;
    }
}

TEST_F(PinningTest, TheFallbackVouchesOnlyForTheAnchorOfAVerifiedChain) {
    auto &w = *w_;
    // Pinned to a root no chain here ends at: only the fallback can accept.
    auto handler = MWChallengeHandler::challengeHandlerWithSSLPinningMode(kSSLPinningModeCertificate,
                                                                          {w.dir.file("untrusted-root.cer")});
    const std::string notJSON = w.dir.file("broken.json");
    std::ofstream(notJSON) << "{not json";
    const std::string array = fallbackFile("array.json", nlohmann::json::array({1}));
    const std::string rootTable = fallbackFile("root.json", {{md5(w.pinned.root), sha256(w.pinned.root)}});
    const std::string intermediateTable =
        fallbackFile("intermediate.json", {{md5(w.pinned.intermediate), sha256(w.pinned.intermediate)}});
    const std::string wrongSHA = fallbackFile("wrong.json", {{md5(w.pinned.root), sha256(w.foreign.root)}});
    struct Case {
        std::string name;
        unsigned fallbackMode;
        std::vector<std::string> files;
        std::vector<TestCertificate> chain;
        bool accepted;
    } cases[] = {
        {"fallback off", 0, {rootTable}, w.pinnedChain(), false},
        {"no files", 1, {}, w.pinnedChain(), false},
        {"anchor fingerprint after unreadable files",
         1,
         {notJSON, array, w.dir.file("missing.json"), rootTable},
         w.pinnedChain(),
         true},
        {"md5 found with another sha256 refuses at once", 1, {wrongSHA, rootTable}, w.pinnedChain(), false},
        {"self-made leaf with the listed intermediate appended", 1, {intermediateTable}, w.forgedChain(), false},
        {"trusted foreign chain with the listed root appended",
         1,
         {rootTable},
         w.foreignChainWith(w.pinned.root),
         false},
        {"self-made leaf alone", 1, {rootTable}, {w.selfMade}, false},
        {"no entry for the anchor", 1, {intermediateTable}, w.pinnedChain(), false},
    };
    for (const auto &c : cases) {
        handler->setFallBackSSLPinningMode(c.fallbackMode, c.files);
        EXPECT_EQ(handler->authorizeCredentialsForChallenge(challenge(c.chain)), c.accepted) << c.name;
    }
}

TEST_F(PinningTest, TrustedHostsMatchBySubstringAndModeOneNeedsATrustedChain) {
    auto &w = *w_;
    // Pinned to a key no chain here has: only exclusion can accept.
    auto handler = MWChallengeHandler::challengeHandlerWithSSLPinningMode(kSSLPinningModePublicKey,
                                                                          {w.dir.file("foreign-root.cer")});
    struct Case {
        std::string name;
        std::vector<std::string> hosts;
        unsigned exclusionMode;
        std::string host;
        std::vector<TestCertificate> chain;
        bool excluded;
        bool accepted;
    } cases[] = {
        {"no list", {}, kSSLPinningExclusionModeSkip, "localhost", w.pinnedChain(), false, false},
        {"substring anywhere", {"calho"}, kSSLPinningExclusionModeSkip, "localhost", w.pinnedChain(), true, true},
        {"no match", {"example"}, kSSLPinningExclusionModeSkip, "localhost", w.pinnedChain(), false, false},
        {"skip: standard evaluation still decides",
         {"local"},
         kSSLPinningExclusionModeSkip,
         "localhost",
         w.untrustedChain(),
         true,
         false},
        {"when trusted: trusted",
         {"local"},
         kSSLPinningExclusionModeSkipWhenTrusted,
         "localhost",
         w.pinnedChain(),
         true,
         true},
        {"when trusted: untrusted runs pinning",
         {"local"},
         kSSLPinningExclusionModeSkipWhenTrusted,
         "localhost",
         w.untrustedChain(),
         false,
         false},
        {"unknown mode", {"local"}, 7, "localhost", w.pinnedChain(), false, false},
    };
    for (const auto &c : cases) {
        handler->excludeTrustedHosts(c.hosts, c.exclusionMode);
        EXPECT_EQ(handler->excludeTrustedHosts(), !c.hosts.empty());
        auto ch = challenge(c.chain, c.host);
        EXPECT_EQ(handler->shouldExcludeTrustedHostFor(ch), c.excluded) << c.name;
        EXPECT_EQ(handler->authorizeCredentialsForChallenge(ch), c.accepted) << c.name;
    }
}

TEST_F(PinningTest, FingerprintsEqualThoseOfTheOpenSSLTool) {
    auto &w = *w_;
    for (const char *digest : {"md5", "sha256"}) {
        std::string command = "openssl x509 -inform DER -noout -fingerprint -" + std::string(digest) + " -in " +
                              w.dir.file("pinned-intermediate.cer");
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256] = {};
        ASSERT_NE(fgets(buffer, sizeof buffer, pipe), nullptr);
        pclose(pipe);
        std::string line(buffer);  // "MD5 Fingerprint=AB:CD:..."
        std::string expected;
        for (char ch : line.substr(line.find('=') + 1)) {
            if (std::isxdigit(static_cast<unsigned char>(ch))) expected += static_cast<char>(std::toupper(ch));
        }
        bool isMD5 = std::string(digest) == "md5";
        std::string ours = isMD5 ? md5(w.pinned.intermediate) : sha256(w.pinned.intermediate);
        EXPECT_EQ(ours, expected) << digest;
        EXPECT_EQ(ours.size(), 2 * MWChallengeHandler::lengthWithType(isMD5 ? kFingerprintMD5 : kFingerprintSHA256));
    }
}

TEST_F(PinningTest, PinnedFilesAndTheirLogLines) {
    auto &w = *w_;
    std::string pem = w.dir.file("pinned.pem");
    w.pinned.intermediate.writePEM(pem);
    EXPECT_EQ(MWChallengeHandler::retrieveCertificatePathsInBundle(w.dir.path()),
              (std::vector<std::string>{w.dir.file("foreign-root.cer"), w.dir.file("pinned-intermediate.cer"),
                                        w.dir.file("untrusted-root.cer"), w.dir.file("pinned-root.der")}));
    EXPECT_FALSE(MWChallengeHandler::create()->pinnedPublicKeys());

    auto manager = MWHTTPSessionManager::create();
    httptest::LogCapture log;
    manager->routeLogsToBlock(log.logger(), 1);
    auto handler = MWChallengeHandler::create();
    manager->setChallengeHandler(handler);
    handler->setPinnedCertificatePaths({w.dir.file("absent.cer"), pem, w.dir.file("pinned-intermediate.cer")});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"MWHTTPError: " + w.dir.file("absent.cer") + " is not a valid file path",
                                        "MWHTTPError: pinned.pem is not a valid certificate type."}));
    // Invalid paths stay listed and contribute nothing.
    EXPECT_EQ(handler->pinnedCertificatePaths().size(), 3u);
    EXPECT_EQ(handler->getPinnedCertificates().size(), 1u);
    ASSERT_TRUE(handler->pinnedPublicKeys());
    EXPECT_EQ(handler->pinnedPublicKeys()->size(), 1u);
    manager->routeLogsToBlock(nullptr, 0);
}

TEST_F(PinningTest, RefusalLogsTheTrustResult) {
    auto &w = *w_;
    auto manager = MWHTTPSessionManager::create();
    httptest::LogCapture log;
    manager->routeLogsToBlock(log.logger(), 2);
    manager->setChallengeHandler(MWChallengeHandler::challengeHandlerWithSSLPinningMode(
        kSSLPinningModeCertificate, {w.dir.file("pinned-intermediate.cer")}));
    EXPECT_FALSE(manager->challengeHandler()->authorizeCredentialsForChallenge(challenge(w.foreignChain())));
    EXPECT_TRUE(log.contains("Running SSL pinning..."));
    EXPECT_TRUE(log.contains("Pinned certificate count: 1"));
    EXPECT_TRUE(log.contains("MWHTTPError: Failed to validate certificate, result: 5"));
    EXPECT_TRUE(log.contains("No SSL pinning fallback"));
    manager->routeLogsToBlock(nullptr, 0);
}

// Through the TLS handshake: the handler's decision and the host-name check the session always makes.
TEST_F(PinningTest, HandshakesAcceptOnlyThePinnedChainForTheRightHost) {
    auto &w = *w_;
    struct Case {
        std::string name;
        std::vector<TestCertificate> chain;
        unsigned mode;
        bool validateDomain;
        bool succeeds;
    } cases[] = {
        {"pinned chain", w.pinnedChain(), kSSLPinningModePublicKey, false, true},
        {"foreign chain the store trusts", w.foreignChain(), kSSLPinningModePublicKey, false, false},
        {"valid chain for another host", w.otherHostChain(), kSSLPinningModePublicKey, false, false},
        {"valid chain for another host, no pinning", w.otherHostChain(), kSSLPinningModeNone, false, false},
        {"self-made leaf with the pinned intermediate", w.forgedChain(), kSSLPinningModePublicKey, false, false},
        {"trusted foreign chain with the pinned intermediate appended", w.foreignChainWith(w.pinned.intermediate),
         kSSLPinningModePublicKey, false, false},
        {"self-made leaf, certificate mode", w.forgedChain(), kSSLPinningModeCertificate, true, false},
        {"pinned chain, certificate mode", w.pinnedChain(), kSSLPinningModeCertificate, true, true},
        {"expired leaf under the pinned intermediate",
         {w.expired, w.pinned.intermediate},
         kSSLPinningModePublicKey,
         false,
         false},
        {"expired leaf, no pinning", {w.expired, w.pinned.intermediate}, kSSLPinningModeNone, false, false},
        {"not yet valid leaf under the pinned intermediate",
         {w.notYetValid, w.pinned.intermediate},
         kSSLPinningModePublicKey,
         false,
         false},
        {"not yet valid leaf, certificate mode",
         {w.notYetValid, w.pinned.intermediate},
         kSSLPinningModeCertificate,
         true,
         false},
    };
    URLSessionConfiguration config;
    config.caFile = w.dir.file("ca.pem");
    for (const auto &c : cases) {
        testsupport::LoopbackHTTPSServer server(c.chain);
        server.server().Get("/ping", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"pong\":1}", "application/json");
        });
        server.start();
        auto manager = MWHTTPSessionManager::create(server.root(), config);
        auto handler =
            MWChallengeHandler::challengeHandlerWithSSLPinningMode(c.mode, {w.dir.file("pinned-intermediate.cer")});
        handler->setValidateDomain(c.validateDomain);
        manager->setChallengeHandler(handler);
        httptest::Completion done;
        manager->GET("/ping", std::nullopt, done.callback());
        httptest::Result r = done.wait();
        manager->invalidateSession();
        if (c.succeeds) {
            EXPECT_FALSE(r.error) << c.name << ": " << r.error->description();
            EXPECT_EQ(httptest::json(r)["pong"], 1) << c.name;
        } else {
            ASSERT_TRUE(r.error) << c.name;
            EXPECT_EQ(r.error->code, 60) << c.name << ": " << r.error->description();  // the chain or host name refused
            EXPECT_FALSE(r.response) << c.name;
        }
    }
}

// The host-name check of every handshake: only the alternative names count, a wildcard only as a whole label.
TEST(HostNames, OnlyAlternativeNamesAndWholeLabelWildcardsNameTheHost) {
    struct Case {
        std::string name;
        testsupport::IssueOptions certificate;
        std::string host;
        bool matches;
    } cases[] = {
        {"DNS name", {"other", false, {"localhost"}}, "localhost", true},
        {"DNS name of another host", {"localhost", false, {"elsewhere.test"}}, "localhost", false},
        {"name only in the common name", {"localhost", false, {}}, "localhost", false},
        {"wildcard label", {"w", false, {"*.example.test"}}, "a.example.test", true},
        {"wildcard for two labels", {"w", false, {"*.example.test"}}, "a.b.example.test", false},
        {"partial wildcard", {"w", false, {"a*.example.test"}}, "ab.example.test", false},
        {"IP address name", {"ip", false, {}, {"127.0.0.1"}}, "127.0.0.1", true},
        {"another IP address", {"ip", false, {}, {"127.0.0.1"}}, "127.0.0.2", false},
        {"IP address only in the common name", {"127.0.0.1", false, {}}, "127.0.0.1", false},
        {"IPv6 address name", {"ip", false, {}, {"::1"}}, "::1", true},
    };
    for (const auto &c : cases) {
        const TestCertificate certificate = testsupport::issueCertificate(c.certificate);
        EXPECT_EQ(certificateNamesHost(certificate.cert.get(), c.host), c.matches) << c.name;
    }
}
