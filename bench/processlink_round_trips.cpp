// Round trips over the process link's socket between two ends in this process: `getVaultStatus:` (a small call;
// target under 100 µs), `getVaultItems:` answered with 1,000 logins, each with its metadata and encrypted content,
// decoded under the app's classes, and a search whose 10,000 results cross the link, beside the same search in
// one process (goal: at most three times as long, the two measured side by side). The search repeats, as typing
// does: its items cross the link once, then its rows alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"
#include "Hearthcore/Core/ProcessLink/SearchRows.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "bench/support/goals.h"
#include "bench/support/synthetic_logins.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::link;
using archive::Value;

constexpr int kSearchItems = 10000;

// The helper's search service over a vault of synthetic logins.
struct Searcher {
    std::shared_ptr<testing::FakeVaultItems> vault = std::make_shared<testing::FakeVaultItems>();
    std::shared_ptr<testing::FakeAccountService> account = std::make_shared<testing::FakeAccountService>();
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<HostResolverServiceImpl> resolver = std::make_shared<HostResolverServiceImpl>(encryption);
    std::shared_ptr<SearchServiceImpl> search = SearchServiceImpl::create(vault, resolver, account);

    Searcher() {
        vault->items = qlbench::syntheticLogins(kSearchItems, nullptr).items;
        (void)search->search("", true, std::nullopt).result();  // fills the cache
    }
};

struct Fixture {
    Fixture() {
        registerLinkClasses();
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        archive::Array items;
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            auto metadata =
                std::make_shared<LoginItemMetadata>("Site " + n, "user" + n + "@mail.example", "site" + n + ".example",
                                                    "https://site" + n + ".example/login");
            auto content = std::make_shared<EncryptedContent>(
                R"({"ciphertext":"Q2lwaGVydGV4dCBvZiBhIGxvZ2luIGl0ZW0gb2Ygc29tZSBsZW5ndGg=","nonce":"bm9uY2Vub25jZW5vbmNlbm9uY2U="})");
            items.emplace_back(std::make_shared<LoginItem>("V", "I" + n, "K", nullptr, metadata, content));
        }
        vault = Value(std::move(items));
        auto exports = std::make_shared<Exports>(agentProtocol());
        exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({int64_t(2)}); });
        exports->on("getVaultItems:", [this](const Values &) { return Future<Values>::succeeded({vault}); });
        // As the helper's agent answers: the search's own results leave as rows.
        exports->onResults("search:isUserInitiated:type:reply:", [this](const Values &args) {
            const auto *query = args.empty() ? nullptr : args[0].get<std::string>();
            return searcher.search->search(query ? *query : std::string(), true, std::nullopt);
        });
        auto self = std::filesystem::read_symlink("/proc/self/exe");
        LinkListener::Config config;
        config.path = socketPath(folder, helperBundleID);
        config.check = peerRunning(::getuid(), {self});
        config.exports = exports;
        config.remote = &clientAgentProtocol();
        std::string error;
        listener = LinkListener::start(std::move(config), error);
        auto callbacks = std::make_shared<Exports>(clientAgentProtocol(), SerialQueue::create("callbacks"));
        client = std::make_unique<LinkClient>(socketPath(folder, helperBundleID), peerRunning(::getuid(), {self}),
                                              callbacks, agentProtocol());
        if (!listener || !client->connect(error)) throw std::runtime_error(error);
    }
    ~Fixture() {
        client.reset();
        listener.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    Value vault;
    Searcher searcher;
    std::unique_ptr<LinkListener> listener;
    std::unique_ptr<LinkClient> client;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// CPU time of every thread of the process, so that the work of the link's own threads (archiving and reading
// the frames) shows beside the caller's: milliseconds per iteration, as the counter `all_threads_cpu_ms`.
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State &state) : state_(state), start_(now()) {}
    ~ProcessCpu() {
        if (state_.iterations() > 0)
            state_.counters["all_threads_cpu_ms"] = (now() - start_) * 1e3 / static_cast<double>(state_.iterations());
    }
    ProcessCpu(const ProcessCpu &) = delete;
    ProcessCpu &operator=(const ProcessCpu &) = delete;

private:
    static double now() {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    benchmark::State &state_;
    double start_;
};

