// The session against servers that misbehave on purpose: deep JSON, endless or huge bodies, trickling bodies,
// redirects elsewhere, headers that would split, challenges nobody answers, and tasks that outlive their manager.
// Slow servers are bounded by small configured limits; the tests wait only for completions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <thread>

#include "MWHTTP/Fetch.h"
#include "tests/MWHTTP/http_fixture.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/raw_tls_capture.h"
#include "tests/support/test_pki.h"

using namespace mwhttp;
using httptest::Completion;
using httptest::LogCapture;
using httptest::Result;
using httptest::SilentVerifyer;
using testsupport::LoopbackHTTPSServer;
using testsupport::TestPKI;

namespace {

struct Hit {
    std::string method, body;
    httplib::Headers headers;
};

class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<LoopbackHTTPSServer>(pki_->serverChain());
        other_ = std::make_unique<LoopbackHTTPSServer>(pki_->serverChain());
        auto &s = server_->server();
        s.Get(R"(/nested/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            const size_t depth = std::stoul(req.matches[1]);
            res.set_content(std::string(depth, '[') + std::string(depth, ']'), "application/json");
        });
        s.Get("/unclosed", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(600 * 1024, '['), "application/json");
        });
        s.Get("/sized", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("\"" + std::string(200 * 1024, 'x') + "\"", "application/json");
        });
        s.Get("/many-headers", [](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 40; ++i) res.set_header("X-Pad-" + std::to_string(i), std::string(8 * 1024, 'h'));
            res.set_content("{}", "application/json");
        });
        s.Get("/endless", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                static const std::string piece(16 * 1024, ' ');
                return !stopping_ && sink.write(piece.data(), piece.size());
            });
        });
        s.Get("/trickle", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                // A few bytes at a time, well below the configured rate however loaded the machine is.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !stopping_ && sink.write("    ", 4);
            });
        });
        s.Get("/long-header-line", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Long", std::string(10 << 20, 'h'));
            res.set_content("{}", "application/json");
        });
        s.Get("/forged-lines", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("reply\r\nMWHTTPError: forged\x1b[2J\x7f", "text/plain");
        });
        for (int status : {301, 302, 303, 307, 308}) {
            const std::string code = std::to_string(status);
            s.Post("/same/" + code, [status](const httplib::Request &, httplib::Response &res) {
                res.status = status;
                res.set_header("Location", "/sink");
            });
            s.Post("/elsewhere/" + code, [this, status](const httplib::Request &, httplib::Response &res) {
                res.status = status;
                res.set_header("Location", other_->url("/sink"));
            });
        }
        s.Get(R"(/chain/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            const int left = std::stoi(req.matches[1]);
            res.status = 302;
            res.set_header("Location", left > 1 ? "/chain/" + std::to_string(left - 1) : std::string("/sink"));
        });
        s.Get("/to-other", [this](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", other_->url("/sink"));
        });
        s.Get("/loop", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/loop");
        });
        auto sink = [](std::vector<Hit> &hits, std::mutex &mutex) {
            return [&hits, &mutex](const httplib::Request &req, httplib::Response &res) {
                std::lock_guard<std::mutex> guard(mutex);
                hits.push_back(Hit{req.method, req.body, req.headers});
                res.set_content("{\"sink\":true}", "application/json");
            };
        };
        s.Get("/sink", sink(hits_, mutex_));
        s.Post("/sink", sink(hits_, mutex_));
        s.Get("/json", sink(hits_, mutex_));
        other_->server().Get("/sink", sink(otherHits_, mutex_));
        other_->server().Post("/sink", sink(otherHits_, mutex_));
        server_->start();
        other_->start();
    }

    void TearDown() override {
        stopping_ = true;
        for (auto &m : managers_) m->invalidateSession();
        server_->stop();
        other_->stop();
    }

    static URLSessionConfiguration config() { return httptest::TrustedPKI::shared().config(); }

    std::shared_ptr<MWHTTPSessionManager> manager(const URLSessionConfiguration &c, unsigned level = 1) {
        auto m = MWHTTPSessionManager::create(server_->root(), c);
        m->routeLogsToBlock(log_.logger(), level);
        managers_.push_back(m);
        return m;
    }
    std::shared_ptr<MWHTTPSessionManager> manager() { return manager(config()); }

    Result get(const std::shared_ptr<MWHTTPSessionManager> &m, const std::string &path) {
        Completion done;
        m->GET(path, std::nullopt, done.callback());
        return done.wait();
    }

    std::vector<Hit> hits(bool other = false) {
        std::lock_guard<std::mutex> guard(mutex_);
        return other ? otherHits_ : hits_;
    }

    const TestPKI *pki_ = &httptest::TrustedPKI::shared().pki;
    std::unique_ptr<LoopbackHTTPSServer> server_, other_;
    std::atomic<bool> stopping_{false};
    LogCapture log_;
    std::vector<std::shared_ptr<MWHTTPSessionManager>> managers_;
    std::mutex mutex_;
    std::vector<Hit> hits_, otherHits_;
};

}  // namespace

