// Cost of one step of a future chain on each kind of queue, and of one handler call of an event raise.
#include "Core/Foundation/Event.h"
#include "Core/Foundation/Future.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>
#include "support/goals.h"

namespace {

using namespace hearthcore;

constexpr int kChain = 1000;
constexpr int kHandlers = 100;

// Reports the time of one step (one map, or one handler call) beside the time of one iteration.
void perStep(benchmark::State& state, int steps) {
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Builds the chain on `context`, completes its head and returns the last future.
Future<int> chain(const ExecutionContext& context, Promise<int>& head) {
  Future<int> f = head.future();
  for (int i = 0; i < kChain; ++i) f = f.map(context, [](int v) { return v + 1; });
  return f;
}

void BM_FutureChainOnMainQueue(benchmark::State& state) {
  auto& main = *Queue::main();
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

void BM_FutureChainOnSerialQueue(benchmark::State& state) {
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
BENCHMARK(BM_FutureChainOnSerialQueue)->UseRealTime();

void BM_FutureChainImmediate(benchmark::State& state) {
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
  void onValue(const int& v) { sum += v; }
};

void BM_EventRaiseTo100Handlers(benchmark::State& state) {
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

QLBENCH_MAIN();
