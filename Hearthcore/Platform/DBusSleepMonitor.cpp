#include "Platform/DBusSleepMonitor.h"

#include <utility>

#include "Core/Foundation/Log.h"

namespace hearthcore {

struct DBusSleepMonitor::State {
    std::mutex mutex;
    struct Entry {
        std::uint64_t id;
        bool wake;
        Handler handler;
    };
    std::vector<Entry> handlers;
    std::uint64_t nextId = 1;

    void fire(bool wake) {
        std::vector<Handler> snapshot;
        {
            std::lock_guard lock(mutex);
            for (const auto &entry : handlers) {
                if (entry.wake == wake) snapshot.push_back(entry.handler);
            }
        }
        for (const auto &handler : snapshot) handler();
    }
};

DBusSleepMonitor::DBusSleepMonitor() : state_(std::make_shared<State>()) {}

std::shared_ptr<DBusSleepMonitor> DBusSleepMonitor::create() {
    std::shared_ptr<DBusSleepMonitor> monitor(new DBusSleepMonitor());
    State *state = monitor->state_.get();
    enum : std::size_t { systemBus, sessionBus };
    monitor->loop_ = std::make_unique<DBusLoopThread>(
        std::vector<dbus::BusKind>{dbus::BusKind::system, dbus::BusKind::session}, [state](DBusLoopThread &loop) {
            // PrepareForSleep(true) and ActiveChanged(true) both carry one Boolean; false is the way back (the wake).
            const auto onSignal = [state](const dbus::Message &m) {
                if (!m.hasArgs("b")) return;
                const bool starting = m.args[0].number != 0;
                QL_LOG_INFO("System signal {} {}", m.member, starting ? "started" : "ended");
                state->fire(!starting);
            };
            loop.subscribe(systemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                           "/org/freedesktop/login1", onSignal);
            for (const char *saver : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
                loop.subscribe(sessionBus, saver, saver, "ActiveChanged", "", onSignal);
        });
    return monitor;
}

DBusSleepMonitor::~DBusSleepMonitor() = default;

namespace {

class HandlerRegistration final : public Disposable {
public:
    HandlerRegistration(std::weak_ptr<DBusSleepMonitor::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    void dispose() override {
        auto state = state_.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        std::erase_if(state->handlers, [this](const auto &entry) { return entry.id == id_; });
    }

private:
    std::weak_ptr<DBusSleepMonitor::State> state_;
    std::uint64_t id_;
};

}  // namespace

std::shared_ptr<Disposable> DBusSleepMonitor::add(bool wake, Handler handler) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    state_->handlers.push_back({id, wake, std::move(handler)});
    return std::make_shared<HandlerRegistration>(state_, id);
}

std::shared_ptr<Disposable> DBusSleepMonitor::onSleep(Handler handler) { return add(false, std::move(handler)); }

std::shared_ptr<Disposable> DBusSleepMonitor::onWake(Handler handler) { return add(true, std::move(handler)); }

}  // namespace hearthcore
