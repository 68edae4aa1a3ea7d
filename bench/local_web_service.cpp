// 50 clients at once against one local web service on loopback: each signs up, logs in, uploads 200 items, then
// syncs its vault and fetches every listed item in batches of 15. Afterwards every client's vault must list exactly
// the items it uploaded, none lost and none twice. Reports requests per second over the whole run and the p99
// latency of all requests and of the uploads alone. Goals: the whole run (about 10,850 requests) within a minute,
// and the p99 of all requests and of the uploads within half a second, so that fifty clients are served side by
// side rather than one after another.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "LocalWebService/LocalService.h"
#include "bench/support/goals.h"
#include "tests/support/local_service_client.h"

namespace {

constexpr int kClients = 50;
constexpr int kItemsPerClient = 200;
constexpr size_t kBatch = 15;

using Clock = std::chrono::steady_clock;
using lwstest::Json;

struct Latencies {
    std::vector<double> all, uploads;  // milliseconds
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One client's whole run; an empty text when everything it uploaded came back exactly once.
std::string run_client(int index, int port, const std::string &ca_file, std::mutex &srp, Latencies &out) {
    lwstest::ServiceClient c(port, ca_file);
    c.own_counters = true;
    c.http().set_keep_alive(true);
    const std::string email = "client" + std::to_string(index) + "@example.com";
    auto timed = [&](auto &&request, bool upload = false) {
        const auto start = Clock::now();
        auto result = request();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        out.all.push_back(ms);
        if (upload) out.uploads.push_back(ms);
        return result;
    };
    {
        // The crypto core keeps one SRP client state per process.
        std::lock_guard lock(srp);
        if (timed([&] { return c.sign_up(email, "bench password"); }) != 201) return email + ": sign-up failed";
        if (c.login(email, "bench password") != 200) return email + ": login failed";
    }
    auto groups = timed([&] { return c.call("GET", "/groups"); });
    if (groups.status() != 200) return email + ": groups failed";
    const std::string vault = groups.json()[0]["vaults"][0]["uuid"];

    std::set<std::string> uploaded;
    for (int i = 0; i < kItemsPerClient; ++i) {
        Json item{{"vaultUuid", vault},
                  {"keyGenerator", "kg-" + std::to_string(i)},
                  {"metadata", "{\"ciphertext\":\"" + std::string(120, 'm') + "\",\"nonce\":\"n\"}"},
                  {"encryptedContent", std::string(400, 'c')}};
        auto r = timed(
            [&] {
                return c.call("POST", "/vaultitem", item, false, {{"quenlock-request-id", "L" + std::to_string(i)}});
            },
            true);
        if (r.status() != 200) return email + ": upload failed";
        uploaded.insert(r.json()["uuid"].get<std::string>());
    }
    auto sync = timed([&] { return c.call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true); });
    if (sync.status() != 200) return email + ": sync failed";
    const Json listed_items = sync.json()["vaultItems"];
    std::vector<std::string> listed;
    for (const Json &e : listed_items) listed.push_back(e["uuid"]);
    if (listed.size() != uploaded.size() || std::set<std::string>(listed.begin(), listed.end()) != uploaded)
        return email + ": the sync list differs from the uploads";

    std::set<std::string> fetched;
    for (size_t from = 0; from < listed.size(); from += kBatch) {
        Json batch = Json::array();
        for (size_t i = from; i < std::min(listed.size(), from + kBatch); ++i)
            batch.push_back({{"to", "/vaultitem/batch"},
                             {"method", "POST"},
                             {"body", {{"uuid", listed[i]}, {"vaultUuid", vault}}},
                             {"id", listed[i]}});
        auto r = timed([&] { return c.call("POST", "/batch", batch); });
        if (r.status() != 200) return email + ": batch failed";
        for (const Json &e : r.json()) {
            if (e["status"] != 200 || !fetched.insert(e["body"]["uuid"].get<std::string>()).second)
                return email + ": a batch entry failed or came twice";
        }
    }
    if (fetched != uploaded) return email + ": the batches differ from the uploads";
    return "";
}

void BM_LocalWebServiceFiftyClients(benchmark::State &state) {
    char pattern[] = "/tmp/ql-bench-lws-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    localservice::ServiceOptions options;
    options.data_dir = dir + "/data";
    options.threads = kClients + 8;  // a thread serves one kept-alive connection at a time
    localservice::LocalService service(options);
    service.start();

    Latencies total;
    double seconds = 0;
    for (auto _ : state) {
        std::mutex srp;
        std::vector<Latencies> latencies(kClients);
        std::vector<std::string> errors(kClients);
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] {
                try {
                    errors[i] = run_client(i, service.port(), service.certificates().ca_file, srp, latencies[i]);
                } catch (const std::exception &e) {
                    errors[i] = e.what();
                }
            });
        for (auto &t : threads) t.join();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        for (const std::string &e : errors) {
            if (!e.empty()) {
                state.SkipWithError(e.c_str());
                break;
            }
        }
        for (const Latencies &l : latencies) {
            total.all.insert(total.all.end(), l.all.begin(), l.all.end());
            total.uploads.insert(total.uploads.end(), l.uploads.begin(), l.uploads.end());
        }
    }
    service.stop();
    std::filesystem::remove_all(dir);
    state.counters["requests_per_second"] = static_cast<double>(total.all.size()) / std::max(seconds, 1e-9);
    state.counters["p99_ms"] = percentile(total.all, 0.99);
    state.counters["upload_p99_ms"] = percentile(total.uploads, 0.99);
    state.counters["requests"] = static_cast<double>(total.all.size());
}

}  // namespace

BENCHMARK(BM_LocalWebServiceFiftyClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
QLBENCH_TIME_GOAL("fifty clients' sign-up, uploads and syncs, s",
                  "BM_LocalWebServiceFiftyClients/iterations:1/real_time", 60.0);
QLBENCH_COUNTER_GOAL("p99 of all requests of fifty clients, ms",
                     "BM_LocalWebServiceFiftyClients/iterations:1/real_time", "p99_ms", 500.0);
QLBENCH_COUNTER_GOAL("p99 of the uploads of fifty clients, ms", "BM_LocalWebServiceFiftyClients/iterations:1/real_time",
                     "upload_p99_ms", 500.0);
QLBENCH_MAIN();
