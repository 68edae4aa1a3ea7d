// Futures and promises: a Future<T> completes exactly once, with a T or a SharedError.
//
// Callbacks run in an execution context: a queue, or "immediate" (on the thread that completes the future, or
// at once when it already is complete). A callback attached without a context runs on the main queue when it
// is attached on the main thread, and on the background pool otherwise. A promise dropped without a result
// fails its future with a generalError and reports FutureFault::promiseDropped; completing a promise twice
// keeps the first result and reports FutureFault::completedTwice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

enum class FutureFault { promiseDropped, completedTwice };
using FutureFaultHandler = std::function<void(FutureFault)>;

// Installs the handler called on every fault (any thread); an empty handler removes it.
HEARTHCORE_EXPORT void setFutureFaultHandler(FutureFaultHandler handler);
// How many faults of this kind the process has seen.
HEARTHCORE_EXPORT std::uint64_t futureFaultCount(FutureFault fault);

namespace detail {
HEARTHCORE_EXPORT void reportFutureFault(FutureFault fault);
}

// Cancels the callbacks attached with it: once cancel() has been called, a callback whose turn comes does
// not run. Copies share one state.
class HEARTHCORE_EXPORT CancellationToken {
public:
    CancellationToken();
    void cancel() const;
    bool isCancelled() const;
    // Runs handler when the token is cancelled (at once, on this thread, when it already is).
    void onCancel(Task handler) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

class ExecutionContext {
public:
    template <class Q, std::enable_if_t<std::is_base_of_v<Queue, Q>, int> = 0>
    ExecutionContext(const std::shared_ptr<Q> &queue) : queue_(queue) {}  // NOLINT: a queue is a context

    // Runs on the thread that completes the future, or at once when it is complete.
    static ExecutionContext immediate() { return ExecutionContext(); }
    // The main queue on the main thread, the background pool elsewhere; decided by the calling thread.
    static ExecutionContext defaultContext() {
        if (isMainThread()) return ExecutionContext(Queue::main());
        return ExecutionContext(Queue::background());
    }

    // This context, with callbacks skipped once `token` is cancelled.
    ExecutionContext cancellable(CancellationToken token) const {
        ExecutionContext copy = *this;
        copy.token_ = std::move(token);
        return copy;
    }

    const std::shared_ptr<Queue> &queue() const { return queue_; }
    const std::optional<CancellationToken> &token() const { return token_; }

private:
    ExecutionContext() = default;
    std::shared_ptr<Queue> queue_;  // empty: immediate
    std::optional<CancellationToken> token_;
};

template <class T>
class Future;
template <class T>
class Promise;

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {};

namespace detail {

template <class T>
class FutureState {
public:
    // One attached callback. The list of those still waiting is kept in attach order; a node is destroyed
    // (destroy()) after it has run.
    struct Node {
        explicit Node(const ExecutionContext &c) : context(c) {}
        Node(const Node &) = delete;
        Node &operator=(const Node &) = delete;
        virtual ~Node() = default;
        // Receives the result, or nothing when the context's token was cancelled before the node's turn.
        virtual void run(const Result<T> *result) = 0;
        virtual void destroy() { delete this; }
        bool cancelled() const { return context.token() && context.token()->isCancelled(); }

        ExecutionContext context;
        std::shared_ptr<FutureState> state;  // set while the node waits in a queue
        Node *next = nullptr;
    };

    std::atomic<int> promises{0};

    FutureState() = default;
    FutureState(const FutureState &) = delete;
    FutureState &operator=(const FutureState &) = delete;
    virtual ~FutureState() {
        while (head_) std::exchange(head_, head_->next)->destroy();
    }

    bool isCompleted() const { return completed_.load(std::memory_order_acquire); }
    // Only after isCompleted(): the result never changes once set.
    const Result<T> &result() const { return *result_; }

    bool tryComplete(Result<T> &&result, const std::shared_ptr<FutureState> &self) {
        Node *waiting = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (result_) return false;
            result_.emplace(std::move(result));
            completed_.store(true, std::memory_order_release);
            waiting = std::exchange(head_, nullptr);
            tail_ = nullptr;
        }
        while (waiting) dispatch(self, std::exchange(waiting, waiting->next));
        return true;
    }

