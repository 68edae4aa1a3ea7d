// The vault screen of the app, offscreen, over 10,000 and 100,000 synthetic logins (the vault's items in memory
// as the app holds them once unlocked, the real list interactor and search service over them, the real sidebar,
// list, search bar and item pane):
//
//   BM_UnlockToListShown/N   from the unlocked vault to its list drawn: the screen made and shown, the first query
//                            of a new search service (which reads and indexes the items), the rows of the first
//                            screenful made and the list drawn
//   BM_SearchKeystroke/N     one keystroke in the search field to the result list drawn (the field's wait after
//                            the last keystroke passed at once on the screens' manual clock, so that what is
//                            timed is the work): the owner asked, the query searched, the rows made and drawn;
//                            p50_ms and p95_ms over queries typed letter by letter
//   BM_ScrollStep/N          one step of the mouse wheel down the list to the list drawn; p95_ms, and the rows
//                            that hold a view at the worst step beyond those on screen (rows_beyond_visible)
//   BM_ShownMemory/N         the private memory of this process (USS, from /proc/self/smaps_rollup) with the
//                            screen shown over N items, standing for the app's
//
// With QL_BENCH_SMOKE set (scripts/bench --smoke) only the 10,000-item size is registered.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/VaultScreen.h"
#include "bench/support/goals.h"
#include "bench/support/private_memory.h"
#include "bench/support/synthetic_logins.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_vault_items.h"

using namespace hearthcore;
using namespace qlbench;
using hearthcore::testing::FakeAccountService;
using hearthcore::testing::FakeVaultItems;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void percentiles(benchmark::State &state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
}

// The items of one size, made once.
struct Vault {
    std::shared_ptr<FakeVaultItems> items = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<HostResolverServiceImpl> resolver = std::make_shared<HostResolverServiceImpl>(encryption);
    explicit Vault(int count) { items->items = syntheticLogins(count, nullptr).items; }
};

Vault &vault(int count) {
    static std::map<int, std::unique_ptr<Vault>> vaults;
    auto &v = vaults[count];
    if (!v) v = std::make_unique<Vault>(count);
    return *v;
}

// The screen as the app makes it on unlock: a new search service (its cache empty) and list interactors over the
// vault's items.
struct Screen {
    std::shared_ptr<SearchServiceImpl> search;
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    std::shared_ptr<VaultItemsInteractorImpl> searchInteractor;
    std::shared_ptr<Disposable> watching;
    // The changes the search's interactor announced: each search's results merged in.
    std::shared_ptr<int> searchChanges = std::make_shared<int>(0);
    std::shared_ptr<quenlock::VaultScreen> screen;

    explicit Screen(Vault &v) {
        search = SearchServiceImpl::create(v.items, v.resolver, v.account);
        container->registerInstance<AccountService>(v.account);
        container->registerInstance<SearchService>(search);
        quenlock::VaultScreenServices services;
        services.container = container;
        services.interactor = VaultItemsInteractorImpl::create(v.items, search, v.account);
        services.makeSearchInteractor = [this, &v] {
            searchInteractor = VaultItemsInteractorImpl::create(v.items, search, v.account);
            // Counted when a search's results are merged in (not when the lists are only emptied).
            watching =
                searchInteractor->onChange().addHandler(searchChanges, [](int &changes, const VaultItemChange &change) {
                    if (change.kind == VaultItemChange::Kind::sort || change.kind == VaultItemChange::Kind::query)
                        ++changes;
                });
            return searchInteractor;
        };
        screen = quenlock::VaultScreen::create(std::move(services));
    }
    ~Screen() {
        if (screen && screen->viewIfLoaded()) screen->viewIfLoaded()->hide();
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void show() {
        screen->view()->resize(1120, 720);
        screen->view()->show();
    }
    QWidget *listShown() const { return screen->view()->findChild<QStackedWidget *>("listArea")->currentWidget(); }
};

// Runs the main queue and Qt's events, without moving the screens' clock, until `done` holds (false after 30 s).
// One round at a time, `done` asked after each: the test time's own settling goes round a hundred times while
// any later task waits, which would be timed with the work.
template <class Done>
bool settleUntil(desktop::TestTime &, Done done) {
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Steady::now() > deadline) return false;
        Queue::main()->runPending();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The search field's wait after a keystroke, passed at once: the screens' clock jumps over it.
void passSearchWait(desktop::TestTime &time) {
    time.clock()->advance(std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(screens::SearchBarController::kSearchDebounce + 0.01)));
}

// The item rows a list holds for a vault of `count` logins (its letter headers aside).
bool holdsAll(const screens::VaultItemController &list, int count) {
    return static_cast<int>(list.tableItems().size()) >= count;
}

int rowViews(const screens::VaultItemController &list) {
    auto *table = list.viewIfLoaded() ? list.viewIfLoaded()->findChild<QTableView *>() : nullptr;
    if (!table) return 0;
    int made = 0;
    for (QObject *child : table->viewport()->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isHidden()) ++made;
    return made;
}

void BM_UnlockToListShown(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Vault &v = vault(count);
    desktop::TestTime time;
    for (auto _ : state) {
        const auto start = Steady::now();
        auto s = std::make_unique<Screen>(v);
        s->show();
        if (!settleUntil(time, [&] { return holdsAll(*s->screen->list(), count); })) {
            state.SkipWithError("the list was not shown");
            return;
        }
        s->screen->list()->view()->repaint();
        state.SetIterationTime(msSince(start) / 1000.0);
        s.reset();
        time.settle();
    }
}

