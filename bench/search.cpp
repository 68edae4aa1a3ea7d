// One typed query (`search`) and one page match (an address search) over 10,000 unlocked logins held in the
// search service's cache, and a full re-sort of the vault list, each beside a plain lower-cased substring scan
// over the same items. Targets: search and match within 2 ms, a re-sort within 10 ms, on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Foundation/Queue.h"
#include "Core/Foundation/StringHelpers.h"
#include "Core/Search/VaultItemsInteractorImpl.h"
#include "Core/Encryption/EncryptionServiceImpl.h"
#include "Core/Hosts/HostResolverServiceImpl.h"
#include "Core/Search/SearchServiceImpl.h"
#include "support/fake_account_service.h"
#include "support/fake_vault_items.h"

namespace {

using namespace hearthcore;
using namespace hearthcore::testing;

constexpr int kItems = 10000;

struct Fixture {
    Fixture() {
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            vault->items.push_back(makeLogin({
                .name = (i % 3 ? "Site " : "Shop ") + n + " account",
                .username = "user" + n + "@mail.example",
                .website = "https://www.site" + n + ".example" + std::to_string(i % 50) + ".com/login",
                .loginUrl = "https://login.site" + n + ".example" + std::to_string(i % 50) + ".com/signin",
                .dateCreated = Date(std::chrono::duration<double>(1.6e9 + (i * 7919) % kItems)),
                .dateUpdated = Date(std::chrono::duration<double>(1.6e9 + (i * 104729) % kItems)),
            }));
        }
        // Fill the cache once; every measured search then runs over it.
        (void)search->search("", true, std::nullopt).result();
    }
    std::shared_ptr<FakeVaultItems> vault = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<HostResolverServiceImpl> resolver =
        std::make_shared<HostResolverServiceImpl>(std::make_shared<EncryptionServiceImpl>());
    std::shared_ptr<SearchServiceImpl> search = SearchServiceImpl::create(vault, resolver, account);
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_Search(benchmark::State &state) {
    Fixture &f = fixture();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto results = f.search->search("site 4243", true, std::nullopt).result();
        hits = results->value().size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);

void BM_Match(benchmark::State &state) {
    Fixture &f = fixture();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto results = f.search->search("https://login.site4242.example42.com/signin?next=%2F", false, std::nullopt).result();
        hits = results->value().size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_Match)->Unit(benchmark::kMicrosecond);

// The floor: lower-case each name and look for the text, nothing else.
void BM_PlainSubstringScan(benchmark::State &state) {
    Fixture &f = fixture();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const std::string query = strings::lowercased("Site 4243");
        for (const auto &item : f.vault->items) {
            if (strings::lowercased(item->metadata()->name()).find(query) != std::string::npos) ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_PlainSubstringScan)->Unit(benchmark::kMicrosecond);

// The same floor over the addresses a page match reads.
void BM_PlainHostSubstringScan(benchmark::State &state) {
    Fixture &f = fixture();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const std::string host = "login.site4242.example42.com";
        for (const auto &item : f.vault->items) {
            auto login = std::static_pointer_cast<LoginItemMetadata>(item->metadata());
            if (strings::lowercased(*login->website()).find(host) != std::string::npos ||
                strings::lowercased(login->loginUrl().value_or("")).find(host) != std::string::npos) {
                ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_PlainHostSubstringScan)->Unit(benchmark::kMicrosecond);

// A full re-sort of the list into one order from another, as a change of the order does it.
void BM_InteractorResort(benchmark::State &state) {
    Fixture &f = fixture();
    const auto order = static_cast<SortType>(state.range(0));
    auto interactor = VaultItemsInteractorImpl::create(f.vault, f.search, f.account);
    interactor->setQuery("", true, SortType::recentlyAdded, std::nullopt, false);
    Queue::main()->runUntilIdle();
    for (auto _ : state) {
        interactor->sort(order);
        Queue::main()->runUntilIdle();
        state.PauseTiming();
        interactor->sort(order == SortType::recentlyAdded ? SortType::recentlyUsed : SortType::recentlyAdded);
        Queue::main()->runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["items"] = interactor->count();
    state.SetLabel(std::string(sorttype::rawValue(order)));
}
BENCHMARK(BM_InteractorResort)
    ->Arg(static_cast<int>(SortType::alphabetical))
    ->Arg(static_cast<int>(SortType::recentlyUsed))
    ->Arg(static_cast<int>(SortType::recentlyAdded))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