    template <class F>
    void subscribe(const ExecutionContext &context, F &&fn, const std::shared_ptr<FutureState> &self) {
        subscribeNode(new FnNode<std::decay_t<F>>(context, std::forward<F>(fn)), self);
    }

    // Takes ownership of node.
    void subscribeNode(Node *node, const std::shared_ptr<FutureState> &self) {
        {
            std::lock_guard lock(mutex_);
            if (!result_) {
                (tail_ ? tail_->next : head_) = node;
                tail_ = node;
                return;
            }
        }
        dispatch(self, node);
    }

private:
    template <class F>
    struct FnNode final : Node {
        FnNode(const ExecutionContext &c, F &&f) : Node(c), fn(std::move(f)) {}
        FnNode(const ExecutionContext &c, const F &f) : Node(c), fn(f) {}
        void run(const Result<T> *result) override { fn(result); }
        F fn;
    };

    static void dispatch(const std::shared_ptr<FutureState> &self, Node *node) {
        if (!node->context.queue()) {
            node->run(node->cancelled() ? nullptr : &self->result());
            node->destroy();
            return;
        }
        node->state = self;
        // The task owns the node; it only captures a pointer so that submitting it does not allocate. The node
        // may be gone by the time async() returns, so the queue is held here.
        std::shared_ptr<Queue> queue = node->context.queue();
        queue->async([node] {
            std::shared_ptr<FutureState> state = std::move(node->state);
            node->run(node->cancelled() ? nullptr : &state->result());
            node->destroy();
        });
    }

    std::mutex mutex_;
    std::optional<Result<T>> result_;
    std::atomic<bool> completed_{false};
    Node *head_ = nullptr;
    Node *tail_ = nullptr;
};

// The future of a map and the callback that completes it, in one allocation: the node attached to the source
// is the producer of the new future and holds it alive until it has run.
template <class T, class U, class F>
class MapLink final : public FutureState<U>, public FutureState<T>::Node {
public:
    MapLink(const ExecutionContext &ctx, F &&f) : FutureState<T>::Node(ctx), fn_(std::move(f)) {}

    static std::shared_ptr<MapLink> create(const ExecutionContext &ctx, F &&f) {
        auto link = std::make_shared<MapLink>(ctx, std::move(f));
        link->self_ = link;
        return link;
    }

    void run(const Result<T> *r) override {
        if (!r) {
            this->tryComplete(Result<U>(SharedError::userCancelled()), self_);
        } else if (r->hasError()) {
            this->tryComplete(Result<U>(r->error()), self_);
        } else {
            this->tryComplete(Result<U>(fn_(r->value())), self_);
        }
    }

    void destroy() override {
        if (!FutureState<U>::isCompleted() &&
            this->tryComplete(Result<U>(SharedError::generalError(std::string("Promise dropped without a result"))),
                              self_)) {
            reportFutureFault(FutureFault::promiseDropped);
        }
        std::shared_ptr<MapLink> last = std::move(self_);  // may free this object: nothing may follow
    }

private:
    std::shared_ptr<MapLink> self_;
    F fn_;
};

}  // namespace detail

template <class T>
class Future {
    static_assert(!std::is_reference_v<T> && !std::is_void_v<T>, "use Future<Unit> for futures without a value");

public:
    using Value = T;

    static Future succeeded(T value) { return completed(Result<T>(std::move(value))); }
    static Future failed(SharedError error) { return completed(Result<T>(std::move(error))); }
    static Future completed(Result<T> result) {
        Promise<T> promise;
        promise.tryComplete(std::move(result));
        return promise.future();
    }

    bool isCompleted() const { return state_->isCompleted(); }
    // The result when complete, else nothing.
    std::optional<Result<T>> result() const {
        if (!state_->isCompleted()) return std::nullopt;
        return state_->result();
    }
    // Blocks the calling thread until the future completes or `timeout` passes. A callback it waits for must not
    // need this thread (never wait on the main thread for work of the main queue).
    std::optional<Result<T>> wait(std::chrono::nanoseconds timeout) const {
        struct Waiter {
            std::mutex mutex;
            std::condition_variable done;
            bool ready = false;
        };
        auto waiter = std::make_shared<Waiter>();
        state_->subscribe(
            ExecutionContext::immediate(),
            [waiter](const Result<T> *) {
                std::lock_guard lock(waiter->mutex);
                waiter->ready = true;
                waiter->done.notify_all();
            },
            state_);
        std::unique_lock lock(waiter->mutex);
        if (!waiter->done.wait_for(lock, timeout, [&] { return waiter->ready; })) return std::nullopt;
        return state_->result();
    }

