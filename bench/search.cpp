// Search, page match, list sort and the first search after unlock over 1,000, 10,000 and 100,000 synthetic
// logins (varied titles, hosts and usernames, built through the item model and, for the first search, stored
// through the vault store with the crypto core's real item encryption), each typed query and page match timed on
// its own so that the p50 and p95 of a mixed set come out as counters, with the page faults a query takes
// (faults: a result block the allocator maps anew is faulted in page by page); beside them the floor, a plain
// in-memory scan over the same lower-cased fields for the same queries.
//
//   BM_TypedQuery/N          search() with typed queries of 3 to 12 characters, one or two words
//   BM_TypedShortQuery/N     search() with typed queries of 1 or 2 characters
//   BM_FloorTypedQuery/N     the plain scan for the 3-12 character queries
//   BM_FloorShortQuery/N     the plain scan for the 1-2 character queries
//   BM_PageMatch/N           search() with page addresses (most of them hosts of stored logins); first_ms is the
//                            first page match over a new cache, which reads the logins' hosts
//   BM_Resort/N/order        the list interactor's full re-sort into one order from another
//   BM_CacheMemory/N         heap held by the search cache (counter cache_MB) and by the items (items_MB)
//   BM_FirstSearchAfterUnlock/N  a new search service's first search over the vault store: read, decrypt, index,
//                            search; heap held afterwards by the read items and the cache (held_MB, the main
//                            arena's only) and the resident memory of the process (rss_MB), whose vault a child
//                            run made; its stages timed again on their own after the first: the store's whole
//                            read (read_ms) and the search index over the list (index_ms); the CPU time of all
//                            threads during the first (cpu_s)
//
// The program runs under the helper's heap settings (bounded arenas, large blocks mapped apart), as the search does.
//
// With QL_BENCH_SMOKE set (scripts/bench --smoke) only the 1,000-item size is registered.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "QuenlockHelper/Agent/HeapTrim.h"
#include "bench/support/goals.h"
#include "bench/support/synthetic_logins.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::testing;
using qlbench::capitalised;
using qlbench::kFirstNames;
using qlbench::kWords;
using qlbench::Synthetic;
using qlbench::syntheticLogins;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<int> sizes() {
    if (std::getenv("QL_BENCH_SMOKE") != nullptr) return {1000};
    return {1000, 10000, 100000};
}

double heapBytes() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// CPU time of every thread of the process so far, in seconds.
double processCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Page faults of the process so far that needed no read from disk: a block the allocator maps anew is faulted in
// page by page.
long minorFaults() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Queries as a user types them: prefixes of title words, host pieces and usernames, some of two words, some in
// capitals; and the one- and two-character beginnings of such queries.
std::vector<std::string> typedQueries(bool shortOnes) {
    std::mt19937 random(7);
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
        const std::string &word = kWords[random() % kWords.size()];
        if (shortOnes) {
            out.push_back(word.substr(0, 1 + random() % 2));
            continue;
        }
        std::string query = word.substr(0, std::min<std::size_t>(word.size(), 3 + random() % 6));
        if (i % 4 == 0) query = capitalised(word) + " " + kWords[random() % kWords.size()].substr(0, 2);
        if (i % 9 == 0) query = kFirstNames[random() % kFirstNames.size()] + "." + word.substr(0, 2);
        if (i % 13 == 0) query = std::string("zzq").append(std::to_string(i));  // no hit
        out.push_back(query.substr(0, 12));
    }
    return out;
}

// ---- fixtures, one per size, built on first use ----

struct Memory {
    std::shared_ptr<FakeVaultItems> vault = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<HostResolverServiceImpl> resolver = std::make_shared<HostResolverServiceImpl>(encryption);
    std::shared_ptr<SearchServiceImpl> search = SearchServiceImpl::create(vault, resolver, account);
    std::vector<std::string> hosts;
    // The floor's fields: the lower-cased name, website and username of each item, laid out in item order.
    std::vector<std::array<std::string, 3>> fields;
    double itemsBytes = 0, cacheBytes = 0, firstPageMatchMs = 0;

    explicit Memory(int count) {
        const double before = heapBytes();
        Synthetic synthetic = syntheticLogins(count, nullptr);
        vault->items = std::move(synthetic.items);
        hosts = std::move(synthetic.hosts);
        const double withItems = heapBytes();
        (void)search->search("", true, std::nullopt).result();  // fills the cache
        cacheBytes = heapBytes() - withItems;
        itemsBytes = withItems - before;
        // The first page match reads the logins' hosts once for the cache; it is timed here, not in the p95.
        const auto start = Clock::now();
        (void)search->search("https://" + hosts.front() + "/", false, std::nullopt).result();
        firstPageMatchMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fields.reserve(vault->items.size());
        for (const auto &item : vault->items) {
            auto login = std::static_pointer_cast<LoginItemMetadata>(item->metadata());
            fields.push_back({strings::lowercased(login->name()), strings::lowercased(login->website().value_or("")),
                              strings::lowercased(login->username().value_or(""))});
        }
    }
};