// Queries as a user types them, one letter at a time: beginnings of title words and usernames.
std::vector<std::string> typedWords() {
    std::mt19937 random(11);
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i) {
        std::string word = kWords[random() % kWords.size()];
        word = ascii(word).substr(0, 3 + random() % 3);
        if (i % 4 == 3) word = kFirstNames[random() % kFirstNames.size()].substr(0, 4);
        out.push_back(word);
    }
    return out;
}

void BM_SearchKeystroke(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Vault &v = vault(count);
    desktop::TestTime time;
    Screen s(v);
    s.show();
    if (!settleUntil(time, [&] { return holdsAll(*s.screen->list(), count); })) {
        state.SkipWithError("the list was not shown");
        return;
    }
    auto bar = s.screen->searchBar();
    auto *field = bar->searchTextField();
    const std::vector<std::string> words = typedWords();
    std::vector<double> ms;
    std::size_t word = 0, letter = 0;
    for (auto _ : state) {
        if (letter == 0) {
            // A new word: the field emptied (the results list goes), untimed.
            state.PauseTiming();
            bar->startSearch();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            time.advance(screens::SearchBarController::kSearchDebounce + 0.02);
            settleUntil(time, [&] { return s.screen->searchList() == nullptr; });
            state.ResumeTiming();
        }
        const std::string &typing = words[word % words.size()];
        const std::string query = typing.substr(0, letter + 1);
        // What the list is to hold, found beforehand: the wait below ends on the results of this query.
        const std::size_t expected = s.search->search(query, true, std::nullopt).result()->value().size();
        const int before = *s.searchChanges;
        const auto start = Steady::now();
        QTest::keyClick(field, typing[letter]);
        passSearchWait(time);
        const bool shown = settleUntil(time, [&] {
            auto results = s.screen->searchList();
            return results && s.searchInteractor && s.searchInteractor->query() == query && *s.searchChanges > before &&
                   results->tableItems().size() == expected && s.listShown() == results->viewIfLoaded();
        });
        if (!shown) {
            state.SkipWithError("the results were not shown");
            return;
        }
        s.screen->searchList()->view()->repaint();
        const double took = msSince(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
        if (++letter == typing.size()) {
            letter = 0;
            ++word;
        }
    }
    percentiles(state, ms);
}

void BM_ScrollStep(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Vault &v = vault(count);
    desktop::TestTime time;
    Screen s(v);
    s.show();
    if (!settleUntil(time, [&] { return holdsAll(*s.screen->list(), count); })) {
        state.SkipWithError("the list was not shown");
        return;
    }
    auto list = s.screen->list();
    auto *table = list->view()->findChild<QTableView *>();
    QScrollBar *scroll = table->verticalScrollBar();
    // A wheel step: three rows.
    const int step = 3 * table->verticalHeader()->defaultSectionSize();
    const int visible = table->viewport()->height() / table->verticalHeader()->defaultSectionSize() + 1;
    std::vector<double> ms;
    int worst = 0;
    for (auto _ : state) {
        if (scroll->value() >= scroll->maximum()) {
            state.PauseTiming();
            scroll->setValue(0);
            time.settle();
            state.ResumeTiming();
        }
        const auto start = Steady::now();
        scroll->setValue(scroll->value() + step);
        QCoreApplication::sendPostedEvents();
        list->view()->repaint();
        const double took = msSince(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
        state.PauseTiming();
        // Rows that left the screen go with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        worst = std::max(worst, rowViews(*list));
        state.ResumeTiming();
    }
    percentiles(state, ms);
    state.counters["visible_rows"] = visible;
    state.counters["rows_beyond_visible"] = std::max(0, worst - visible);
}

void BM_ShownMemory(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Vault &v = vault(count);
    desktop::TestTime time;
    Screen s(v);
    s.show();
    if (!settleUntil(time, [&] { return holdsAll(*s.screen->list(), count); })) {
        state.SkipWithError("the list was not shown");
        return;
    }
    s.screen->view()->repaint();
    double uss = 0;
    for (auto _ : state) {
        uss = privateMemory(getpid()).uss;
        benchmark::DoNotOptimize(uss);
    }
    state.counters["uss_MB"] = uss;
}

}  // namespace

QLBENCH_TIME_GOAL("unlock to the list shown at 10,000 items, s", "BM_UnlockToListShown/10000/iterations:10/manual_time",
                  0.300);
QLBENCH_COUNTER_GOAL("a keystroke in the search field to the list drawn at 10,000 items, p95 ms",
                     "BM_SearchKeystroke/10000/iterations:60/manual_time", "p95_ms", 16.0);
QLBENCH_COUNTER_GOAL("a scroll step's frame at 100,000 items, p95 ms",
                     "BM_ScrollStep/100000/iterations:400/manual_time", "p95_ms", 8.0);
QLBENCH_COUNTER_GOAL("rows with a view beyond those on screen while scrolling 100,000 items",
                     "BM_ScrollStep/100000/iterations:400/manual_time", "rows_beyond_visible", 24.0);
QLBENCH_COUNTER_GOAL("private memory (USS) with 10,000 items shown, MB", "BM_ShownMemory/10000/iterations:1", "uss_MB",
                     80.0);

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return runMain(argc, argv, [] {
        MAINAPP = true;
        desktop::testApplication();
        for (int64_t n : sizeList({10000, 100000})) {
            benchmark::RegisterBenchmark("BM_UnlockToListShown", BM_UnlockToListShown)
                ->Arg(n)
                ->UseManualTime()
                ->Iterations(10)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_SearchKeystroke", BM_SearchKeystroke)
                ->Arg(n)
                ->UseManualTime()
                ->Iterations(60)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_ScrollStep", BM_ScrollStep)
                ->Arg(n)
                ->UseManualTime()
                ->Iterations(400)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_ShownMemory", BM_ShownMemory)->Arg(n)->Iterations(1);
        }
    });
}
