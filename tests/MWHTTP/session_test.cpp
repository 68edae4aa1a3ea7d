// The session manager against a loopback HTTPS server: verbs and bodies, the three kinds of response body,
// failures, invalidation, challenge routing and delivery of completions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "tests/MWHTTP/http_fixture.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/raw_tls_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_pki.h"

using namespace mwhttp;
using httptest::Completion;
using httptest::LogCapture;
using httptest::Result;
using testsupport::LoopbackHTTPSServer;
using testsupport::TestPKI;

namespace {

struct Seen {
    std::string method, target, body;
    httplib::Headers headers;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<LoopbackHTTPSServer>(pki_->serverChain());
        auto &s = server_->server();
        s.Get("/json", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content(R"({"ok":true,"n":3})", "application/json");
        });
        s.Post("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content(nlohmann::json{{"length", req.body.size()}}.dump(), "application/json");
        });
        s.Get("/empty", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
        s.Get("/text", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("plain words", "text/plain; charset=utf-8");
        });
        s.Get("/binary", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("\x01\x02 not json", "application/octet-stream");
        });
        s.Get("/partial", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0) return false;  // drop the connection after the first piece
                sink.write("{\"partial\":", 11);
                return true;
            });
        });
        s.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
            std::unique_lock<std::mutex> lock(mutex_);
            holding_ = true;
            held_.notify_all();
            held_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
            res.set_content("{}", "application/json");
        });
        server_->start();
    }

    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            released_ = true;
        }
        held_.notify_all();
        for (auto &m : managers_) m->invalidateSession();
        server_->stop();
    }

    void record(const httplib::Request &req) {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_ = Seen{req.method, req.target, req.body, req.headers};
    }
    Seen seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }

    static URLSessionConfiguration config() { return httptest::TrustedPKI::shared().config(); }

    std::shared_ptr<MWHTTPSessionManager> manager(unsigned level = 2) {
        auto m = MWHTTPSessionManager::create(server_->root(), config());
        m->routeLogsToBlock(log_->logger(), level);
        managers_.push_back(m);
        return m;
    }

    const TestPKI *pki_ = &httptest::TrustedPKI::shared().pki;
    std::unique_ptr<LoopbackHTTPSServer> server_;
    std::shared_ptr<LogCapture> log_ = std::make_shared<LogCapture>();
    std::vector<std::shared_ptr<MWHTTPSessionManager>> managers_;
    std::mutex mutex_;
    std::condition_variable held_;
    bool holding_ = false;
    bool released_ = false;
    Seen seen_;
};

}  // namespace

TEST_F(SessionTest, GETWithQueryAndSessionHeadersReadsJSON) {
    auto m = manager(1);
    m->setValueForSessionHeaderField("1.4.0", "quenlock-client-version");
    m->setValueForSessionHeaderField("gone", "x-removed");
    m->setValueForSessionHeaderField(std::nullopt, "x-removed");
    Completion done;
    ASSERT_TRUE(m->GET("/json", Parameters{{"q", "a b"}, {"n", 2}}, done.callback()));
    Result r = done.wait();
    ASSERT_FALSE(r.error) << r.error->description();
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_EQ(r.response->mimeType(), "application/json");
    EXPECT_EQ(httptest::json(r), nlohmann::json::parse(R"({"ok":true,"n":3})"));
    Seen s = seen();
    EXPECT_EQ(s.target, "/json?q=a%20b&n=2");
    EXPECT_EQ(s.headers.find("quenlock-client-version")->second, "1.4.0");
    EXPECT_EQ(s.headers.count("x-removed"), 0u);
    EXPECT_EQ(s.headers.count("Cookie"), 0u);
    // Level 1: request, the handler's info line and response; no verbose lines, and no query in the URLs.
    auto lines = log_->lines();
    EXPECT_EQ(lines, (std::vector<std::string>{" Request: GET " + server_->url("/json"),
                                               "Skipping ssl pinning, mode is set to none",
                                               " Response: " + server_->url("/json") + " Status: 200"}));
}