TEST_F(HostileServerTest, DeepNestingIsRefusedBeforeItIsParsed) {
    struct Case {
        std::string path;
        bool parsed;
    } cases[] = {
        {"/nested/" + std::to_string(kJSONMaximumNestingDepth), true},
        {"/nested/" + std::to_string(kJSONMaximumNestingDepth + 1), false},
        {"/nested/300000", false},
        {"/unclosed", false},
    };
    auto m = manager(config(), 2);  // level 2 prints every reply it gets
    for (const auto &c : cases) {
        Result r = get(m, c.path);
        EXPECT_FALSE(r.error) << c.path;
        ASSERT_TRUE(r.response) << c.path;
        EXPECT_EQ(r.response->statusCode, 200);
        EXPECT_EQ(r.object.has_value(), c.parsed) << c.path;
        if (!c.parsed) {
            EXPECT_TRUE(log_.contains(
                "JSON Serialization failed: Error Domain=json Code=" + std::to_string(kJSONErrorNestingTooDeep) +
                " \"JSON nested deeper than " + std::to_string(kJSONMaximumNestingDepth) + " levels\""))
                << c.path;
        }
    }
}

TEST(JSONReader, NestingCountsOnlyBracketsOutsideTexts) {
    struct Case {
        std::string text;
        bool exceeds;
    } cases[] = {
        {"[[[]]]", false},
        {"[[[[]]]]", true},
        {R"(["[[[[[[", {"k": "{{{{"}])", false},
        {R"(["\"[[[[["])", false},
        {R"({"a":{"b":{"c":{"d":1}}}})", true},
    };
    for (const auto &c : cases) {
        auto bytes = dataFromString(c.text);
        EXPECT_EQ(jsonNestingExceeds(bytes.data(), bytes.size(), 3), c.exceeds) << c.text;
    }
}

TEST_F(HostileServerTest, ResponsesLargerThanTheLimitFailTheTask) {
    URLSessionConfiguration c = config();
    c.maximumResponseSize = 64 * 1024;
    struct Case {
        std::string path;
        std::optional<std::uint64_t> taskLimit;
        bool fails;
    } cases[] = {
        {"/sized", std::nullopt, true},    // announced by its length
        {"/endless", std::nullopt, true},  // chunked, without end
        {"/sized", 1024 * 1024, false},    // the task allows more
        {"/endless", 1024 * 1024, true},   // but not without end
        {"/json", std::nullopt, false},
    };
    auto m = manager(c);
    for (const auto &k : cases) {
        std::optional<Error> unused;
        auto request = m->parameterSerializer()->requestWithURL(m->requestURLWithPath(k.path), "GET", std::nullopt,
                                                                std::nullopt, unused);
        ASSERT_TRUE(request);
        request->maximumResponseSize = k.taskLimit;
        Completion done;
        m->performRequest(*request, done.callback());
        Result r = done.wait();
        ASSERT_EQ(r.error.has_value(), k.fails) << k.path;
        if (k.fails) {
            EXPECT_EQ(r.error->domain, kTransportErrorDomain);
            EXPECT_EQ(r.error->code, kTransportErrorTooLarge) << r.error->description();
            EXPECT_EQ(r.error->localizedDescription,
                      "the response body is larger than " + std::to_string(k.taskLimit.value_or(64 * 1024)) + " bytes");
            EXPECT_FALSE(r.object);
        } else {
            EXPECT_TRUE(r.object) << k.path;
        }
    }
}

TEST_F(HostileServerTest, AHeaderBlockLargerThanTheLimitFailsTheTask) {
    Result r = get(manager(), "/many-headers");  // 320 KiB of headers, each one small
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorTooLarge);
    EXPECT_EQ(r.error->localizedDescription, "the response header block is larger than 262144 bytes");
}

TEST_F(HostileServerTest, AHeaderLineLongerThanTheLineLimitFailsAsTooLarge) {
    Result r = get(manager(), "/long-header-line");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorTooLarge) << r.error->description();
    EXPECT_EQ(r.error->localizedDescription, "a response header line is longer than 102400 bytes");
}

// The longest lines a server may send, a header line and a chunk's size line (with its extensions), each counted
// without its line end: a line of exactly that length is read; one byte more fails the task, a header line as too
// large, a chunk line as a bad reply. A chunk size of more hex digits than any length has fails the task too.
TEST_F(HostileServerTest, LinesUpToTheirLimitAreReadAndOneByteLongerFailsTheTask) {
    constexpr std::size_t kHeaderLine = kMaximumHeaderLine, kChunkLine = kMaximumChunkLine;
    const std::string fieldName = "X-Long: ";
    auto headerReply = [&](std::size_t lineLength) {
        return "HTTP/1.1 200 OK\r\n" + fieldName + std::string(lineLength - fieldName.size(), 'h') +
               "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    };
    auto chunkedReply = [](const std::string &sizeLine) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
               "Connection: close\r\n\r\n" +
               sizeLine + "\r\n{}\r\n0\r\n\r\n";
    };
    auto chunkReply = [&](std::size_t lineLength) {
        const std::string size = "2;x=";
        return chunkedReply(size + std::string(lineLength - size.size(), 'e'));
    };
    struct Case {
        const char *name;
        std::string reply;
        std::optional<long> error;  // none: read whole
    } cases[] = {
        {"a header line at the limit", headerReply(kHeaderLine), std::nullopt},
        {"a header line one past it", headerReply(kHeaderLine + 1), kTransportErrorTooLarge},
        {"a chunk line at the limit", chunkReply(kChunkLine), std::nullopt},
        {"a chunk line one past it", chunkReply(kChunkLine + 1), kTransportErrorBadReply},
        {"a chunk size of 16 hex digits", chunkedReply("0000000000000002"), std::nullopt},
        {"a chunk size of 17 hex digits", chunkedReply("00000000000000002"), kTransportErrorReceive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RawTLSCapture server(pki_->serverChain(), c.reply);
        auto m = MWHTTPSessionManager::create(server.root(), config());
        managers_.push_back(m);
        Result r = get(m, "/line");
        if (!c.error) {
            EXPECT_FALSE(r.error) << r.error->description();
            EXPECT_TRUE(r.object);
        } else {
            EXPECT_TRUE(r.error);
            if (r.error) {
                EXPECT_EQ(r.error->code, *c.error) << r.error->description();
            }
        }
        server.request();
    }
}

// A body that arrives steadily, fast enough for the low-speed limit, is still ended by the transfer's deadline:
// the request's own, else the session configuration's.
TEST_F(HostileServerTest, ASteadilyTricklingBodyEndsAtItsDeadline) {
    struct Case {
        const char *name;
        std::optional<double> requestDeadline;
        double sessionDeadline;
    } cases[] = {
        {"the request's deadline", 1, 600},
        {"the configuration's deadline", std::nullopt, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        URLSessionConfiguration configuration = config();
        configuration.lowSpeedLimit = 1;
        configuration.timeoutIntervalForResource = c.sessionDeadline;
        auto m = manager(configuration);
        URLRequest request;
        request.url = server_->url("/trickle");
        request.timeoutInterval = c.requestDeadline;
        Completion done;
        m->performRequest(request, done.callback());
        Result r = done.wait();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, kTransportErrorTimedOut) << r.error->description();
        EXPECT_EQ(r.error->localizedDescription.rfind("Operation timed out after", 0), 0u) << r.error->description();
        ASSERT_TRUE(r.response);
        EXPECT_EQ(r.response->statusCode, 200);
    }
}

TEST_F(HostileServerTest, ATricklingBodyTimesOut) {
    URLSessionConfiguration c = config();
    c.timeoutIntervalForRequest = 3;
    c.lowSpeedLimit = 100000;
    Result r = get(manager(c), "/trickle");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorTimedOut) << r.error->description();
    // The header block came at once: it was the body that was too slow.
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_FALSE(r.object);
}

namespace {

// A manager whose body handling throws, as a failed allocation would.
class ThrowingManager : public MWHTTPSessionManager {
public:
    static std::shared_ptr<ThrowingManager> make(const std::string &base, const URLSessionConfiguration &c) {
        std::shared_ptr<ThrowingManager> m(new ThrowingManager(base, c));
        attachSession(m);
        m->setChallengeHandler(MWChallengeHandler::create());
        return m;
    }
    void didReceiveData(const std::shared_ptr<URLSessionDataTask> &, const std::uint8_t *, size_t) override {
        throw std::bad_alloc();
    }

private:
    ThrowingManager(const std::string &base, const URLSessionConfiguration &c) : MWHTTPSessionManager(base, c) {}
};

}  // namespace

TEST_F(HostileServerTest, AnExceptionWhileReceivingFailsOnlyTheTask) {
    auto m = ThrowingManager::make(server_->root(), config());
    Completion done;
    m->GET("/json", std::nullopt, done.callback());
    Result r = done.wait();
    m->invalidateSession();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorOutOfMemory) << r.error->description();
}

TEST_F(HostileServerTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    struct Case {
        std::string path;
        long status;         // of the response the completion gets
        bool reachesSink;    // of this origin
        std::string method;  // at the sink
        bool bodyKept;
    } cases[] = {
        {"/elsewhere/307", 307, false, "", false}, {"/elsewhere/308", 308, false, "", false},
        {"/elsewhere/302", 302, false, "", false}, {"/same/307", 200, true, "POST", true},
        {"/same/308", 200, true, "POST", true},    {"/same/303", 200, true, "GET", false},
        {"/same/301", 200, true, "GET", false},
    };
    for (const auto &c : cases) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            hits_.clear();
        }
        auto m = manager();
        m->setValueForSessionHeaderField("sealed", "encrypted-headers");
        m->setValueForSessionHeaderField("device-1", "quenlock-device-id");
        Completion done;
        m->POSTBody(c.path, Parameters{{"secret", "s3cret"}}, done.callback());
        Result r = done.wait();
        ASSERT_FALSE(r.error) << c.path << ": " << r.error->description();
        EXPECT_EQ(r.response->statusCode, c.status) << c.path;
        EXPECT_TRUE(hits(true).empty()) << c.path << ": nothing may reach another origin";
        auto seen = hits();
        ASSERT_EQ(seen.size(), c.reachesSink ? 1u : 0u) << c.path;
        if (!c.reachesSink) continue;
        EXPECT_EQ(seen[0].method, c.method) << c.path;
        EXPECT_EQ(seen[0].headers.find("quenlock-device-id")->second, "device-1") << c.path;
        if (c.bodyKept) {
            EXPECT_EQ(nlohmann::json::parse(seen[0].body)["secret"], "s3cret") << c.path;
        } else {
            EXPECT_TRUE(seen[0].body.empty()) << c.path;
            EXPECT_EQ(seen[0].headers.count("Content-Length"), 0u) << c.path;
        }
    }
    Result loop = get(manager(), "/loop");
    ASSERT_TRUE(loop.error);
    EXPECT_EQ(loop.error->code, kTransportErrorTooManyRedirects);
}

// A download follows redirects on any host, every one of them counted; its credentials go to its own origin only,
// its other headers (a condition) to every hop, and a failure names the download's own limit.
TEST_F(HostileServerTest, AFetchCountsEveryRedirectAndKeepsItsHeadersToItsOrigin) {
    struct Case {
        std::string path;
        long code;  // of the failure, 0 for none
        bool reachesOther;
    } cases[] = {
        {"/chain/5", 0, false},
        {"/chain/7", kTransportErrorTooManyRedirects, false},
        {"/to-other", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            hits_.clear();
            otherHits_.clear();
        }
        FetchRequest request;
        request.url = server_->url(c.path);
        request.headers = {{"Authorization", "Bearer s3cret"},
                           {"Cookie", "session=s3cret"},
                           {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}};
        request.caFile = httptest::TrustedPKI::shared().dir.file("ca.pem");
        request.maximumRedirects = 5;
        FetchResult r = fetch(request);
        if (c.code) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, c.code) << r.error->description();
            EXPECT_EQ(r.error->localizedDescription, "Maximum (5) redirects followed");
            EXPECT_TRUE(hits().empty());
            continue;
        }
        ASSERT_FALSE(r.error) << r.error->description();
        EXPECT_EQ(r.response->statusCode, 200);
        auto seen = hits(c.reachesOther);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].headers.count("Authorization"), c.reachesOther ? 0u : 1u);
        EXPECT_EQ(seen[0].headers.count("Cookie"), c.reachesOther ? 0u : 1u);
        EXPECT_EQ(seen[0].headers.count("If-Modified-Since"), 1u);
    }
}