    template <class F>
    const Future &onComplete(F f) const {
        return onComplete(ExecutionContext::defaultContext(), std::move(f));
    }
    template <class F>
    const Future &onComplete(const ExecutionContext &context, F f) const {
        state_->subscribe(
            context,
            [f = std::move(f)](const Result<T> *r) mutable {
                if (r) f(*r);
            },
            state_);
        return *this;
    }

    template <class F>
    const Future &onSuccess(F f) const {
        return onSuccess(ExecutionContext::defaultContext(), std::move(f));
    }
    template <class F>
    const Future &onSuccess(const ExecutionContext &context, F f) const {
        state_->subscribe(
            context,
            [f = std::move(f)](const Result<T> *r) mutable {
                if (r && r->isSuccess()) f(r->value());
            },
            state_);
        return *this;
    }

    template <class F>
    const Future &onFailure(F f) const {
        return onFailure(ExecutionContext::defaultContext(), std::move(f));
    }
    template <class F>
    const Future &onFailure(const ExecutionContext &context, F f) const {
        state_->subscribe(
            context,
            [f = std::move(f)](const Result<T> *r) mutable {
                if (r && r->hasError()) f(r->error());
            },
            state_);
        return *this;
    }

    // A future of f(value); a failure passes through without calling f. When the context's token is cancelled
    // before f's turn, the new future fails with userCancelled.
    template <class F>
    auto map(F f) const {
        return map(ExecutionContext::defaultContext(), std::move(f));
    }
    template <class F>
    auto map(const ExecutionContext &context, F f) const {
        using U = std::decay_t<std::invoke_result_t<F &, const T &>>;
        static_assert(!IsFuture<U>::value, "use flatMap for a function that returns a future");
        auto link = detail::MapLink<T, U, F>::create(context, std::move(f));
        Future<U> out{std::shared_ptr<detail::FutureState<U>>(link)};
        state_->subscribeNode(link.get(), state_);
        return out;
    }

    // The future that f(value) returns; a failure passes through without calling f.
    template <class F>
    auto flatMap(F f) const {
        return flatMap(ExecutionContext::defaultContext(), std::move(f));
    }
    template <class F>
    auto flatMap(const ExecutionContext &context, F f) const {
        using FU = std::decay_t<std::invoke_result_t<F &, const T &>>;
        static_assert(IsFuture<FU>::value, "flatMap needs a function that returns a future");
        using U = typename FU::Value;
        Promise<U> promise;
        Future<U> out = promise.future();
        state_->subscribe(
            context,
            [promise = std::move(promise), f = std::move(f)](const Result<T> *r) mutable {
                if (!r) {
                    promise.tryFailure(SharedError::userCancelled());
                } else if (r->hasError()) {
                    promise.tryFailure(r->error());
                } else {
                    promise.completeWith(f(r->value()));
                }
            },
            state_);
        return out;
    }

    // A future that never fails: the value passes through, an error becomes transform(error). Runs in the
    // default context.
    template <class F>
    Future mapErrorToSuccess(F transform) const {
        Promise<T> promise;
        Future out = promise.future();
        state_->subscribe(
            ExecutionContext::defaultContext(),
            [promise = std::move(promise), transform = std::move(transform)](const Result<T> *r) mutable {
                if (r->hasError()) {
                    promise.trySuccess(transform(r->error()));
                } else {
                    promise.trySuccess(r->value());
                }
            },
            state_);
        return out;
    }

private:
    friend class Promise<T>;
    template <class>
    friend class Future;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {
        state_->promises.store(1, std::memory_order_relaxed);
    }
    Promise(const Promise &other) : state_(other.state_) {
        if (state_) state_->promises.fetch_add(1, std::memory_order_relaxed);
    }
    Promise(Promise &&other) noexcept : state_(std::move(other.state_)) {}
    Promise &operator=(Promise other) noexcept {
        state_.swap(other.state_);
        return *this;
    }
    ~Promise() { release(); }

