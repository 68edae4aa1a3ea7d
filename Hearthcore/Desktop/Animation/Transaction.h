// Grouping of animations: a Transaction calls its completion once the last animation added while it was open
// has ended; an AnimationGroup runs changes with a duration and a curve, so that animated numbers (constraint
// constants) and implicit layer changes made inside it animate, and completes like a transaction.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Animation/Ticker.h"

namespace hearthcore::desktop {

class Transaction {
public:
    // Opens a transaction; transactions nest, and an animation counts towards every open one.
    static void begin();
    // The innermost open transaction's completion. It runs once every animation added while the transaction
    // was open has ended (finished, removed or replaced), on the main thread; with no animation at all, on the
    // next turn of the main queue after commit.
    static void setCompletion(std::function<void()> completion);
    static void commit();
    static bool isOpen();

    // What an animation holds of the transactions it counts towards (internal to the kit).
    struct Record;
    using Membership = std::vector<std::shared_ptr<Record>>;
    static Membership join();
    static void leave(const Membership &membership);
};

// begin() now, commit() at the end of the scope.
class ScopedTransaction {
public:
    explicit ScopedTransaction(std::function<void()> completion = {});
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction &) = delete;
    ScopedTransaction &operator=(const ScopedTransaction &) = delete;
};

class AnimationGroup {
public:
    struct Context {
        double duration = 0.25;
        Curve curve = Curve::standard();
        bool allowsImplicitAnimation = true;
    };
    // Runs `changes` with a context it may adjust; the changes it makes animate with the context's duration and
    // curve. `completion` runs when they have all ended (see Transaction).
    static void run(const std::function<void(Context &)> &changes, std::function<void()> completion = {});
    static void run(double duration, Curve curve, const std::function<void()> &changes,
                    std::function<void()> completion = {});
    // The innermost running group's context, or none outside every group.
    static const Context *current();
};

// A number that animates when changed inside an AnimationGroup (with a duration above 0): the stand-in for a
// constraint constant set through its animator. Its presented value follows the ticker; `onChange` hears
// every presented value.
class AnimatedNumber final : public TickClient {
public:
    explicit AnimatedNumber(double value = 0.0);
    ~AnimatedNumber() override;
    AnimatedNumber(const AnimatedNumber &) = delete;
    AnimatedNumber &operator=(const AnimatedNumber &) = delete;

    double value() const { return model_; }
    double presented() const;
    void set(double value);
    std::function<void(double presented)> onChange;

    void tick(double now, CompletionList &completions) override;
    bool isAnimating() const override { return running_.has_value(); }

private:
    struct Run {
        double from, begin, duration;
        Curve curve;
        Transaction::Membership membership;
    };
    double model_;
    std::optional<Run> running_;
};

// The view animation of the screens: `delay` seconds later on the main queue (timed on the kit's clock), runs
// `animations` in an AnimationGroup of `duration` with the named curve; `completion` runs when the group ends.
void animate(double duration, double delay, TimingFunction timing, std::function<void()> animations,
             std::function<void()> completion = {});

}  // namespace hearthcore::desktop