Memory &memory(int count) {
    static std::map<int, std::unique_ptr<Memory>> fixtures;
    auto &f = fixtures[count];
    if (!f) f = std::make_unique<Memory>(count);
    return *f;
}

// Times each run of `work` on its own and reports the p50 and p95 in milliseconds, and the page faults a run.
template <class Work>
void timedEach(benchmark::State &state, std::size_t kinds, Work work) {
    std::vector<double> ms;
    std::size_t i = 0, hits = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        const auto start = Clock::now();
        hits += work(i++ % kinds);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["faults"] =
        static_cast<double>(minorFaults() - faultsBefore) / static_cast<double>(std::max<std::size_t>(1, ms.size()));
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(1, ms.size()));
}

void typedQuery(benchmark::State &state, bool shortOnes) {
    Memory &f = memory(static_cast<int>(state.range(0)));
    static const std::vector<std::string> queries[2] = {typedQueries(false), typedQueries(true)};
    const auto &list = queries[shortOnes ? 1 : 0];
    timedEach(state, list.size(), [&](std::size_t k) {
        auto results = f.search->search(list[k], true, std::nullopt).result();
        return results->value().size();
    });
}
void BM_TypedQuery(benchmark::State &state) {
    typedQuery(state, false);
}
void BM_TypedShortQuery(benchmark::State &state) {
    typedQuery(state, true);
}

// The floor: every word of the lower-cased query in one of the lower-cased fields, counting the hits.
void floorQuery(benchmark::State &state, bool shortOnes) {
    Memory &f = memory(static_cast<int>(state.range(0)));
    static const std::vector<std::string> queries[2] = {typedQueries(false), typedQueries(true)};
    const auto &list = queries[shortOnes ? 1 : 0];
    timedEach(state, list.size(), [&](std::size_t k) {
        const std::string query = strings::lowercased(list[k]);
        std::vector<std::string_view> words;
        for (std::size_t pos = 0; pos < query.size();) {
            std::size_t end = std::min(query.find(' ', pos), query.size());
            if (end > pos) words.emplace_back(std::string_view(query).substr(pos, end - pos));
            pos = end + 1;
        }
        std::size_t hits = 0;
        for (const auto &item : f.fields) {
            bool all = !words.empty();
            for (auto word : words) {
                all = all && (item[0].find(word) != std::string::npos || item[1].find(word) != std::string::npos ||
                              item[2].find(word) != std::string::npos);
            }
            hits += all ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
        return hits;
    });
}
void BM_FloorTypedQuery(benchmark::State &state) {
    floorQuery(state, false);
}
void BM_FloorShortQuery(benchmark::State &state) {
    floorQuery(state, true);
}

void BM_PageMatch(benchmark::State &state) {
    Memory &f = memory(static_cast<int>(state.range(0)));
    std::vector<std::string> pages;
    std::mt19937 random(11);
    for (int i = 0; i < 100; ++i) {
        if (i % 5 == 4) {
            pages.push_back(std::string("https://www.unknown").append(std::to_string(i)).append(".example.com/login"));
        } else {
            pages.push_back("https://" + f.hosts[random() % f.hosts.size()] + "/login?next=%2F");
        }
    }
    timedEach(state, pages.size(),
              [&](std::size_t k) { return f.search->search(pages[k], false, std::nullopt).result()->value().size(); });
    state.counters["first_ms"] = f.firstPageMatchMs;
}

// A full re-sort into one order from another, as a change of the order does it.
void BM_Resort(benchmark::State &state) {
    Memory &f = memory(static_cast<int>(state.range(0)));
    const auto order = static_cast<SortType>(state.range(1));
    const SortType other = order == SortType::recentlyAdded ? SortType::recentlyUsed : SortType::recentlyAdded;
    auto interactor = VaultItemsInteractorImpl::create(f.vault, f.search, f.account);
    interactor->setQuery("", true, other, std::nullopt, false);
    Queue::main()->runUntilIdle();
    for (auto _ : state) {
        interactor->sort(order);
        Queue::main()->runUntilIdle();
        state.PauseTiming();
        interactor->sort(other);
        Queue::main()->runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["items"] = interactor->count();
    state.SetLabel(std::string(sorttype::rawValue(order)));
}

void BM_CacheMemory(benchmark::State &state) {
    Memory &f = memory(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(f.cacheBytes);
    state.counters["cache_MB"] = f.cacheBytes / 1e6;
    state.counters["items_MB"] = f.itemsBytes / 1e6;
}

// ---- the first search after unlock, over the vault store ----

// The database passphrase in memory; the store asks for nothing else.
class PassphraseOnly final : public PersistenceService {
public:
    Result<std::string> getString(const std::string &key) override {
        if (key != VaultServiceImpl::getFilePPKey() || passphrase_.empty()) return missing();
        return passphrase_;
    }
    Result<SecretString> getSecret(const std::string &key, bool) override {
        Result<std::string> text = getString(key);
        if (text.hasError()) return text.error();
        return SecretString(text.value().begin(), text.value().end());
    }
    Result<Unit> persist(const std::string &key, const std::string &value, bool) override {
        if (key != VaultServiceImpl::getFilePPKey()) return missing();
        passphrase_ = value;
        return Unit{};
    }
    std::shared_ptr<EncryptionService> getEncryptionService() const override { return nullptr; }
    Result<Unit> deleteValue(const std::string &) override { return missing(); }
    Result<Unit> persist(const std::string &, const Json &) override { return missing(); }
    Result<Unit> persistToDefaults(UserDefaultKey, const std::optional<PropertyList> &) override { return missing(); }
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &,
                                                         const std::optional<PropertyList> &) override {
        return missing();
    }
    Result<Json> getDictionary(const std::string &) override { return missing(); }
    Result<PropertyList> getFromDefaults(UserDefaultKey) override { return missing(); }
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &) override { return missing(); }
    Result<Unit> deleteFromDefaults(UserDefaultKey) override { return missing(); }
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &) override { return missing(); }
    bool clearKeychain() override { return false; }
    bool hasAccessibleValueInKeychain(const std::string &) override { return false; }

private:
    static SharedError missing() { return SharedError::persistenceError(PersistenceError::keyNotFound); }
    std::string passphrase_;
};

