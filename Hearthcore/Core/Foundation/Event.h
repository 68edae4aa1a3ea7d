// Event<T>: the observer primitive. Subscribers register a target object and a handler; raise() calls every
// registration synchronously on the raising thread, in the order of registration.
//
// A registration holds its target and its event weakly: it never keeps the subscriber or the event alive. A
// registration whose target is gone is dropped by the next raise. Events may be used from several threads:
// raise() calls a snapshot of the registrations taken at its start, outside the lock, so handlers may
// subscribe or dispose while it runs (a new registration is first called by the next raise; one disposed
// during a raise is still called in that raise).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"

namespace hearthcore {

template <class T>
class Event {
public:
    Event() : core_(std::make_shared<Core>()) {}
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    // Registers handler for target; the handler is called as handler(target, value), so a member function of
    // the target's class works as well as a lambda taking the target first. The same target may be registered
    // any number of times.
    template <class Target, class Handler>
    std::shared_ptr<Disposable> addHandler(const std::shared_ptr<Target> &target, Handler handler) {
        static_assert(std::is_invocable_v<Handler &, Target &, const T &>, "handler must take (Target&, const T&)");
        auto registration = std::make_shared<Registration<Target, Handler>>(target, std::move(handler), core_);
        core_->add(registration);
        return registration;
    }

    void raise(const T &value) const {
        const auto snapshot = core_->snapshot();
        for (const auto &registration : *snapshot) registration->invoke(value);
    }

    // Registrations in the list now, including those whose target is gone and no raise has dropped yet.
    std::size_t handlerCount() const { return core_->snapshot()->size(); }

private:
    class Invocable {
    public:
        virtual ~Invocable() = default;
        virtual void invoke(const T &value) = 0;
    };
    using List = std::vector<std::shared_ptr<Invocable>>;

    // The list of registrations; replaced as a whole on every change so a raise can keep calling its snapshot.
    class Core {
    public:
        Core() : list_(std::make_shared<const List>()) {}
        std::shared_ptr<const List> snapshot() const {
            std::lock_guard lock(mutex_);
            return list_;
        }
        void add(std::shared_ptr<Invocable> registration) {
            auto next = std::make_shared<List>();
            std::shared_ptr<const List> old;
            std::lock_guard lock(mutex_);
            next->reserve(list_->size() + 1);
            *next = *list_;
            next->push_back(std::move(registration));
            old = std::exchange(list_, std::move(next));
        }
        void remove(const Invocable *registration) {
            // The old list is released after the lock: it may hold the last reference to registrations, whose
            // handlers' captures may in turn dispose of registrations of this event.
            std::shared_ptr<const List> old;
            std::lock_guard lock(mutex_);
            auto next = std::make_shared<List>();
            next->reserve(list_->size());
            for (const auto &r : *list_) {
                if (r.get() != registration) next->push_back(r);
            }
            if (next->size() == list_->size()) return;
            old = std::exchange(list_, std::move(next));
        }

    private:
        mutable std::mutex mutex_;
        std::shared_ptr<const List> list_;
    };

    template <class Target, class Handler>
    class Registration final : public Invocable, public Disposable {
    public:
        Registration(const std::shared_ptr<Target> &target, Handler handler, const std::shared_ptr<Core> &event)
            : target_(target), handler_(std::move(handler)), event_(event) {}

        void invoke(const T &value) override {
            if (auto target = target_.lock()) {
                std::invoke(handler_, *target, value);
            } else {
                dispose();
            }
        }

        void dispose() override {
            if (auto event = event_.lock()) event->remove(this);
        }

    private:
        std::weak_ptr<Target> target_;
        Handler handler_;
        std::weak_ptr<Core> event_;
    };

    std::shared_ptr<Core> core_;
};

}  // namespace hearthcore