TEST_F(HostileServerTest, HeadersThatWouldSplitAreNotSent) {
    struct Case {
        std::string name, value;
    } cases[] = {
        {"quenlock-device-name", "dev\r\nX-Injected: yes"},
        {"quenlock-device-name", "dev\nX-Injected: yes"},
        {"quenlock-device-name", std::string("dev\0X-Injected: yes", 19)},
        {"X-Name\r\nX-Injected", "yes"},
        {"X-Injected: yes\r\nX-Name", "v"},
        {"", "v"},
        {"X Name", "v"},
        {"X-Name(1)", "v"},
        {"X-\x7fName", "v"},
        {std::string("X-Name\0", 7), "v"},
        {"quenlock-device-name", "dev\x1b[2J"},
        {"quenlock-device-name", "dev\x7f"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        auto m = manager(config());
        m->routeLogsToBlock(log.logger(), 2);
        m->setValueForSessionHeaderField(c.value, c.name);
        Result r = get(m, "/json");
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, kTransportErrorBadRequest) << r.error->description();
        EXPECT_FALSE(r.response);
        EXPECT_FALSE(log.lines().empty());
        // No raw control character, so no forged line: a listed name starts a line only in its escaped form.
        for (const auto &line : log.lines()) {
            EXPECT_EQ(line.find_first_of(std::string("\r\0", 2)), std::string::npos) << line;
            for (size_t at = line.find("\nX-Injected"); at != std::string::npos;
                 at = line.find("\nX-Injected", at + 1)) {
                EXPECT_EQ(line.compare(at, 18, "\nX-Injected: yes\\r"), 0) << line;
            }
        }
    }
    EXPECT_TRUE(hits().empty());
}

