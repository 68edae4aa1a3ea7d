// Small future combinators the sync passes share: waiting on a group of futures and turning a failure into
// another future.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore::syncfutures {

// The context of the passes' continuations: the background pool, never the main queue.
inline ExecutionContext background() {
    return ExecutionContext(Queue::background());
}
// The same, with the continuation dropped once `token` is cancelled.
inline ExecutionContext tiedTo(const CancellationToken &token) {
    return background().cancellable(token);
}

// Succeeds when every future has succeeded (at once for none); fails with the first failure in time.
template <class T>
Future<Unit> whenAll(const std::vector<Future<T>> &futures) {
    return sequence(futures).map(ExecutionContext::immediate(), [](const std::vector<T> &) { return Unit{}; });
}

// All values in the order of `futures`; a failure is reported as soon as every future before the failed one has
// completed, so the error is that of the earliest failed future in list order.
template <class T>
Future<std::vector<T>> inOrder(const std::vector<Future<T>> &futures) {
    if (futures.empty()) return Future<std::vector<T>>::succeeded({});
    struct Gather {
        std::mutex mutex;
        std::vector<std::optional<Result<T>>> results;
        std::size_t next = 0;
        Promise<std::vector<T>> promise;
    };
    auto gather = std::make_shared<Gather>();
    gather->results.resize(futures.size());
    Future<std::vector<T>> out = gather->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onComplete(ExecutionContext::immediate(), [gather, i](const Result<T> &r) {
            std::unique_lock lock(gather->mutex);
            gather->results[i] = r;
            while (gather->next < gather->results.size() && gather->results[gather->next]) {
                const Result<T> &done = *gather->results[gather->next];
                if (done.hasError()) {
                    SharedError error = done.error();
                    lock.unlock();
                    gather->promise.tryFailure(std::move(error));
                    return;
                }
                ++gather->next;
            }
            if (gather->next < gather->results.size()) return;
            std::vector<T> all;
            all.reserve(gather->results.size());
            for (auto &result : gather->results) all.push_back(result->value());
            lock.unlock();
            gather->promise.trySuccess(std::move(all));
        });
    }
    return out;
}

// Waits for every future, whatever each yields, and counts the failures in `failed`; then succeeds when none
// failed, else fails with the error of the earliest failed future in list order. So a report made after it
// knows how many failed.
template <class T>
Future<Unit> settled(const std::vector<Future<T>> &futures, const std::shared_ptr<std::atomic<std::size_t>> &failed) {
    if (futures.empty()) return Future<Unit>::succeeded(Unit{});
    struct Gather {
        std::mutex mutex;
        std::vector<std::optional<SharedError>> errors;
        std::size_t left = 0;
        Promise<Unit> promise;
    };
    auto gather = std::make_shared<Gather>();
    gather->errors.resize(futures.size());
    gather->left = futures.size();
    Future<Unit> out = gather->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onComplete(ExecutionContext::immediate(), [gather, failed, i](const Result<T> &r) {
            std::optional<SharedError> first;
            {
                std::lock_guard lock(gather->mutex);
                if (r.hasError()) {
                    gather->errors[i] = r.error();
                    if (failed) ++*failed;
                }
                if (--gather->left > 0) return;
                for (const auto &error : gather->errors)
                    if (error) {
                        first = error;
                        break;
                    }
            }
            if (first) {
                gather->promise.tryFailure(std::move(*first));
            } else {
                gather->promise.trySuccess(Unit{});
            }
        });
    }
    return out;
}

// The value of `future`, or the future that recover(error) returns when it fails.
template <class T, class F>
Future<T> recoverWith(const Future<T> &future, F recover) {
    Promise<T> promise;
    Future<T> out = promise.future();
    future.onComplete(background(), [promise, recover = std::move(recover)](const Result<T> &r) mutable {
        if (r.isSuccess()) {
            promise.trySuccess(r.value());
            return;
        }
        promise.completeWith(recover(r.error()));
    });
    return out;
}

}  // namespace hearthcore::syncfutures