void roundTrip(benchmark::State &state, const char *selector, Values arguments = {}) {
    auto &f = fixture();
    ProcessCpu cpu(state);
    for (auto _ : state) {
        auto result = f.client->call(selector, arguments).wait(std::chrono::seconds(60));
        if (!result || !result->isSuccess()) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void BM_GetVaultStatus(benchmark::State &state) {
    roundTrip(state, "getVaultStatus:");
}
void BM_GetVaultItems1000(benchmark::State &state) {
    roundTrip(state, "getVaultItems:");
    state.counters["archive_MB"] = static_cast<double>(archive::archiveValue(fixture().vault).size()) / 1e6;
}

// An empty query lists every item: all 10,000 cross the link and reach the app as its search proxy asks for them.
void BM_LinkSearchAll(benchmark::State &state) {
    auto &f = fixture();
    const Values arguments{Value(std::string()), Value(true), Value(archive::Null{})};
    std::optional<ProcessCpu> cpu(state);
    for (auto _ : state) {
        auto results =
            f.client->callForResults("search:isUserInitiated:type:reply:", arguments).wait(std::chrono::seconds(60));
        if (!results || !results->isSuccess() || results->value().size() != kSearchItems) {
            state.SkipWithError("the search through the link failed");
            break;
        }
        benchmark::DoNotOptimize(results);
    }
    cpu.reset();
    // The reply's rows once the app holds every item, and the archive the results would take as a whole.
    auto results = fixture().searcher.search->search("", true, std::nullopt).result();
    SentItems sent;
    (void)sent.encode(results->value());
    state.counters["rows_kB"] = static_cast<double>(sent.encode(results->value()).value_or("").size()) / 1e3;
    state.counters["archive_MB"] =
        static_cast<double>(archive::archiveValue(objectArray(results->value())).size()) / 1e6;
}
void BM_InProcessSearchAll(benchmark::State &state) {
    auto &f = fixture();
    ProcessCpu cpu(state);
    for (auto _ : state) {
        auto result = f.searcher.search->search("", true, std::nullopt).wait(std::chrono::seconds(60));
        if (!result || result->hasError() || result->value().size() != kSearchItems) {
            state.SkipWithError("the search failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

// The two searches side by side, batches of each taking turns: the goal's figure.
void BM_LinkSearchBesideInProcess(benchmark::State &state) {
    auto &f = fixture();
    const Values arguments{Value(std::string()), Value(true), Value(archive::Null{})};
    qlbench::sideBySide(
        state, 4,
        [&] {
            auto results = f.client->callForResults("search:isUserInitiated:type:reply:", arguments)
                               .wait(std::chrono::seconds(60));
            return results && results->isSuccess() && results->value().size() == kSearchItems;
        },
        [&] {
            auto result = f.searcher.search->search("", true, std::nullopt).wait(std::chrono::seconds(60));
            return result && result->isSuccess() && result->value().size() == kSearchItems;
        });
}

// The two ends of the rows alone, once the reading end holds every item.
void BM_SearchRowsWrite(benchmark::State &state) {
    auto results = fixture().searcher.search->search("", true, std::nullopt).result()->value();
    SentItems sent;
    (void)sent.encode(results);
    for (auto _ : state) benchmark::DoNotOptimize(sent.encode(results));
}
void BM_SearchRowsRead(benchmark::State &state) {
    auto results = fixture().searcher.search->search("", true, std::nullopt).result()->value();
    SentItems sent;
    ReceivedItems received;
    std::string error;
    (void)received.decode(*sent.encode(results), error);
    const std::string rows = *sent.encode(results);
    for (auto _ : state) {
        auto read = received.decode(rows, error);
        if (!read || read->size() != results.size()) {
            state.SkipWithError("the rows did not read");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
}

BENCHMARK(BM_GetVaultStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetVaultItems1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkSearchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessSearchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRowsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRowsRead)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LinkSearchBesideInProcess)->Unit(benchmark::kMillisecond)->UseManualTime();

QLBENCH_SIDE_BY_SIDE_GOAL("search of 10,000 results through the link vs in one process",
                          "BM_LinkSearchBesideInProcess/manual_time", 3.0);

}  // namespace

QLBENCH_MAIN();