// A caller's framing beside the body's own length would let the body carry a request of its own.
TEST_F(HostileServerTest, ACallersTransferEncodingIsNotSent) {
    const std::string smuggled = "0\r\n\r\nGET /sink HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    URLRequest request;
    request.url = server_->url("/sink");
    request.httpMethod = "POST";
    request.allHTTPHeaderFields = {{"Transfer-Encoding", "chunked"}};
    request.httpBody = dataFromString(smuggled);
    Completion done;
    manager()->performRequest(request, done.callback());
    Result r = done.wait();
    ASSERT_FALSE(r.error) << r.error->description();
    // One more request on the connection shows whether the server read a second one out of the body.
    get(managers_.back(), "/json");
    auto seen = hits();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, smuggled);
    EXPECT_EQ(seen[0].headers.count("Transfer-Encoding"), 0u);
    EXPECT_EQ(seen[1].method, "GET");
}

TEST_F(HostileServerTest, HeaderValuesWithTabsAndNamesOfEveryTokenCharacterAreSent) {
    auto m = manager();
    m->setValueForSessionHeaderField("a\tb", "X-Token!#$%&'*+-.^_`|~09");
    Result r = get(m, "/json");
    ASSERT_FALSE(r.error) << r.error->description();
    auto seen = hits();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.find("X-Token!#$%&'*+-.^_`|~09")->second, "a\tb");
}