TEST_F(SessionTest, POSTBodiesOfEachSerializer) {
    struct Case {
        std::string name;
        bool jsonParameters;
        bool body;
        Parameters parameters;
        std::string contentType;
        std::string expectedBody;  // empty: compare as JSON
    } cases[] = {
        {"form", false, false, Parameters{{"email", "a+b@c.test"}, {"n", 5}}, "application/x-www-form-urlencoded",
         "email=a%2Bb%40c.test&n=5"},
        {"json body", false, true, Parameters{{"email", "a@c.test"}, {"list", {1, 2}}}, "application/json", ""},
        {"json parameters", true, false, Parameters{{"k", "v"}}, "application/json", ""},
    };
    for (const auto &c : cases) {
        auto m = manager(1);
        if (c.jsonParameters) m->setParameterSerializer(MWJSONRequestSerializer::serializer());
        m->setValueForSessionHeaderField("text/csv", "Content-Type");
        Completion done;
        if (c.body) {
            m->POSTBody("/echo", c.parameters, done.callback());
        } else {
            m->POST("/echo", c.parameters, done.callback());
        }
        Result r = done.wait();
        ASSERT_FALSE(r.error) << c.name << ": " << r.error->description();
        EXPECT_EQ(r.response->statusCode, 200) << c.name;
        Seen s = seen();
        EXPECT_EQ(s.method, "POST");
        EXPECT_EQ(s.headers.find("Content-Type")->second, c.contentType) << c.name;
        EXPECT_EQ(s.headers.count("Content-Type"), 1u) << c.name;
        if (c.expectedBody.empty()) {
            EXPECT_EQ(nlohmann::json::parse(s.body), nlohmann::json(c.parameters)) << c.name;
            EXPECT_EQ(s.headers.find("Accept")->second, "application/json");
        } else {
            EXPECT_EQ(s.body, c.expectedBody) << c.name;
        }
        EXPECT_EQ(httptest::json(r)["length"], s.body.size());
    }
}

TEST_F(SessionTest, MultipartBytesOnTheWire) {
    testsupport::RawTLSCapture capture(pki_->serverChain());
    auto m = MWHTTPSessionManager::create(capture.root(), config());
    managers_.push_back(m);
    Parameters p = Parameters::object();
    p["name"] = "report";
    p["image"] = dataParameter({0x89, 'P', 'N', 'G', 0x00, '\r', '\n'});
    Completion done;
    m->POST("/upload", p, done.callback());
    Result r = done.wait();
    ASSERT_FALSE(r.error) << r.error->description();
    std::string raw = capture.request();
    auto split = raw.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    std::string head = raw.substr(0, split), body = raw.substr(split + 4);
    EXPECT_EQ(head.rfind("POST /upload HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary=MWHTTPMultipartFormBoundary"),
              std::string::npos);
    EXPECT_EQ(head.find("Expect:"), std::string::npos);
    std::string expected = std::string(
                               "--MWHTTPMultipartFormBoundary\r\n"
                               "Content-Disposition: form-data; name=\"name\"\r\n\r\nreport"
                               "\r\n--MWHTTPMultipartFormBoundary\r\n"
                               "Content-Disposition: attachment; name=\"image\"; filename=\"MWHTTPUserFile.png\"\r\n"
                               "Content-Type: image/png\r\n\r\n") +
                           std::string("\x89PNG\x00\r\n", 7) + "\r\n--MWHTTPMultipartFormBoundary--\r\n";
    EXPECT_EQ(body, expected);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(expected.size())), std::string::npos);
}

// A body without length or chunks ends with the connection: only TLS's own close tells that it is whole, a bare
// TCP close may be anyone's.
TEST_F(SessionTest, ABodyToTheConnectionsEndIsWholeOnlyAfterTheTLSClose) {
    for (bool closeNotify : {true, false}) {
        SCOPED_TRACE(closeNotify ? "closed properly" : "TCP closed alone");
        testsupport::RawTLSCapture server(pki_->serverChain(), "HTTP/1.1 200 OK\r\n\r\nabc", closeNotify);
        auto m = MWHTTPSessionManager::create(server.root(), config());
        managers_.push_back(m);
        Completion done;
        m->GET("/cut", std::nullopt, done.callback());
        Result r = done.wait();
        if (closeNotify) {
            EXPECT_FALSE(r.error) << r.error->description();
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, kTransportErrorPartialBody) << r.error->description();
        }
        server.request();
    }
}

TEST_F(SessionTest, ResponseBodiesEmptyTextAndUnreadable) {
    struct Case {
        std::string path;
        long status;
        std::optional<std::string> text;  // none: no response object
        std::string logLine;
    } cases[] = {
        {"/empty", 204, std::nullopt, "No response"},
        {"/text", 200, std::string("plain words"), "Running HTTP Serialization"},
        {"/binary", 200, std::nullopt, "No available serializer for MIME type: application/octet-stream"},
    };
    for (const auto &c : cases) {
        auto m = manager(2);
        Completion done;
        m->GET(c.path, std::nullopt, done.callback());
        Result r = done.wait();
        EXPECT_FALSE(r.error) << c.path;
        ASSERT_TRUE(r.response) << c.path;
        EXPECT_EQ(r.response->statusCode, c.status);
        if (c.text) {
            ASSERT_TRUE(r.object) << c.path;
            EXPECT_EQ(std::get<std::string>(*r.object), *c.text);
        } else {
            EXPECT_FALSE(r.object) << c.path;
        }
        EXPECT_TRUE(log_->contains(c.logLine)) << c.path;
    }
}

