// Small sequential JSON requests to a loopback HTTPS server on a kept connection through MWHTTP (one manager, its
// worker thread, serializers and the certificate challenge), alternating in one run with the same requests on one
// bare, reused libcurl easy handle. Goal: the library costs at most 1.5 times the bare handle. Also the reader of
// large replies.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/MWHTTP.h"
#include "support/goals.h"
#include "support/loopback_https_server.h"
#include "support/test_pki.h"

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

size_t collect(char *data, size_t size, size_t count, void *user) {
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// One small request through a manager, waited for as a caller of the library would.
bool libraryRequest(mwhttp::MWHTTPSessionManager &manager) {
    std::promise<bool> done;
    manager.GET("/small", std::nullopt, [&done](const auto &response, const auto &object, const auto &error) {
        done.set_value(!error && response && response->statusCode == 200 && object.has_value());
    });
    return done.get_future().get();
}

// The same request on a bare, reused libcurl easy handle.
struct BareHandle {
    CURL *easy = curl_easy_init();
    std::string body;

    explicit BareHandle(const Fixture &f) {
        curl_easy_setopt(easy, CURLOPT_URL, f.server->url("/small").c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, f.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    }
    ~BareHandle() { curl_easy_cleanup(easy); }

    bool request() {
        body.clear();
        const CURLcode rc = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return rc == CURLE_OK && status == 200 && !body.empty();
    }
};

// Small requests on a kept connection: rounds of the library and of the bare handle, alternating (which goes first
// alternates too), so that both see the same machine. The counters give each one's time per request and their
// ratio, the library's over the bare handle's.
void BM_KeptConnectionSmallRequests(benchmark::State &state) {
    auto &f = fixture();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    mwhttp::URLSessionConfiguration config;
    config.caFile = f.caFile;
    auto manager = mwhttp::MWHTTPSessionManager::create(f.server->root(), config);
    BareHandle bare(f);
    // Both connections are made, and kept, before anything is timed.
    if (!libraryRequest(*manager) || !bare.request()) {
        state.SkipWithError("request failed");
        return;
    }
    constexpr int kRound = 100;
    using Clock = std::chrono::steady_clock;
    Clock::duration library{}, direct{};
    bool libraryFirst = true;
    for (auto _ : state) {
        for (int half = 0; half < 2; ++half) {
            const bool useLibrary = (half == 0) == libraryFirst;
            const auto start = Clock::now();
            for (int i = 0; i < kRound; ++i) {
                if (!(useLibrary ? libraryRequest(*manager) : bare.request())) {
                    state.SkipWithError("request failed");
                    break;
                }
            }
            (useLibrary ? library : direct) += Clock::now() - start;
        }
        libraryFirst = !libraryFirst;
    }
    manager->invalidateSession();
    const double requests = static_cast<double>(state.iterations()) * kRound;
    const auto micros = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / requests;
    };
    state.counters["library_us"] = micros(library);
    state.counters["bare_us"] = micros(direct);
    state.counters["ratio"] =
        direct.count() > 0 ? static_cast<double>(library.count()) / static_cast<double>(direct.count()) : 0;
    state.SetItemsProcessed(static_cast<std::int64_t>(requests) * 2);
}
// The default minimum time: a few thousand requests of each; a minimum time of its own would change the run's name
// between normal and smoke runs.
BENCHMARK(BM_KeptConnectionSmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
// Goal: the library's time over all its rounds at most 1.5 times the bare handle's over its own.
QLBENCH_COUNTER_GOAL("small requests on a kept connection, library over bare libcurl",
                     "BM_KeptConnectionSmallRequests/real_time", "ratio", 1.5);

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
