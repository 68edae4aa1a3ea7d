#include "Hearthcore/Core/Foundation/Future.h"

#include <array>

namespace hearthcore {
namespace {

std::mutex &faultMutex() {
    static std::mutex mutex;
    return mutex;
}

FutureFaultHandler &faultHandler() {
    static FutureFaultHandler handler;
    return handler;
}

std::array<std::atomic<std::uint64_t>, 2> &faultCounts() {
    static std::array<std::atomic<std::uint64_t>, 2> counts{};
    return counts;
}

}  // namespace

void setFutureFaultHandler(FutureFaultHandler handler) {
    std::lock_guard lock(faultMutex());
    faultHandler() = std::move(handler);
}

std::uint64_t futureFaultCount(FutureFault fault) {
    return faultCounts()[static_cast<std::size_t>(fault)].load(std::memory_order_relaxed);
}

namespace detail {
void reportFutureFault(FutureFault fault) {
    faultCounts()[static_cast<std::size_t>(fault)].fetch_add(1, std::memory_order_relaxed);
    FutureFaultHandler handler;
    {
        std::lock_guard lock(faultMutex());
        handler = faultHandler();
    }
    if (handler) handler(fault);
}
}  // namespace detail

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<Task> handlers;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::vector<Task> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        handlers.swap(state_->handlers);
    }
    for (auto &h : handlers) h();
}

bool CancellationToken::isCancelled() const {
    return state_->cancelled.load(std::memory_order_acquire);
}

void CancellationToken::onCancel(Task handler) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            state_->handlers.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

}  // namespace hearthcore