TEST_F(HostileServerTest, WhatAServerSentIsEscapedInEveryLogLine) {
    for (unsigned level : {1u, 2u}) {
        SCOPED_TRACE(level);
        LogCapture log;
        auto m = manager(config(), level);
        m->routeLogsToBlock(log.logger(), level);
        Result r = get(m, "/forged-lines");
        ASSERT_FALSE(r.error);
        const auto lines = log.lines();
        if (level == 2) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
                return line.find("reply\\r\\nMWHTTPError: forged\\x1B[2J\\x7F") != std::string::npos;
            }));
        }
        for (const auto &line : lines) {
            EXPECT_EQ(line.find_first_of(std::string("\r\x1b\x7f", 3)), std::string::npos) << line;
            EXPECT_EQ(line.find("\nMWHTTPError: forged"), std::string::npos) << line;
        }
    }
}

TEST_F(HostileServerTest, AnUnansweredChallengeEndsAfterTheRequestTimeout) {
    URLSessionConfiguration c = config();
    c.timeoutIntervalForRequest = 1;
    auto m = manager(c);
    auto verifyer = std::make_shared<SilentVerifyer>();
    m->setApiSPKIHashVerifyer(verifyer);
    Result r = get(m, "/json");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorTimedOut);
    EXPECT_EQ(r.error->localizedDescription, "the server-trust challenge was not answered within 1 s");
    EXPECT_FALSE(r.response);
    // An answer that comes too late changes nothing.
    std::lock_guard<std::mutex> guard(verifyer->mutex);
    ASSERT_EQ(verifyer->kept.size(), 1u);
    verifyer->kept[0](ChallengeDisposition::performDefaultHandling, std::nullopt);
    EXPECT_TRUE(hits().empty());
}

