// Goals for the benchmark programs, and a main that fails when a run breaks or misses its goal.
//
//   BENCHMARK(BM_Read)->Apply(qlbench::sizes<1000, 10000, 100000>)->MinTime(qlbench::minTime(1.0));
//   QLBENCH_RATIO_GOAL("whole read 10k vs raw", "BM_Read/10000", "BM_RawRead/10000", 2.0);
//   QLBENCH_COUNTER_GOAL("peak RSS 100k, MB", "BM_Read/100000", "peak_MB", 150.0);
//   QLBENCH_TIME_GOAL("first sync 10k, s", "BM_FirstSync/10000", 10.0);
//   QLBENCH_SIDE_BY_SIDE_GOAL("seal vs raw box", "BM_SealBesideRaw/manual_time", 3.0);
//   QLBENCH_MAIN();
//
// A ratio goal compares the CPU times of two runs (the benchmark thread's, or the whole process's for runs that ask
// for MeasureProcessCPUTime): the wall times of two runs made seconds apart on a shared machine follow whatever
// else ran meanwhile. Work measured against a baseline whose wall time matters, or whose threads are not all in
// this process, is measured side by side (sideBySide below) and checked with a side-by-side goal.
//
// A full run fails when a run reports an error, when a goal is missed, when a goal's run is missing ("not run"), and
// when the program has no goals at all. A run restricted by --benchmark_filter checks the goals whose runs it made
// and lists the others as filtered out. A smoke run (QL_BENCH_SMOKE set, as `scripts/bench --smoke` sets it)
// registers only the smallest size of each benchmark and the shortest minimum time, and reports the goals whose runs
// it made without enforcing them; any run that calls SkipWithError still fails it.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace qlbench {

inline bool smoke() {
    return std::getenv("QL_BENCH_SMOKE") != nullptr;
}

// The sizes to measure: all of them in a normal run, only the first in a smoke run.
inline std::vector<int64_t> sizeList(std::initializer_list<int64_t> all) {
    std::vector<int64_t> v(all);
    if (smoke() && !v.empty()) v.resize(1);
    return v;
}

// For Benchmark::Apply: one Arg per size of sizeList, as in ->Apply(qlbench::sizes<1000, 10000>).
template <int64_t... N>
void sizes(benchmark::internal::Benchmark *b) {
    for (int64_t n : sizeList({N...})) b->Arg(n);
}

// A benchmark's own minimum time, cut to the smoke run's in a smoke run (a per-benchmark MinTime would
// otherwise override the command line's).
inline double minTime(double seconds) {
    return smoke() ? 0.001 : seconds;
}

struct Goal {
    enum class Kind { ratio, counter, time, sideBySide };
    Kind kind;
    std::string name;
    std::string run;    // the run measured
    std::string other;  // ratio: the baseline run; counter: the counter's name
    double limit;       // the measured figure must be at most this
};

inline std::vector<Goal> &goals() {
    static std::vector<Goal> g;
    return g;
}

inline int addGoal(Goal goal) {
    goals().push_back(std::move(goal));
    return 0;
}

// The counter a side-by-side run reports: the measured work's time over its baseline's.
inline constexpr const char *kSideBySideCounter = "vs_baseline";

struct Measured {
    std::vector<double> seconds;     // real time per iteration of each repetition
    std::vector<double> cpuSeconds;  // CPU time per iteration of each repetition
    std::map<std::string, std::vector<double>> counters;
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Shows the runs as the console reporter does and keeps what the goals need.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                errors.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            if (run.run_type != Run::RT_Iteration) continue;
            Measured &m = measured[run.benchmark_name()];
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            m.seconds.push_back(run.GetAdjustedRealTime() / unit);
            m.cpuSeconds.push_back(run.GetAdjustedCPUTime() / unit);
            for (const auto &[name, counter] : run.counters) m.counters[name].push_back(counter.value);
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Measured> measured;
    std::vector<std::string> errors;
};

// How a run of the program is judged.
enum class RunKind {
    full,      // every goal must have its run and be met
    filtered,  // --benchmark_filter chose the runs: the goals of the runs made must be met
    smoke,     // the goals are shown, not enforced
};

// Prints the goal table; returns whether the run passes its goals (see RunKind).
inline bool checkGoals(const RecordingReporter &reporter, RunKind kind) {
    if (goals().empty()) {
        if (kind != RunKind::full) return true;
        std::fprintf(stderr, "FAILED: the program has no goals\n");
        return false;
    }
    bool met = true;
    std::printf("\n%-72s %14s %10s  %s\n", "goal", "measured", "at most", "result");
    for (const Goal &goal : goals()) {
        auto it = reporter.measured.find(goal.run);
        double value = 0;
        bool have = it != reporter.measured.end() && !it->second.seconds.empty();
        if (have) {
            switch (goal.kind) {
                case Goal::Kind::time:
                    value = median(it->second.seconds);
                    break;
                case Goal::Kind::counter:
                case Goal::Kind::sideBySide: {
                    const std::string counter = goal.kind == Goal::Kind::counter ? goal.other : kSideBySideCounter;
                    auto c = it->second.counters.find(counter);
                    have = c != it->second.counters.end();
                    if (have) value = median(c->second);
                    break;
                }
                case Goal::Kind::ratio: {
                    auto base = reporter.measured.find(goal.other);
                    have = base != reporter.measured.end() && !base->second.cpuSeconds.empty() &&
                           median(base->second.cpuSeconds) > 0;
                    if (have) value = median(it->second.cpuSeconds) / median(base->second.cpuSeconds);
                    break;
                }
            }
        }
        const bool enforce = kind != RunKind::smoke;
        const char *result = "not run";
        if (have) {
            const bool ok = value <= goal.limit;
            result = ok ? "ok" : (enforce ? "MISSED" : "missed (smoke run, not enforced)");
            if (!ok && enforce) met = false;
        } else if (kind == RunKind::full) {
            // A goal whose run is missing says nothing about the goal: a full run does not pass on it.
            result = "NOT RUN";
            met = false;
        } else if (kind == RunKind::filtered) {
            result = "not run (filtered out)";
        }
        const bool isRatio = goal.kind == Goal::Kind::ratio || goal.kind == Goal::Kind::sideBySide;
        const char *suffix = isRatio ? "x" : "";
        if (have)
            std::printf("%-72s %13.4g%-1s %9.4g%-1s  %s\n", goal.name.c_str(), value, suffix, goal.limit, suffix,
                        result);
        else
            std::printf("%-72s %14s %9.4g%-1s  %s\n", goal.name.c_str(), "-", goal.limit, suffix, result);
    }
    std::fflush(stdout);
    return met;
}

