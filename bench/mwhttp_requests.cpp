// Small sequential JSON requests to a loopback HTTPS server on a kept connection through MWHTTP (one manager, its
// worker thread, serializers and the certificate challenge), alternating in one run with the same requests on a
// bare, reused libcurl easy handle and on a bare, blocking OpenSSL connection kept open. Goal: the library costs at
// most 1.5 times the bare libcurl handle, a general-purpose client used directly on the caller's thread (the
// reference the goal was set against). The ratio to the bare TLS connection, which does no more than this one
// request needs, is reported beside it. Also the reader of large replies.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/MWHTTP.h"
#include "bench/support/goals.h"
#include "tests/support/loopback_https_server.h"
#include "tests/support/test_pki.h"

namespace {

struct Fixture {
    testsupport::TestPKI pki = testsupport::TestPKI::generate("Bench");
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::LoopbackHTTPSServer> server;
    std::string caFile = dir.file("ca.pem");

    Fixture() {
        pki.root.writePEM(caFile);
        server = std::make_unique<testsupport::LoopbackHTTPSServer>(pki.serverChain());
        server->server().Get("/small", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"ok":true,"id":"4f1c2a","n":42})", "application/json");
        });
        server->start();
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// One small request through a manager, waited for as a caller of the library would.
bool libraryRequest(mwhttp::MWHTTPSessionManager &manager) {
    std::promise<bool> done;
    manager.GET("/small", std::nullopt, [&done](const auto &response, const auto &object, const auto &error) {
        done.set_value(!error && response && response->statusCode == 200 && object.has_value());
    });
    return done.get_future().get();
}

// The same request written and read by hand on one blocking TLS connection, kept open: the certificate checked
// against the test root, the reply read by its Content-Length.
struct BareConnection {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = nullptr;
    int fd = -1;
    int port;
    std::string requestText;
    std::string buffer;

    explicit BareConnection(const Fixture &f) : port(f.server->port()) {
        SSL_CTX_load_verify_locations(ctx, f.caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        requestText = "GET /small HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\n\r\n";
    }
    ~BareConnection() {
        close();
        SSL_CTX_free(ctx);
    }
    void close() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        ssl = nullptr;
        fd = -1;
    }
    bool connect() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        return SSL_connect(ssl) == 1;
    }

    bool request() {
        if (!ssl && !connect()) return false;
        if (SSL_write(ssl, requestText.data(), static_cast<int>(requestText.size())) !=
            static_cast<int>(requestText.size()))
            return false;
        buffer.clear();
        char chunk[16 * 1024];
        std::size_t headEnd = std::string::npos;
        std::size_t total = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = buffer.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const auto at = buffer.find("Content-Length: ");
                    if (at == std::string::npos || at > headEnd) return false;
                    total = headEnd + 4 + std::stoul(buffer.substr(at + 16));
                }
            }
            if (headEnd != std::string::npos && buffer.size() >= total) break;
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return buffer.rfind("HTTP/1.1 200", 0) == 0 && total > headEnd + 4;
    }
};

// The same request on a bare, reused libcurl easy handle.
struct BareHandle {
    CURL *easy = curl_easy_init();
    std::string body;