namespace {

// Keeps the challenges of one port unanswered until told to answer, and lets every other go the standard way.
class StallingVerifyer : public ApiSPKIHashVerifyer {
public:
    explicit StallingVerifyer(int stalledPort) : stalledPort_(stalledPort) {}
    bool credentialsChallenge(const AuthenticationChallenge &challenge,
                              const ChallengeCompletionHandler &handler) override {
        if (challenge.protectionSpace.port != stalledPort_) {
            handler(ChallengeDisposition::performDefaultHandling, std::nullopt);
            return true;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            kept_.push_back(handler);
        }
        changed_.notify_all();
        return true;
    }
    // Waits until the stalled port has asked; false if it never does.
    bool waitForStall() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !kept_.empty(); });
    }
    void answerAll(ChallengeDisposition disposition) {
        std::vector<ChallengeCompletionHandler> kept;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            kept.swap(kept_);
        }
        for (auto &handler : kept) handler(disposition, std::nullopt);
    }

private:
    const int stalledPort_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ChallengeCompletionHandler> kept_;
};

}  // namespace

// One origin's challenge waits for its answer while another origin's request on the same manager goes through;
// the answer that comes later decides the waiting request.
TEST_F(HostileServerTest, AStalledChallengeDelaysNoOtherRequest) {
    struct Case {
        const char *name;
        ChallengeDisposition later;
        bool succeeds;
    } cases[] = {
        {"answered yes later", ChallengeDisposition::performDefaultHandling, true},
        {"answered no later", ChallengeDisposition::cancelAuthenticationChallenge, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = manager();
        auto verifyer = std::make_shared<StallingVerifyer>(server_->port());
        m->setApiSPKIHashVerifyer(verifyer);
        Completion stalled;
        std::atomic<bool> stalledDone{false};
        m->GET("/sink", std::nullopt, stalled.callback([&] { stalledDone = true; }));
        ASSERT_TRUE(verifyer->waitForStall());
        Completion other;
        URLRequest request;
        request.url = other_->url("/sink");
        m->performRequest(request, other.callback());
        Result r = other.wait();
        ASSERT_FALSE(r.error) << r.error->description();
        EXPECT_EQ(r.response->statusCode, 200);
        EXPECT_FALSE(stalledDone) << "the other origin's request had to wait for the stalled challenge";
        verifyer->answerAll(c.later);
        Result s = stalled.wait();
        EXPECT_EQ(!s.error, c.succeeds) << (s.error ? s.error->description() : "");
        if (c.succeeds) {
            EXPECT_EQ(s.response->statusCode, 200);
        } else {
            EXPECT_EQ(s.error->code, 60);  // the chain refused
            EXPECT_FALSE(s.response);
        }
    }
    EXPECT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits(true).size(), 2u);
}