// Whether the command line restricts the runs with a filter other than the one that runs everything.
inline bool filtered(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string pattern;
        if (arg.rfind("--benchmark_filter=", 0) == 0) {
            pattern = arg.substr(std::string("--benchmark_filter=").size());
        } else if (arg == "--benchmark_filter" && i + 1 < argc) {
            pattern = argv[i + 1];
        } else {
            continue;
        }
        if (!pattern.empty() && pattern != "." && pattern != ".*" && pattern != "all") return true;
    }
    return false;
}

// `before` runs ahead of the library's initialisation (a program that registers its benchmarks at run time).
inline int runMain(int argc, char **argv, const std::function<void()> &before = {}) {
    if (before) before();
    const RunKind kind = smoke() ? RunKind::smoke : filtered(argc, argv) ? RunKind::filtered : RunKind::full;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool ok = true;
    for (const std::string &e : reporter.errors) {
        std::fprintf(stderr, "FAILED: %s\n", e.c_str());
        ok = false;
    }
    if (!checkGoals(reporter, kind)) {
        std::fprintf(stderr, "FAILED: a goal was missed or not run\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

// Two pieces of work measured side by side, for a side-by-side goal: every iteration runs a batch of `measured` and
// a batch of `baseline`, the order of the two turning each iteration, so that both meet the same load of a shared
// machine. Each callable does one piece of work and returns false when it failed (the run then ends with an
// error); `prepare`, when given, is called untimed with the batch size before each batch of the measured work (to
// make what it consumes). The iteration's time is the measured batch's (register the benchmark with
// UseManualTime); the counter vs_baseline is the median over the iterations of the two batches' ratio, which a
// moment of load that falls on one batch moves little. The measured work's time per piece is in the counter
// `measured_us`, the baseline's in `baseline_us`.
template <class Prepare, class MeasuredWork, class BaselineWork>
void sideBySide(benchmark::State &state, int batch, Prepare &&prepare, MeasuredWork &&measured,
                BaselineWork &&baseline) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double measuredTotal = 0, baselineTotal = 0;
    bool measuredFirst = true;
    const auto timeBatch = [&](auto &work, double &seconds) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i)
            if (!work()) return false;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return true;
    };
    for (auto _ : state) {
        double m = 0, b = 0;
        if (!prepare(batch)) {
            state.SkipWithError("preparing the side-by-side work failed");
            return;
        }
        const bool done = measuredFirst ? timeBatch(measured, m) && timeBatch(baseline, b)
                                        : timeBatch(baseline, b) && timeBatch(measured, m);
        if (!done) {
            state.SkipWithError("a piece of the side-by-side work failed");
            return;
        }
        measuredFirst = !measuredFirst;
        state.SetIterationTime(m);
        if (b > 0) ratios.push_back(m / b);
        measuredTotal += m;
        baselineTotal += b;
    }
    const double pieces = static_cast<double>(state.iterations()) * batch;
    state.counters[kSideBySideCounter] = ratios.empty() ? 0 : median(ratios);
    state.counters["measured_us"] = pieces > 0 ? measuredTotal / pieces * 1e6 : 0;
    state.counters["baseline_us"] = pieces > 0 ? baselineTotal / pieces * 1e6 : 0;
}

template <class MeasuredWork, class BaselineWork>
void sideBySide(benchmark::State &state, int batch, MeasuredWork &&measured, BaselineWork &&baseline) {
    sideBySide(
        state, batch, [](int) { return true; }, measured, baseline);
}

}  // namespace qlbench

#define QLBENCH_CAT2(a, b) a##b
#define QLBENCH_CAT(a, b) QLBENCH_CAT2(a, b)
#define QLBENCH_RATIO_GOAL(goalName, runName, baselineName, atMost) \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) =         \
        ::qlbench::addGoal({::qlbench::Goal::Kind::ratio, (goalName), (runName), (baselineName), (atMost)})
#define QLBENCH_COUNTER_GOAL(goalName, runName, counterName, atMost) \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) =          \
        ::qlbench::addGoal({::qlbench::Goal::Kind::counter, (goalName), (runName), (counterName), (atMost)})
#define QLBENCH_TIME_GOAL(goalName, runName, atMost)        \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) = \
        ::qlbench::addGoal({::qlbench::Goal::Kind::time, (goalName), (runName), "", (atMost)})
#define QLBENCH_SIDE_BY_SIDE_GOAL(goalName, runName, atMost) \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) =  \
        ::qlbench::addGoal({::qlbench::Goal::Kind::sideBySide, (goalName), (runName), "", (atMost)})
#define QLBENCH_MAIN()                         \
    int main(int argc, char **argv) {          \
        return ::qlbench::runMain(argc, argv); \
    }
