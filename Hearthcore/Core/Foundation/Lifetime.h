// Ties work that runs later (a completion, a delayed task, an event handler) to the life of the object that asked
// for it: the object keeps a Lifetime, its callbacks hold the Lifetime's token, and a callback that runs after the
// object has gone — or after it called end(), as a destructor does before it tears its parts down — does nothing.
// Main-thread objects only: the token tells whether the owner is alive, it does not keep it alive.
#pragma once

#include <memory>
#include <utility>

namespace hearthcore {

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    // What a callback holds: expired once the owner has ended.
    std::weak_ptr<bool> token() const { return flag_; }
    // For registries that hold their target weakly themselves (Event::addHandler): the same flag, as its owner.
    const std::shared_ptr<bool> &handle() const { return flag_; }
    // Ends the lifetime early (a destructor's first step): every token expires now.
    void end() { flag_.reset(); }
    bool ended() const { return flag_ == nullptr; }

    // `f` wrapped so that it does nothing once the lifetime has ended.
    template <class F>
    auto guard(F f) const {
        return [token = token(), f = std::move(f)](auto &&...args) mutable {
            if (!token.expired()) f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> flag_ = std::make_shared<bool>(true);
};

}  // namespace hearthcore
