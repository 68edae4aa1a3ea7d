// Cost of one step of a future chain on each kind of queue, and of one handler call of an event raise (counter
// per_step, in seconds). Goals: a step of a chain on a queue at most a microsecond (a sync pass makes tens of
// thousands of them), half of that run at once, and a handler call of a raise at most a tenth of a microsecond.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "bench/support/goals.h"

namespace {

using namespace hearthcore;

constexpr int kChain = 1000;
constexpr int kHandlers = 100;

// Reports the time of one step (one map, or one handler call) beside the time of one iteration.
void perStep(benchmark::State &state, int steps) {
    state.counters["per_step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Builds the chain on `context`, completes its head and returns the last future.
Future<int> chain(const ExecutionContext &context, Promise<int> &head) {
    Future<int> f = head.future();
    for (int i = 0; i < kChain; ++i) f = f.map(context, [](int v) { return v + 1; });
    return f;
}

void BM_FutureChainOnMainQueue(benchmark::State &state) {
    auto &main = *Queue::main();
    ExecutionContext context(Queue::main());
    for (auto _ : state) {
        Promise<int> head;
        Future<int> last = chain(context, head);
        head.success(0);
        main.runUntilIdle();
        if (last.result()->value() != kChain) state.SkipWithError("wrong result");
    }
    perStep(state, kChain);
}
BENCHMARK(BM_FutureChainOnMainQueue);

void BM_FutureChainOnSerialQueue(benchmark::State &state) {
    auto queue = SerialQueue::create("bench.futures");
    ExecutionContext context(queue);
    for (auto _ : state) {
        Promise<int> head;
        Future<int> last = chain(context, head);
        head.success(0);
        auto result = last.wait(std::chrono::seconds(10));
        if (!result || result->value() != kChain) state.SkipWithError("wrong result");
    }
    perStep(state, kChain);
}
// The chain runs on the queue's thread: its cost is the whole process's CPU time, which the load of a shared
// machine moves less than the wall time of the hand-overs between threads.
BENCHMARK(BM_FutureChainOnSerialQueue)->MeasureProcessCPUTime();

void BM_FutureChainImmediate(benchmark::State &state) {
    const auto context = ExecutionContext::immediate();
    for (auto _ : state) {
        Promise<int> head;
        Future<int> last = chain(context, head);
        head.success(0);
        if (last.result()->value() != kChain) state.SkipWithError("wrong result");
    }
    perStep(state, kChain);
}
BENCHMARK(BM_FutureChainImmediate);

struct Handler {
    long sum = 0;
    void onValue(const int &v) { sum += v; }
};

void BM_EventRaiseTo100Handlers(benchmark::State &state) {
    Event<int> event;
    std::vector<std::shared_ptr<Handler>> targets;
    std::vector<std::shared_ptr<Disposable>> registrations;
    for (int i = 0; i < kHandlers; ++i) {
        targets.push_back(std::make_shared<Handler>());
        registrations.push_back(event.addHandler(targets.back(), &Handler::onValue));
    }
    for (auto _ : state) event.raise(1);
    benchmark::DoNotOptimize(targets.front()->sum);
    perStep(state, kHandlers);
}
BENCHMARK(BM_EventRaiseTo100Handlers);

}  // namespace

QLBENCH_COUNTER_GOAL("one step of a future chain on the main queue, s", "BM_FutureChainOnMainQueue", "per_step", 1e-6);
QLBENCH_COUNTER_GOAL("one step of a future chain on a serial queue, s", "BM_FutureChainOnSerialQueue/process_time",
                     "per_step", 1e-6);
QLBENCH_COUNTER_GOAL("one step of a future chain run at once, s", "BM_FutureChainImmediate", "per_step", 0.5e-6);
QLBENCH_COUNTER_GOAL("one handler call of an event raise, s", "BM_EventRaiseTo100Handlers", "per_step", 0.1e-6);
QLBENCH_MAIN();
