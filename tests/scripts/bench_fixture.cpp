// A tiny benchmark program for the test of scripts/bench: QL_FIXTURE_KIND 0 measures and meets its goals, 1 reports
// an error from one run, 2 misses its goal, 3 has a goal whose run no benchmark makes, 4 has no goals at all.
#include <benchmark/benchmark.h>

#include "bench/support/goals.h"

namespace {

void BM_Sum(benchmark::State &state) {
    long sum = 0;
    for (auto _ : state) {
        for (long i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(sum += i);
    }
#if QL_FIXTURE_KIND == 1
    if (state.range(0) == 10) state.SkipWithError("the fixture's run failed");
#endif
    state.counters["numbers"] = static_cast<double>(state.range(0));
}

// The sum of 1,000 numbers beside the sum of 10: about a hundred times as long.
void BM_SumBesideSmallerSum(benchmark::State &state) {
    long sum = 0;
    const auto sumOf = [&](long n) {
        for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(sum += i);
        return true;
    };
    qlbench::sideBySide(
        state, 100, [&] { return sumOf(1000); }, [&] { return sumOf(10); });
}

}  // namespace

BENCHMARK(BM_Sum)->Apply(qlbench::sizes<10, 1000>);
BENCHMARK(BM_SumBesideSmallerSum)->UseManualTime();
#if QL_FIXTURE_KIND == 2
QLBENCH_TIME_GOAL("sum of 10 numbers, s", "BM_Sum/10", 1e-15);
#elif QL_FIXTURE_KIND != 4
QLBENCH_TIME_GOAL("sum of 10 numbers, s", "BM_Sum/10", 1.0);
#endif
#if QL_FIXTURE_KIND == 3
QLBENCH_TIME_GOAL("sum of 100 numbers, s", "BM_Sum/100", 1.0);
#endif
#if QL_FIXTURE_KIND != 4
QLBENCH_RATIO_GOAL("sum of 1000 against 10", "BM_Sum/1000", "BM_Sum/10", 1e9);
QLBENCH_COUNTER_GOAL("numbers summed", "BM_Sum/10", "numbers", 10.0);
QLBENCH_SIDE_BY_SIDE_GOAL("sum of 1000 beside 10", "BM_SumBesideSmallerSum/manual_time", 1e9);
#endif
QLBENCH_MAIN();
