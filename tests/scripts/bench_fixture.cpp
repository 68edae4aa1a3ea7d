// A tiny benchmark program for the test of scripts/bench: QL_FIXTURE_KIND 0 measures and meets its goal, 1 reports
// an error from one run, 2 misses its goal.
#include <benchmark/benchmark.h>

#include "support/goals.h"

namespace {

void BM_Sum(benchmark::State &state) {
    long sum = 0;
    for (auto _ : state) {
        for (long i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(sum += i);
    }
#if QL_FIXTURE_KIND == 1
    if (state.range(0) == 10) state.SkipWithError("the fixture's run failed");
#endif
}

}  // namespace

BENCHMARK(BM_Sum)->Apply(qlbench::sizes<10, 1000>);
#if QL_FIXTURE_KIND == 2
QLBENCH_TIME_GOAL("sum of 10 numbers, s", "BM_Sum/10", 1e-15);
#else
QLBENCH_TIME_GOAL("sum of 10 numbers, s", "BM_Sum/10", 1.0);
#endif
QLBENCH_RATIO_GOAL("sum of 1000 against 10", "BM_Sum/1000", "BM_Sum/10", 1e9);
QLBENCH_MAIN();