TEST_F(HostileServerTest, ATaskMadeAfterInvalidationCompletesOnceItsManagerIsGone) {
    std::weak_ptr<MWHTTPSessionManager> weak;
    auto calls = std::make_shared<std::atomic<int>>(0);
    Completion done;
    {
        auto m = MWHTTPSessionManager::create(server_->root(), config());
        weak = m;
        m->invalidateSession();
        m->GET("/json", std::nullopt, done.callback([calls] { ++*calls; }));
    }
    Result r = done.wait();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kTransportErrorCancelled);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(*calls, 1);
    EXPECT_TRUE(hits().empty());
}

namespace {

// A TLS server on 127.0.0.1 that refuses every upload with 413 and resets the connection under it: at once when
// the request waits for leave to send its body ("Expect: 100-continue"), as a server refuses a length past its
// cap; or, ignoring that, once it has read the first MiB of the body.
class RefusingUploadServer {
public:
    RefusingUploadServer(const std::vector<testsupport::TestCertificate> &chain, bool hearsExpect)
        : hearsExpect_(hearsExpect) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, chain[0].cert.get());
        SSL_CTX_use_PrivateKey(ctx_, chain[0].key.get());
        for (size_t i = 1; i < chain.size(); ++i) SSL_CTX_add1_chain_cert(ctx_, chain[i].cert.get());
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
    ~RefusingUploadServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    // Whether a request announced its body and waited before sending it.
    bool sawExpect() const { return sawExpect_.load(); }

private:
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            SSL *ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) {
                std::string received;
                char buffer[16384];
                std::size_t head = std::string::npos;
                for (;;) {
                    if (head != std::string::npos) {
                        const bool expects = received.find("\r\nExpect: 100-continue\r\n") < head;
                        if (expects) sawExpect_ = true;
                        if ((expects && hearsExpect_) || received.size() >= head + (1u << 20)) break;
                    }
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) break;
                    received.append(buffer, static_cast<std::size_t>(n));
                    if (head == std::string::npos) head = received.find("\r\n\r\n");
                }
                static const char kRefusal[] =
                    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                SSL_write(ssl, kRefusal, sizeof kRefusal - 1);
                // The answer has arrived before the reset.
                for (int i = 0, queued = 1; i < 20000 && queued > 0; ++i) {
                    if (::ioctl(client, SIOCOUTQ, &queued) != 0) break;
                    if (queued > 0) ::poll(nullptr, 0, 1);
                }
                const linger reset{1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            SSL_free(ssl);
            ::close(client);
        }
    }
    const bool hearsExpect_;
    SSL_CTX *ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> sawExpect_{false};
    std::thread thread_;
};

}  // namespace

