// What a peer on this machine cannot do to the service: send a body past the cap in any transfer encoding, nest
// JSON past the limit, hold the pool with slow or half-open connections, send heads without end, or speak TLS
// without forward secrecy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/LocalWebService/service_fixture.h"
#include "tests/LocalWebService/service_process.h"

namespace lwstest {
namespace {

// A connection of our own to the service: plain TCP, then TLS when asked, for bytes no HTTP library would send.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        timeval wait{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    ~RawConnection() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // The TLS handshake, trusting the service's authority; `tls12_ciphers` limits the offer to TLS 1.2 and those
    // suites.
    bool handshake(const std::string &ca_file, const char *tls12_ciphers = nullptr) {
        if (!connected_) return false;
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        if (tls12_ciphers) {
            SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
            if (SSL_CTX_set_cipher_list(ctx_, tls12_ciphers) != 1) return false;
        }
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        const bool ok = SSL_connect(ssl_) == 1;
        ERR_clear_error();
        return ok;
    }
    std::string protocol() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // What the service sent until it closed the connection (or a minute passed).
    std::string receive_all() {
        std::string out;
        char buffer[16384];
        for (;;) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // Whether the service has sent nothing and not closed: the connection is still waiting on us.
    bool still_waiting() const {
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // Waits (up to a minute) for the service to close the connection or send something.
    bool closed_by_service() const {
        pollfd fd{fd_, POLLIN, 0};
        return ::poll(&fd, 1, 60000) == 1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
};

int status_of(const std::string &response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::stoi(response.substr(9, 3));
}

std::string chunked(const std::string &body, size_t chunk) {
    std::string out;
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string_view part = std::string_view(body).substr(at, chunk);
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out.append(size).append(part).append("\r\n");
    }
    return out + "0\r\n\r\n";
}

// Peers that hold connections and never finish a request: half-open ones that never start TLS, and ones that
// send a header line every 200 ms and never end their head.
class SlowPeers {
public:
    SlowPeers(int port, const std::string &ca_file, int each) {
        for (int i = 0; i < each; ++i) {
            half_open.push_back(std::make_unique<RawConnection>(port));
            trickling.push_back(std::make_unique<RawConnection>(port));
            EXPECT_TRUE(trickling.back()->handshake(ca_file));
            trickling.back()->send("POST /user/create HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        thread_ = std::thread([this] {
            for (int line = 0; !done_; ++line) {
                for (auto &c : trickling) c->send("X-Line-" + std::to_string(line) + ": v\r\n");
                for (int i = 0; i < 20 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SlowPeers() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::vector<std::unique_ptr<RawConnection>> half_open, trickling;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class LimitsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN);  // a refused upload may meet a closed connection
    }
    std::unique_ptr<RawConnection> connect() {
        auto c = std::make_unique<RawConnection>(service->port());
        EXPECT_TRUE(c->handshake(service->certificates().ca_file));
        return c;
    }
    // One raw POST of `body` (chunked, or with its length); the status of the answer.
    int post(const std::string &path, const std::string &body, bool chunk) {
        auto c = connect();
        std::string head =
            "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
        head += chunk ? "Transfer-Encoding: chunked\r\n\r\n"
                      : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        c->send(head);
        c->send(chunk ? chunked(body, 16384) : body);
        return status_of(c->receive_all());
    }
};

TEST_F(LimitsTest, BodiesPastTheCapAre413InEveryEncodingAndNothingIsStored) {
    options.max_body_bytes = 64 * 1024;
    start();
    // A JSON object just past the cap, and one well within it.
    const std::string over = "{\"feedback\":\"" + std::string(options.max_body_bytes, 'x') + "\"}";
    const std::string within = "{\"feedback\":\"" + std::string(1000, 'x') + "\"}";
    for (const char *path : {"/events/add_unauth", "/analytics/noauth", "/feedback/limited", "/user/create",
                             "/user/login/initialise", "/encrypted"}) {
        EXPECT_EQ(post(path, over, true), 413) << path << " chunked";
        EXPECT_EQ(post(path, over, false), 413) << path << " with a length";
    }
    // A body within the cap is read in either encoding.
    EXPECT_EQ(post("/events/add_unauth", within, true), 200);
    EXPECT_EQ(post("/events/add_unauth", within, false), 200);
    // The cap counts the body, not the chunk framing around it: many small chunks up to the cap pass.
    const std::string full = "{\"f\":\"" + std::string(options.max_body_bytes - 8, 'x') + "\"}";
    ASSERT_EQ(full.size(), options.max_body_bytes);
    auto c = connect();
    c->send(
        "POST /feedback/limited HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nTransfer-Encoding: "
        "chunked\r\n\r\n");
    c->send(chunked(full, 100));
    EXPECT_EQ(status_of(c->receive_all()), 200);
    EXPECT_EQ(records("event").size(), 2u);
    EXPECT_EQ(records("analytics").size(), 0u);
    EXPECT_EQ(records("feedback").size(), 1u);
}

TEST_F(LimitsTest, BadFramingAndOversizeHeadsEndTheConnection) {
    start();
    struct Case {
        const char *what;
        std::string head;
        int status;
    };
    std::string many_headers = "GET /training/weights HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 100; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": v\r\n";
    std::string just_enough = "GET /training/weights HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (int i = 0; i < 98; ++i) just_enough += "X-Filler-" + std::to_string(i) + ": v\r\n";
    std::string endless = "GET /training/weights HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 2000; ++i) endless += "X-Long: " + std::string(60, 'v') + "\r\n";
    const std::vector<Case> cases = {
        {"100 headers", just_enough + "\r\n", 200},
        {"101 headers", many_headers + "\r\n", 431},
        {"a head past its size", endless + "\r\n", 431},
        {"a length past the cap", "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999\r\n\r\n",
         413},
        {"a length past the cap, waiting for leave to send it",
         "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999\r\nExpect: 100-continue\r\n\r\n", 413},
        {"two lengths",
         "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
        {"a length and chunks",
         "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
         400},
        {"an unknown coding", "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"a length that is no number", "POST /feedback/limited HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        auto connection = connect();
        connection->send(c.head);
        const std::string answer = connection->receive_all();
        EXPECT_EQ(status_of(answer), c.status) << c.what;
        if (c.status != 200) {  // the refusal was the last thing on the connection
            EXPECT_EQ(answer.find("HTTP/1.1", 9), std::string::npos) << c.what;
        }
    }
    // A POST without a length or chunks has no body and is answered at once.
    auto bare = connect();
    bare->send("POST /user/login/evidence HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(bare->receive_all()), 401);
}

TEST_F(LimitsTest, SlowAndHalfOpenConnectionsDoNotStarveAGoodClient) {
    options.threads = localservice::ServiceOptions{}.threads;
    // Deadlines longer than the test, so that only the pool's size can keep the good client served.
    options.handshake_ms = 600000;
    options.request_head_ms = 600000;
    start();
    SlowPeers slow(service->port(), service->certificates().ca_file, 16);
    auto good = client();
    auto weights = good->http().Get("/training/weights");
    auto c = client();
    const int signed_up = c->sign_up("busy@example.com", "pw");
    slow.stop();
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->status, 200);
    EXPECT_EQ(signed_up, 201);
    // The slow ones were all still held open, unanswered, while the good client was served.
    for (auto &connection : slow.half_open) EXPECT_TRUE(connection->still_waiting());
    for (auto &connection : slow.trickling) EXPECT_TRUE(connection->still_waiting());
}

TEST_F(LimitsTest, AFullPoolHurriesConnectionsThatHaveNotSaidWhatTheyWant) {
    // Four threads and sixteen slow connections, whose own deadlines never come during the test: only the
    // pool's hurry can make room for the good client.
    options.threads = 4;
    options.handshake_ms = 600000;
    options.request_head_ms = 600000;
    start();
    SlowPeers slow(service->port(), service->certificates().ca_file, 8);
    auto good = client();
    auto weights = good->http().Get("/training/weights");
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->status, 200);
    // The pool made its room by hurrying: a half-open connection was closed by the service, not by its own
    // deadline. Which of them were hurried depends on when each got a thread, so one is enough.
    bool hurried = false;
    for (auto &connection : slow.half_open) {
        if (connection->closed_by_service()) {
            hurried = true;
            break;
        }
    }
    slow.stop();
    EXPECT_TRUE(hurried);
}

TEST_F(LimitsTest, HandshakeAndHeadDeadlinesCloseSlowConnections) {
    options.handshake_ms = 300;
    options.request_head_ms = 300;
    start();
    RawConnection half_open(service->port());
    auto trickling = connect();
    trickling->send("GET /training/weights HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(half_open.closed_by_service());
    EXPECT_TRUE(trickling->closed_by_service());
    EXPECT_EQ(client()->http().Get("/training/weights")->status, 200);
}

TEST_F(LimitsTest, TlsOffersOnlyForwardSecretAeadSuites) {
    start();
    struct Case {
        const char *ciphers;  // a TLS 1.2 offer; nullptr: the client's default offer
        bool accepted;
    };
    for (const Case &c : std::vector<Case>{
             {"AES128-SHA:AES256-SHA:AES128-SHA256:AES256-SHA256:AES128-GCM-SHA256:AES256-GCM-SHA384", false},
             {"ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA:ECDHE-RSA-AES128-SHA256", false},
             {"DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384", false},
             {"ECDHE-RSA-AES128-GCM-SHA256", true},
             {"ECDHE-RSA-CHACHA20-POLY1305", true},
         }) {
        RawConnection connection(service->port());
        EXPECT_EQ(connection.handshake(service->certificates().ca_file, c.ciphers), c.accepted) << c.ciphers;
    }
    RawConnection modern(service->port());
    ASSERT_TRUE(modern.handshake(service->certificates().ca_file));
    EXPECT_EQ(modern.protocol(), "TLSv1.3");
}

// The service as its own program, whose memory can be read: deep bodies are refused before any tree is built.
TEST(DeepBodies, AreRefusedWithoutTheMemoryOfTheirTree) {
    testsupport::TempDir folder;
    ServiceProcess process(folder.file("data"));
    ASSERT_NO_FATAL_FAILURE(process.start());
    auto c = process.client();
    const std::string deep(15 * 1024 * 1024, '[');
    for (const char *path : {"/user/create", "/encrypted", "/events/add_unauth"}) {
        auto r = c->http().Post(path, {{"device-id", "x"}, {"encrypted-headers", "{}"}}, deep, "application/json");
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 400) << path;
    }
    // The three bodies took their own bytes, not the gigabyte and more that their trees would.
    const long peak = process.peak_memory_kib();
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 256 * 1024) << peak << " KiB";
}

}  // namespace
}  // namespace lwstest