    Future<T> future() const { return Future<T>(state_); }
    bool isCompleted() const { return state_->isCompleted(); }

    // Completes the future; false (and nothing changes) when it already is complete.
    bool tryComplete(Result<T> result) { return state_->tryComplete(std::move(result), state_); }
    bool trySuccess(T value) { return tryComplete(Result<T>(std::move(value))); }
    bool tryFailure(SharedError error) { return tryComplete(Result<T>(std::move(error))); }

    // As the try forms, for callers that own the only completion: a second completion is a fault.
    void complete(Result<T> result) {
        if (!tryComplete(std::move(result))) detail::reportFutureFault(FutureFault::completedTwice);
    }
    void success(T value) { complete(Result<T>(std::move(value))); }
    void failure(SharedError error) { complete(Result<T>(std::move(error))); }

    // Completes this promise with whatever `other` completes with.
    void completeWith(const Future<T> &other) {
        other.onComplete(ExecutionContext::immediate(),
                         [self = *this](const Result<T> &r) mutable { self.tryComplete(r); });
    }

private:
    void release() {
        if (!state_) return;
        if (state_->promises.fetch_sub(1, std::memory_order_acq_rel) == 1 && !state_->isCompleted()) {
            if (state_->tryComplete(
                    Result<T>(SharedError::generalError(std::string("Promise dropped without a result"))), state_)) {
                detail::reportFutureFault(FutureFault::promiseDropped);
            }
        }
        state_.reset();
    }

    std::shared_ptr<detail::FutureState<T>> state_;
};

// All values in the order of `futures`, or the first failure (in time) among them. An empty list succeeds with
// an empty list.
template <class T>
Future<std::vector<T>> sequence(const std::vector<Future<T>> &futures) {
    if (futures.empty()) return Future<std::vector<T>>::succeeded({});
    struct Gather {
        std::mutex mutex;
        std::vector<std::optional<T>> values;
        std::size_t remaining;
        Promise<std::vector<T>> promise;
    };
    auto gather = std::make_shared<Gather>();
    gather->values.resize(futures.size());
    gather->remaining = futures.size();
    Future<std::vector<T>> out = gather->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onComplete(ExecutionContext::immediate(), [gather, i](const Result<T> &r) {
            if (r.hasError()) {
                gather->promise.tryFailure(r.error());
                return;
            }
            std::unique_lock lock(gather->mutex);
            gather->values[i] = r.value();
            if (--gather->remaining > 0) return;
            std::vector<T> all;
            all.reserve(gather->values.size());
            for (auto &v : gather->values) all.push_back(std::move(*v));
            lock.unlock();
            gather->promise.trySuccess(std::move(all));
        });
    }
    return out;
}

// Both values, or the first failure (in time) of the two.
template <class A, class B>
Future<std::pair<A, B>> zip(const Future<A> &a, const Future<B> &b) {
    struct Gather {
        std::mutex mutex;
        std::optional<A> first;
        std::optional<B> second;
        Promise<std::pair<A, B>> promise;
        void finishIfReady(std::unique_lock<std::mutex> &lock) {
            if (!first || !second) return;
            std::pair<A, B> both(std::move(*first), std::move(*second));
            lock.unlock();
            promise.trySuccess(std::move(both));
        }
    };
    auto gather = std::make_shared<Gather>();
    Future<std::pair<A, B>> out = gather->promise.future();
    a.onComplete(ExecutionContext::immediate(), [gather](const Result<A> &r) {
        if (r.hasError()) {
            gather->promise.tryFailure(r.error());
            return;
        }
        std::unique_lock lock(gather->mutex);
        gather->first = r.value();
        gather->finishIfReady(lock);
    });
    b.onComplete(ExecutionContext::immediate(), [gather](const Result<B> &r) {
        if (r.hasError()) {
            gather->promise.tryFailure(r.error());
            return;
        }
        std::unique_lock lock(gather->mutex);
        gather->second = r.value();
        gather->finishIfReady(lock);
    });
    return out;
}

}  // namespace hearthcore
