#include "Hearthcore/Desktop/Animation/Ticker.h"

#include <QElapsedTimer>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Queue.h"

namespace hearthcore::desktop {

void CompletionList::add(double time, std::function<void()> callback) {
    if (callback) entries_.push_back({time, next_++, std::move(callback)});
}

void CompletionList::runAll() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    });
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

Ticker::Ticker() {
    setTimeSource({});
}

void Ticker::beginRun() {
    runSourceStart_ = source_();
    runStart_ = milliseconds_;
}

void Ticker::setTimeSource(TimeSource source) {
    if (!source) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        source = [timer] { return static_cast<std::int64_t>(timer->elapsed()); };
    }
    source_ = std::move(source);
    beginRun();
}

void Ticker::watch(TickClient *client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
    if (state() != QAbstractAnimation::Running && client->isAnimating()) {
        beginRun();
        start();
    }
}

void Ticker::unwatch(TickClient *client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    if (clients_.empty() && state() == QAbstractAnimation::Running) stop();
}

void Ticker::deliver(std::function<void()> callback) {
    if (!callback) return;
    if (collecting_) {
        collecting_->add(now_, std::move(callback));
    } else {
        Queue::main()->async(std::move(callback));
    }
}

void Ticker::updateCurrentTime(int) {
    milliseconds_ = std::max(milliseconds_, runStart_ + (source_() - runSourceStart_));
    now_ = static_cast<double>(milliseconds_) / 1000.0;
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