    static size_t collect(char *data, size_t size, size_t count, void *user) {
        static_cast<std::string *>(user)->append(data, size * count);
        return size * count;
    }
    explicit BareHandle(const Fixture &f) {
        curl_easy_setopt(easy, CURLOPT_URL, f.server->url("/small").c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, f.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    }
    ~BareHandle() { curl_easy_cleanup(easy); }
    BareHandle(const BareHandle &) = delete;
    BareHandle &operator=(const BareHandle &) = delete;

    bool request() {
        body.clear();
        const CURLcode rc = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return rc == CURLE_OK && status == 200 && !body.empty();
    }
};

// Small requests on a kept connection: rounds of the library, the bare libcurl handle and the bare TLS connection,
// in an order that rotates each iteration, so that all three see the same machine. The counters give each one's
// time per request and the library's ratios to the two bare ones.
void BM_KeptConnectionSmallRequests(benchmark::State &state) {
    auto &f = fixture();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    mwhttp::URLSessionConfiguration config;
    config.caFile = f.caFile;
    auto manager = mwhttp::MWHTTPSessionManager::create(f.server->root(), config);
    BareHandle handle(f);
    BareConnection bare(f);
    // The connections are made, and kept, before anything is timed.
    if (!libraryRequest(*manager) || !handle.request() || !bare.request()) {
        state.SkipWithError("request failed");
        return;
    }
    constexpr int kRound = 100;
    using Clock = std::chrono::steady_clock;
    std::array<Clock::duration, 3> spent{};  // the library, the libcurl handle, the TLS connection
    const auto once = [&](std::size_t who) {
        switch (who) {
            case 0:
                return libraryRequest(*manager);
            case 1:
                return handle.request();
            default:
                return bare.request();
        }
    };
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t step = 0; step < spent.size(); ++step) {
            const std::size_t who = (first + step) % spent.size();
            const auto start = Clock::now();
            for (int i = 0; i < kRound; ++i) {
                if (!once(who)) {
                    state.SkipWithError("request failed");
                    break;
                }
            }
            spent[who] += Clock::now() - start;
        }
        first = (first + 1) % spent.size();
    }
    manager->invalidateSession();
    const double requests = static_cast<double>(state.iterations()) * kRound;
    const auto micros = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / requests;
    };
    const auto ratio = [&](Clock::duration over) {
        return over.count() > 0 ? static_cast<double>(spent[0].count()) / static_cast<double>(over.count()) : 0;
    };
    state.counters["library_us"] = micros(spent[0]);
    state.counters["libcurl_us"] = micros(spent[1]);
    state.counters["bare_tls_us"] = micros(spent[2]);
    state.counters["ratio"] = ratio(spent[1]);
    state.counters["ratio_bare_tls"] = ratio(spent[2]);
    state.SetItemsProcessed(static_cast<std::int64_t>(requests) * 3);
}
// Long enough (tens of thousands of requests of each) that the ratio's spread from run to run stays well inside the
// goal's margin on a shared machine: the default half second gave about twenty rounds, whose ratio missed the goal
// by chance.
BENCHMARK(BM_KeptConnectionSmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qlbench::minTime(5.0));
// Goal: the library's time over all its rounds at most 1.5 times the bare libcurl handle's over its own.
QLBENCH_COUNTER_GOAL("small requests on a kept connection, library over bare libcurl",
                     "BM_KeptConnectionSmallRequests/min_time:5.000/real_time", "ratio", 1.5);

// A large reply (about 2 MB of item records) read by the library's reader, which first checks the nesting,
// beside the plain JSON parser: the check should cost little beside the parse.
std::vector<std::uint8_t> largeReply() {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 5000; ++i) {
        items.push_back({{"uuid", std::to_string(i) + "-4f1c2a"},
                         {"content", std::string(300, 'x')},
                         {"meta", {{"tags", {"a", "b"}}, {"n", i}}}});
    }
    auto text = nlohmann::json{{"items", items}}.dump();
    return {text.begin(), text.end()};
}

void BM_ReadJSONWithNestingLimit(benchmark::State &state) {
    const auto reply = largeReply();
    for (auto _ : state) {
        std::optional<mwhttp::Error> error;
        auto value = mwhttp::readJSON(reply.data(), reply.size(), error);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ReadJSONWithNestingLimit)->Unit(benchmark::kMillisecond);

void BM_PlainJSONParse(benchmark::State &state) {
    const auto reply = largeReply();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(reply.begin(), reply.end());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_PlainJSONParse)->Unit(benchmark::kMillisecond);

}  // namespace

QLBENCH_MAIN();