TEST_F(SessionTest, AnErrorAfterAPartialBodyIgnoresTheBody) {
    auto m = manager(1);
    Completion done;
    m->GET("/partial", std::nullopt, done.callback());
    Result r = done.wait();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, kTransportErrorDomain);
    EXPECT_EQ(r.error->code, 18);  // the body cut short
    EXPECT_FALSE(r.object);
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_TRUE(log_->contains("MWHTTPError: " + r.error->description()));
}

TEST_F(SessionTest, TheSessionHoldsItsManagerUntilInvalidatedFromTheCompletion) {
    std::weak_ptr<MWHTTPSessionManager> weak;
    Completion done;
    {
        auto m = MWHTTPSessionManager::create(server_->root(), config());
        weak = m;
        auto raw = m.get();
        m->GET("/json", std::nullopt, done.callback([raw] { raw->invalidateSession(); }));
    }
    Result r = done.wait();
    EXPECT_FALSE(r.error);
    for (int i = 0; i < 2000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

TEST_F(SessionTest, InvalidationCancelsARunningTaskAndRefusesNewOnes) {
    auto m = manager(1);
    Completion held;
    m->GET("/hold", std::nullopt, held.callback());
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(held_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; }));
    }
    m->invalidateSession();
    Result r = held.wait();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorCancelled);
    EXPECT_FALSE(r.object);

    Completion later;
    m->GET("/json", std::nullopt, later.callback());
    Result after = later.wait();
    ASSERT_TRUE(after.error);
    EXPECT_EQ(after.error->code, kTransportErrorCancelled);
}

TEST_F(SessionTest, CompletionsRunOnTheDeliveryExecutor) {
    // A queue of our own, drained by one thread, stands in for the main queue.
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool done = false;
        std::thread::id threadId;
        std::thread thread{[this] {
            threadId = std::this_thread::get_id();
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                ready.wait(lock, [this] { return done || !jobs.empty(); });
                if (jobs.empty()) return;
                auto job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
            }
        }};
        Executor executor() {
            return [this](std::function<void()> job) {
                std::lock_guard<std::mutex> guard(mutex);
                jobs.push_back(std::move(job));
                ready.notify_one();
            };
        }
        ~Queue() {
            {
                std::lock_guard<std::mutex> guard(mutex);
                done = true;
            }
            ready.notify_one();
            thread.join();
        }
    } queue;

    for (bool processWide : {false, true}) {
        auto m = manager(1);
        if (processWide) {
            setDefaultDeliveryExecutor(queue.executor());
        } else {
            m->setDeliveryExecutor(queue.executor());
        }
        std::thread::id ranOn;
        Completion done;
        m->GET("/json", std::nullopt, done.callback([&] { ranOn = std::this_thread::get_id(); }));
        done.wait();
        EXPECT_EQ(ranOn, queue.threadId) << (processWide ? "process-wide" : "per manager");
        m->invalidateSession();
    }
    setDefaultDeliveryExecutor(nullptr);
    for (auto &m : managers_) m->invalidateSession();
    managers_.clear();
}

namespace {

class RecordingVerifyer : public ApiSPKIHashVerifyer {
public:
    enum class Mode { decline, acceptNow, takeAndDrop };
    explicit RecordingVerifyer(Mode mode) : mode_(mode) {}
    bool credentialsChallenge(const AuthenticationChallenge &challenge,
                              const ChallengeCompletionHandler &completionHandler) override {
        calls++;
        host = challenge.protectionSpace.host;
        switch (mode_) {
            case Mode::decline:
                return false;
            case Mode::acceptNow:
                completionHandler(ChallengeDisposition::useCredential,
                                  Credential::forTrust(challenge.protectionSpace.serverTrust));
                return true;
            case Mode::takeAndDrop:
                return true;
        }
        return false;
    }
    std::atomic<int> calls{0};
    std::string host;

private:
    Mode mode_;
};

}  // namespace

