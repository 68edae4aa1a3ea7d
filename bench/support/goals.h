// Goals for the benchmark programs, and a main that fails when a run breaks or misses its goal.
//
//   BENCHMARK(BM_Read)->Apply(qlbench::sizes<1000, 10000, 100000>)->MinTime(qlbench::minTime(1.0));
//   QLBENCH_RATIO_GOAL("whole read 10k vs raw", "BM_Read/10000", "BM_RawRead/10000", 2.0);
//   QLBENCH_COUNTER_GOAL("peak RSS 100k, MB", "BM_Read/100000", "peak_MB", 150.0);
//   QLBENCH_TIME_GOAL("first sync 10k, s", "BM_FirstSync/10000", 10.0);
//   QLBENCH_MAIN();
//
// A smoke run (QL_BENCH_SMOKE set, as `scripts/bench --smoke` sets it) registers only the smallest size of each
// benchmark and the shortest minimum time, and reports the goals whose runs it made without enforcing them. Any
// run that calls SkipWithError fails the program in every mode; a missed goal fails a normal run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace qlbench {

inline bool smoke() { return std::getenv("QL_BENCH_SMOKE") != nullptr; }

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
inline double minTime(double seconds) { return smoke() ? 0.001 : seconds; }

struct Goal {
    enum class Kind { ratio, counter, time };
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

struct Measured {
    std::vector<double> seconds;  // real time per iteration of each repetition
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
    RecordingReporter()
        : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                errors.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            if (run.run_type != Run::RT_Iteration) continue;
            Measured &m = measured[run.benchmark_name()];
            m.seconds.push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto &[name, counter] : run.counters) m.counters[name].push_back(counter.value);
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Measured> measured;
    std::vector<std::string> errors;
};

// Prints the goal table; returns whether every goal that could be checked was met.
inline bool checkGoals(const RecordingReporter &reporter, bool enforce) {
    if (goals().empty()) return true;
    bool met = true;
    std::printf("\n%-58s %14s %10s  %s\n", "goal", "measured", "at most", "result");
    for (const Goal &goal : goals()) {
        auto it = reporter.measured.find(goal.run);
        double value = 0;
        bool have = it != reporter.measured.end() && !it->second.seconds.empty();
        if (have) {
            switch (goal.kind) {
            case Goal::Kind::time: value = median(it->second.seconds); break;
            case Goal::Kind::counter: {
                auto c = it->second.counters.find(goal.other);
                have = c != it->second.counters.end();
                if (have) value = median(c->second);
                break;
            }
            case Goal::Kind::ratio: {
                auto base = reporter.measured.find(goal.other);
                have = base != reporter.measured.end() && !base->second.seconds.empty() &&
                       median(base->second.seconds) > 0;
                if (have) value = median(it->second.seconds) / median(base->second.seconds);
                break;
            }
            }
        }
        const char *result = "not run";
        if (have) {
            const bool ok = value <= goal.limit;
            result = ok ? "ok" : (enforce ? "MISSED" : "missed (smoke run, not enforced)");
            if (!ok && enforce) met = false;
        }
        const char *suffix = goal.kind == Goal::Kind::ratio ? "x" : "";
        if (have)
            std::printf("%-58s %13.4g%-1s %9.4g%-1s  %s\n", goal.name.c_str(), value, suffix, goal.limit, suffix,
                        result);
        else
            std::printf("%-58s %14s %9.4g%-1s  %s\n", goal.name.c_str(), "-", goal.limit, suffix, result);
    }
    std::fflush(stdout);
    return met;
}

// `before` runs ahead of the library's initialisation (a program that registers its benchmarks at run time).
inline int runMain(int argc, char **argv, const std::function<void()> &before = {}) {
    if (before) before();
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
    if (!checkGoals(reporter, !smoke())) {
        std::fprintf(stderr, "FAILED: a benchmark missed its goal\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace qlbench

#define QLBENCH_CAT2(a, b) a##b
#define QLBENCH_CAT(a, b) QLBENCH_CAT2(a, b)
#define QLBENCH_RATIO_GOAL(name, run, baseline, limit)                                               \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) = ::qlbench::addGoal(                      \
        {::qlbench::Goal::Kind::ratio, (name), (run), (baseline), (limit)})
#define QLBENCH_COUNTER_GOAL(name, run, counter, limit)                                              \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) = ::qlbench::addGoal(                      \
        {::qlbench::Goal::Kind::counter, (name), (run), (counter), (limit)})
#define QLBENCH_TIME_GOAL(name, run, limit)                                                          \
    static const int QLBENCH_CAT(qlbench_goal_, __LINE__) = ::qlbench::addGoal(                      \
        {::qlbench::Goal::Kind::time, (name), (run), "", (limit)})
#define QLBENCH_MAIN() \
    int main(int argc, char **argv) { return ::qlbench::runMain(argc, argv); }
