// 1,000 sequential small JSON requests to a loopback HTTPS server through MWHTTP (one manager, its worker
// thread, serializers and the certificate challenge), beside the same requests on one bare, reused libcurl
// easy handle. The library should stay within 1.5 times the bare handle. Also the reader of large replies.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/MWHTTP.h"
#include "support/loopback_https_server.h"
#include "support/test_pki.h"
#include "support/goals.h"

namespace {

constexpr int kRequests = 1000;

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

void BM_MWHTTPSequentialJSON(benchmark::State &state) {
    auto &f = fixture();
    mwhttp::URLSessionConfiguration config;
    config.caFile = f.caFile;
    auto manager = mwhttp::MWHTTPSessionManager::create(f.server->root(), config);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            std::promise<bool> done;
            manager->GET("/small", std::nullopt, [&done](const auto &response, const auto &object, const auto &error) {
                done.set_value(!error && response && response->statusCode == 200 && object.has_value());
            });
            if (!done.get_future().get()) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    manager->invalidateSession();
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_MWHTTPSequentialJSON)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qlbench::minTime(3.0));

size_t collect(char *data, size_t size, size_t count, void *user) {
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

void BM_BareCurlSequentialJSON(benchmark::State &state) {
    auto &f = fixture();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *easy = curl_easy_init();
    std::string url = f.server->url("/small");
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, f.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            body.clear();
            CURLcode rc = curl_easy_perform(easy);
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (rc != CURLE_OK || status != 200 || body.empty()) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_BareCurlSequentialJSON)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qlbench::minTime(3.0));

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