template <class T>
T await(const Future<T> &future) {
    auto result = future.wait(std::chrono::seconds(900));
    if (!result || result->hasError()) {
        std::fprintf(stderr, "the store or the search failed\n");
        std::exit(1);
    }
    return result->value();
}

// The vault the first search reads is made by a child run of this program (`--make-vault DIR COUNT`), so the
// resident memory measured after the first search is that of a process that has only unlocked and searched, as
// the helper after an unlock, not one that has also made and inserted every item.
constexpr const char *kPassword = "correct horse battery";

std::string readFile(const fs::path &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool writeFile(const fs::path &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

struct Stored {
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<HostResolverServiceImpl> resolver = std::make_shared<HostResolverServiceImpl>(encryption);
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<PassphraseOnly> passphrase = std::make_shared<PassphraseOnly>();
    std::shared_ptr<VaultServiceImpl> store;
    std::shared_ptr<VaultItemSource> items;
    fs::path root;

    // Opens the keyring (made anew when `keys` is empty, with the lowest key-derivation factors: opening it is not
    // what is measured) and the store in `folder`, through the codec the product's catalogue gives the store: rows
    // become items through the item services.
    Stored(fs::path folder, std::optional<Json> keys) : root(std::move(folder)) {
        if (!keys) {
            Result<Json> made = encryption->generate(kPassword, "", 524288, 16777216);
            if (made.hasError()) fail("cannot make the keyring");
            keys = made.value();
        }
        if (encryption->initEncryption(*keys, kPassword, "").hasError()) fail("cannot open the keyring");
        (void)encryption->changeKeyringTimeout(0);
        keySet = *keys;
        auto codec = std::make_shared<ItemServicesRowCodec>(
            std::make_shared<VaultItemServiceImpl>(encryption),
            std::make_shared<LoginItemServiceImpl>(resolver, encryption),
            std::make_shared<CreditCardItemServiceImpl>(encryption), std::make_shared<NoteItemServiceImpl>(encryption));
        store = VaultServiceImpl::create(passphrase, codec, {root, {}});
    }
    Json keySet;
    bool removeFolder = true;

    static void fail(const char *what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

    // The child's part: a new vault of `count` logins in `folder`, with its keyring and passphrase beside it.
    static int makeVault(const fs::path &folder, int count) {
        Stored made(folder, std::nullopt);
        made.removeFolder = false;
        await(made.store->createDB());
        auto content = std::make_shared<EncryptedContent>(
            made.encryption->encrypt(Json{{"password", "hunter2-but-longer"}}, "KG").value().dump());
        await(made.store->bulkInsertVaultItems(syntheticLogins(count, content).items));
        const std::string pass = made.passphrase->getString(VaultServiceImpl::getFilePPKey()).value();
        return writeFile(folder / "keys.json", made.keySet.dump()) && writeFile(folder / "passphrase", pass) ? 0 : 1;
    }

    // The parent's part: a vault made by a child, then opened here.
    static std::unique_ptr<Stored> madeByAChild(int count) {
        std::string pattern = (fs::temp_directory_path() / "ql-bench-search-XXXXXX").string();
        const fs::path folder = ::mkdtemp(pattern.data());
        const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --make-vault '" +
                                    folder.string() + "' " + std::to_string(count);
        if (std::system(command.c_str()) != 0) fail("the child could not make the vault");
        std::optional<Json> keys = Json::parse(readFile(folder / "keys.json"), nullptr, false);
        if (keys->is_discarded()) fail("the child left no keyring");
        auto stored = std::make_unique<Stored>(folder, keys);
        if (stored->passphrase->persist(VaultServiceImpl::getFilePPKey(), readFile(folder / "passphrase"), false)
                .hasError()) {
            fail("the child left no passphrase");
        }
        stored->items = itemSourceOf(stored->store);
        return stored;
    }

    ~Stored() {
        items.reset();
        store.reset();
        std::error_code ec;
        if (removeFolder) fs::remove_all(root, ec);
    }
};

void BM_FirstSearchAfterUnlock(benchmark::State &state) {
    static std::map<int, std::unique_ptr<Stored>> fixtures;
    auto &f = fixtures[static_cast<int>(state.range(0))];
    if (!f) f = Stored::madeByAChild(static_cast<int>(state.range(0)));
    std::size_t hits = 0;
    bool first = true;
    for (auto _ : state) {
        const double before = heapBytes();
        const double cpuBefore = processCpuSeconds();
        auto search = SearchServiceImpl::create(f->items, f->resolver, f->account);
        hits = await(search->search("maple", true, std::nullopt)).size();
        state.PauseTiming();
        if (first) {
            // On a shared machine the wall time follows the load; the CPU time spent on all threads does not.
            state.counters["cpu_s"] = processCpuSeconds() - cpuBefore;
            // Once the store is idle (it gives the read threads' freed pages back after handing out the list): the
            // items the first read made and the cache built over them.
            for (const std::shared_ptr<SerialQueue> &queue : {f->store->workQueue(), f->store->heapTrimQueue()}) {
                Promise<Unit> idle;
                queue->async([idle]() mutable { idle.success(Unit{}); });
                (void)await(idle.future());
            }
            state.counters["held_MB"] = (heapBytes() - before) / 1e6;
            state.counters["rss_MB"] = residentBytes() / 1e6;
            first = false;
            // Its stages, timed again on their own: the store's whole read, then the search index over its list.
            const auto start = Clock::now();
            std::vector<VaultItemPtr> read = await(f->items->getVaultItems());
            const auto readDone = Clock::now();
            const SearchServiceImpl::Cache index(std::move(read));
            state.counters["read_ms"] = std::chrono::duration<double, std::milli>(readDone - start).count();
            state.counters["index_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - readDone).count();
        }
        search.reset();
        state.ResumeTiming();
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void registerAll() {
    // First, while the process holds nothing else: its resident memory is then that of the read and the cache.
    for (int n : sizes()) {
        benchmark::RegisterBenchmark("BM_FirstSearchAfterUnlock", BM_FirstSearchAfterUnlock)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(n >= 100000 ? 1 : 3);
    }
    for (int n : sizes()) {
        benchmark::RegisterBenchmark("BM_CacheMemory", BM_CacheMemory)->Arg(n)->Iterations(1);
        benchmark::RegisterBenchmark("BM_TypedQuery", BM_TypedQuery)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FloorTypedQuery", BM_FloorTypedQuery)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TypedShortQuery", BM_TypedShortQuery)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FloorShortQuery", BM_FloorShortQuery)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PageMatch", BM_PageMatch)->Arg(n)->Unit(benchmark::kMillisecond);
        for (SortType order : {SortType::alphabetical, SortType::recentlyUsed, SortType::recentlyAdded}) {
            benchmark::RegisterBenchmark("BM_Resort", BM_Resort)
                ->Args({n, static_cast<int>(order)})
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

QLBENCH_COUNTER_GOAL("typed queries of 3-12 characters at 100,000, p95 ms", "BM_TypedQuery/100000", "p95_ms", 16.0);
QLBENCH_COUNTER_GOAL("typed queries of 1-2 characters at 100,000, p95 ms", "BM_TypedShortQuery/100000", "p95_ms", 16.0);
QLBENCH_TIME_GOAL("first search after unlock at 100,000, s", "BM_FirstSearchAfterUnlock/100000/iterations:1/real_time",
                  1.0);
QLBENCH_COUNTER_GOAL("resident memory after the first search at 100,000, MB",
                     "BM_FirstSearchAfterUnlock/100000/iterations:1/real_time", "rss_MB", 150.0);

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--make-vault") return Stored::makeVault(argv[2], std::atoi(argv[3]));
    // The search runs in the helper, so it is measured under the helper's heap settings, set as the helper sets
    // them: before any thread exists.
    quenlockhelper::configureHelperHeap();
    return qlbench::runMain(argc, argv, registerAll);
}