TEST_F(SessionTest, TheVerifyerSeesTheChallengeFirst) {
    struct Case {
        RecordingVerifyer::Mode mode;
        unsigned pinningMode;
        bool succeeds;
        bool handlerConsulted;
    } cases[] = {
        // Declined: the default handler (no pinning, the CA is trusted) accepts.
        {RecordingVerifyer::Mode::decline, kSSLPinningModeNone, true, true},
        // Taken over and accepted: a handler that would refuse everything is never asked.
        {RecordingVerifyer::Mode::acceptNow, kSSLPinningModePublicKey, true, false},
        // Taken over and dropped unanswered: the challenge is cancelled.
        {RecordingVerifyer::Mode::takeAndDrop, kSSLPinningModeNone, false, false},
    };
    for (const auto &c : cases) {
        log_ = std::make_shared<LogCapture>();
        auto m = manager(2);
        auto verifyer = std::make_shared<RecordingVerifyer>(c.mode);
        m->setApiSPKIHashVerifyer(verifyer);
        m->setChallengeHandler(MWChallengeHandler::challengeHandlerWithSSLPinningMode(c.pinningMode));
        Completion done;
        m->GET("/json", std::nullopt, done.callback());
        Result r = done.wait();
        EXPECT_EQ(!r.error, c.succeeds) << (r.error ? r.error->description() : "");
        EXPECT_EQ(verifyer->calls, 1);
        EXPECT_EQ(verifyer->host, "127.0.0.1");
        bool consulted = log_->contains("Challenge handler succeeded") ||
                         log_->contains("MWHTTPError: Challenge handler failed, cancelling challenge");
        EXPECT_EQ(consulted, c.handlerConsulted);
        m->invalidateSession();
    }
}

TEST_F(SessionTest, ANewManagerAcceptsWhatTheStandardEvaluationAcceptsAndNothingElse) {
    // Trusted CA: accepted.
    auto m = manager(1);
    Completion ok;
    m->GET("/json", std::nullopt, ok.callback());
    EXPECT_FALSE(ok.wait().error);
    // No CA configured: the system store does not know the test root.
    auto bare = MWHTTPSessionManager::create(server_->root());
    managers_.push_back(bare);
    Completion refused;
    bare->GET("/json", std::nullopt, refused.callback());
    Result r = refused.wait();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 60);  // the chain refused
    EXPECT_FALSE(r.response);
}

TEST(SessionManagerUnit, RequestURLJoinsWithExactlyOneSlash) {
    struct Case {
        std::optional<std::string> base;
        std::string path, url;
    } cases[] = {
        {"https://api.example.test", "/encrypted", "https://api.example.test/encrypted"},
        {"https://api.example.test/", "/encrypted", "https://api.example.test/encrypted"},
        {"https://api.example.test/", "user/create", "https://api.example.test/user/create"},
        {"https://api.example.test/v1", "user", "https://api.example.test/v1/user"},
        {std::nullopt, "https://other.test/x?y=1", "https://other.test/x?y=1"},
    };
    for (const auto &c : cases) {
        auto m = MWHTTPSessionManager::create(c.base);
        EXPECT_EQ(m->requestURLWithPath(c.path), c.url);
    }
}