// An 8 MB upload that the server refuses with 413 and a reset: no write into the reset connection raises SIGPIPE
// in the process, and a server that refuses the body when it is announced (as the local service does) is heard:
// the task gets its 413. One that reads part of the body first may reset the connection while the body still
// goes out, and then the task fails as a send or receive failure instead.
TEST_F(HostileServerTest, AnUploadRefusedWith413AndAResetLeavesTheProcessAndGetsThe413) {
    struct Case {
        const char *name;
        bool hearsExpect;
        int runs;  // each of the second waits a second for a leave that never comes
    } cases[] = {{"refused when announced", true, 5}, {"refused after its first MiB", false, 2}};
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RefusingUploadServer refusing(pki_->serverChain(), c.hearsExpect);
        auto m = manager();
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            URLRequest request;
            request.url = refusing.url();
            request.httpMethod = "POST";
            request.allHTTPHeaderFields = {{"Content-Type", "application/octet-stream"}};
            request.httpBody = Data(8u << 20, 0x5A);
            Completion done;
            m->performRequest(request, done.callback());
            Result r = done.wait();
            if (c.hearsExpect || !r.error) {
                ASSERT_FALSE(r.error) << r.error->description();
                ASSERT_TRUE(r.response);
                EXPECT_EQ(r.response->statusCode, 413);
            } else {
                EXPECT_TRUE(r.error->code == kTransportErrorSend || r.error->code == kTransportErrorReceive)
                    << r.error->description();
            }
        }
        EXPECT_TRUE(refusing.sawExpect());
    }
    std::signal(SIGPIPE, previous);
}

TEST(LogRedaction, URLsLoseQueryAndUserInfoBelowTheFullBodyLevel) {
    struct Case {
        std::string url, redacted;
    } cases[] = {
        {"https://user:pw@api.test:8443/v1/a?token=s3cret#frag", "https://api.test:8443/v1/a"},
        {"https://api.test?k=v", "https://api.test"},
        {"https://api.test/p#x?y", "https://api.test/p"},
        {"https://a@b@api.test/", "https://api.test/"},
        {"/relative?q=1", "/relative"},
    };
    for (const auto &c : cases) EXPECT_EQ(redactedURL(c.url), c.redacted) << c.url;

    for (unsigned level : {1u, 2u}) {
        std::vector<std::string> lines;
        MWURLSessionLogManager log;
        log.setLogger([&](const std::string &line) { lines.push_back(line); });
        log.setLogLevel(level);
        URLRequest request;
        request.url = cases[0].url;
        log.logRequest(request);
        log.logResponse(HTTPURLResponse{cases[0].url, 200, {}}, std::nullopt);
        const std::string shown = level == 2 ? cases[0].url : cases[0].redacted;
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(" Request: GET " + shown, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(" Response: " + shown + " Status: 200", 0), 0u) << lines[1];
    }
}
