#include "Desktop/Ticker.h"

#include <algorithm>

#include "Core/Foundation/Queue.h"

namespace hearthcore::desktop {

void CompletionList::add(double time, std::function<void()> callback) {
    if (callback) entries_.push_back({time, next_++, std::move(callback)});
}

void CompletionList::runAll() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return a.time != b.time ? a.time < b.time : a.order < b.order; });
    auto entries = std::move(entries_);
    entries_.clear();
    for (auto &entry : entries) entry.callback();
}

TickClient::~TickClient() = default;

Ticker &Ticker::shared() {
    // Lives for the process: layers unwatch themselves from their destructors, which may run late.
    static Ticker *ticker = new Ticker;
    return *ticker;
}

Ticker::Ticker() = default;

void Ticker::watch(TickClient *client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
    if (state() != QAbstractAnimation::Running && client->isAnimating()) {
        base_ = now_;
        start();
    }
}

void Ticker::unwatch(TickClient *client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void Ticker::deliver(std::function<void()> callback) {
    if (!callback) return;
    if (collecting_) {
        collecting_->add(now_, std::move(callback));
    } else {
        Queue::main()->async(std::move(callback));
    }
}

void Ticker::updateCurrentTime(int currentTime) {
    now_ = std::max(now_, base_ + currentTime / 1000.0);
    CompletionList completions;
    collecting_ = &completions;
    // A client may go away while another's tick runs (a redraw that deletes a view): tick the ones still watched.
    const auto clients = clients_;
    for (TickClient *client : clients) {
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end()) client->tick(now_, completions);
    }
    collecting_ = nullptr;
    completions.runAll();
    const bool busy = std::any_of(clients_.begin(), clients_.end(), [](TickClient *c) { return c->isAnimating(); });
    if (!busy) stop();
}

}  // namespace hearthcore::desktop