TEST(SessionManagerUnit, DefaultsAndBasicAuthorization) {
    auto m = MWHTTPSessionManager::sessionManager();
    EXPECT_TRUE(std::dynamic_pointer_cast<MWHTTPRequestSerializer>(m->parameterSerializer()));
    EXPECT_FALSE(std::dynamic_pointer_cast<MWJSONRequestSerializer>(m->parameterSerializer()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MWJSONRequestSerializer>(m->bodySerializer()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MWJSONResponseSerializer>(m->responseSerializer()));
    ASSERT_TRUE(m->challengeHandler());
    EXPECT_EQ(m->challengeHandler()->SSLPinningMode(), kSSLPinningModeNone);
    EXPECT_EQ(m->challengeHandler()->sessionManager(), m);
    m->authorizeRequestsWithUsername("user", "pass");
    EXPECT_EQ(m->SessionHeaderFields().at("Authorization"), "Basic dXNlcjpwYXNz");
    // GET parameters through a JSON parameter serializer are a programming error; none is fine.
    m->setParameterSerializer(MWJSONRequestSerializer::serializer());
    EXPECT_THROW(m->GET("/x", Parameters{{"a", 1}}, nullptr), std::invalid_argument);
    EXPECT_EQ(MWHTTPVersionNumber, 1.0);
}

TEST(SessionManagerUnit, ChallengesOtherThanServerTrustGetDefaultHandling) {
    auto m = MWHTTPSessionManager::create();
    LogCapture log;
    m->routeLogsToBlock(log.logger(), 2);
    AuthenticationChallenge challenge;
    challenge.protectionSpace.host = "h.test";
    challenge.protectionSpace.authenticationMethod = kAuthenticationMethodHTTPBasic;
    std::vector<ChallengeDisposition> answers;
    m->didReceiveChallenge(challenge, [&](ChallengeDisposition d, std::optional<Credential>) { answers.push_back(d); });
    EXPECT_EQ(answers, std::vector<ChallengeDisposition>{ChallengeDisposition::performDefaultHandling});
    EXPECT_TRUE(log.contains("Auth method not server trust, performing default handling"));

    // Without a challenge handler a server-trust challenge is cancelled.
    answers.clear();
    m->setChallengeHandler(nullptr);
    challenge.protectionSpace.authenticationMethod = kAuthenticationMethodServerTrust;
    m->didReceiveChallenge(challenge, [&](ChallengeDisposition d, std::optional<Credential>) { answers.push_back(d); });
    EXPECT_EQ(answers, std::vector<ChallengeDisposition>{ChallengeDisposition::cancelAuthenticationChallenge});
    m->routeLogsToBlock(nullptr, 0);
}

TEST_F(SessionTest, ConnectionsAreKeptAndReused) {
    auto m = manager(1);
    auto get = [&] {
        Completion done;
        m->GET("/json", std::nullopt, done.callback());
        return done.wait();
    };
    const int before = server_->handshakes();
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(get().error);
    EXPECT_EQ(server_->handshakes() - before, 1) << "one connection for requests one after another";

    // Four at a time, as the sync sends them, three rounds: never more connections than requests at once.
    for (int r = 0; r < 3; ++r) {
        std::vector<Completion> done(4);
        for (auto &d : done) m->GET("/json", std::nullopt, d.callback());
        for (auto &d : done) ASSERT_FALSE(d.wait().error);
    }
    EXPECT_LE(server_->handshakes() - before, 4);
}

TEST_F(SessionTest, AConnectionTheServerClosedIsNotReusedForNothing) {
    // The server closes every connection right after its response: each request still succeeds, on a fresh one.
    LoopbackHTTPSServer closing(pki_->serverChain());
    closing.server().Get("/json", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Connection", "close");
        res.set_content("{}", "application/json");
    });
    closing.start();
    auto m = MWHTTPSessionManager::create(closing.root(), config());
    managers_.push_back(m);
    for (int i = 0; i < 3; ++i) {
        Completion done;
        m->GET("/json", std::nullopt, done.callback());
        Result r = done.wait();
        ASSERT_FALSE(r.error) << r.error->description();
    }
    EXPECT_EQ(closing.handshakes(), 3);
}

namespace {

// A tunnelling proxy on 127.0.0.1: answers CONNECT to 127.0.0.1 and carries the bytes both ways.
class TunnelProxy {
public:
    TunnelProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TunnelProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requests_.push_back(head);
            }
            const auto colon = head.find(':', head.find(' '));
            const int port = std::atoi(head.c_str() + colon + 1);
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
                ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
                pump(client, upstream);
            }
            ::close(upstream);
            ::close(client);
        }
    }
    void pump(int a, int b) {
        char buffer[16384];
        while (!stopping_) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0) return;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                ::send(fds[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace

TEST_F(SessionTest, HTTPSGoesThroughTheEnvironmentsProxyUnlessExcepted) {
    TunnelProxy proxy;
    struct Case {
        const char *name;
        std::string userInformation, noProxy;
        bool tunnelled;
        std::string authorization;  // the tunnel request's Proxy-Authorization line, if any
    } cases[] = {
        {"through the proxy", "", "", true, ""},
        {"with the proxy's credential", "user:p%20w@", "", true, "Proxy-Authorization: Basic dXNlcjpwIHc=\r\n"},
        {"another host excepted", "", "example.test,.other.test", true, ""},
        {"this host excepted", "", "example.test, 127.0.0.1", false, ""},
        {"every host excepted", "", "*", false, ""},
    };
    hearthcore::testing::ScopedEnvironment environment;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        environment.set("https_proxy", "http://" + c.userInformation + "127.0.0.1:" + std::to_string(proxy.port()));
        environment.set("no_proxy", c.noProxy);
        const size_t before = proxy.requests().size();
        auto m = manager(1);
        Completion done;
        m->GET("/json", std::nullopt, done.callback());
        Result r = done.wait();
        ASSERT_FALSE(r.error) << r.error->description();
        EXPECT_EQ(httptest::json(r)["ok"], true);
        const auto seen = proxy.requests();
        ASSERT_EQ(seen.size() - before, c.tunnelled ? 1u : 0u);
        if (c.tunnelled) {
            const std::string authority = "127.0.0.1:" + std::to_string(server_->port());
            EXPECT_EQ(seen.back(),
                      "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + c.authorization + "\r\n");
        }
        m->invalidateSession();
    }
}
