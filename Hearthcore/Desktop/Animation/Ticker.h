// The one time line of every animation: a Qt animation that runs while anything animates, so Qt's animation
// driver (the display's frame timer, or a manual driver in tests) says when animations move. The time line
// stands still while nothing animates; while it runs it follows the driver's time source.
#pragma once

#include <QAbstractAnimation>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hearthcore::desktop {

// Callbacks gathered during one tick and run after every client has been advanced, in the order the ends
// happened: callbacks may add and remove animations freely.
class CompletionList {
public:
    void add(double time, std::function<void()> callback);
    void runAll();
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        double time;
        std::uint64_t order;
        std::function<void()> callback;
    };
    std::vector<Entry> entries_;
    std::uint64_t next_ = 0;
};

// Something with animations: a layer, an animated number.
class TickClient {
public:
    virtual ~TickClient();
    // Brings the client to `now`: ends what has ended (its callbacks go to `completions`) and redraws.
    virtual void tick(double now, CompletionList &completions) = 0;
    // True while an animation of the client still changes over time.
    virtual bool isAnimating() const = 0;
};

class Ticker final : public QAbstractAnimation {
public:
    static Ticker &shared();

    // Seconds on the animation time line. It advances only while something animates, with the driver's ticks.
    double now() const { return now_; }
    // Starts ticking for the client (again) when it has something animating; the client must unwatch itself
    // before it is destroyed.
    void watch(TickClient *client);
    void unwatch(TickClient *client);
    // Where the time of a run is read at each tick, in milliseconds: the monotonic clock the default driver
    // ticks by, or a manual driver's count (TestTime). Changing it starts a fresh run.
    using TimeSource = std::function<std::int64_t()>;
    void setTimeSource(TimeSource source);
    // Hands a callback on: into the current tick's list while ticking, else to the next turn of the main queue.
    void deliver(std::function<void()> callback);

    int duration() const override { return -1; }

    // Ends count as reached this close before their time: the time line has millisecond steps, the ends are
    // sums of seconds.
    static constexpr double kEndTolerance = 1e-6;

protected:
    void updateCurrentTime(int currentTime) override;

private:
    Ticker();
    std::vector<TickClient *> clients_;
    void beginRun();
    double now_ = 0.0;
    std::int64_t milliseconds_ = 0;  // now_, counted exactly
    TimeSource source_;
    std::int64_t runSourceStart_ = 0;  // the source's time when the current run started
    std::int64_t runStart_ = 0;        // milliseconds_ then
    CompletionList *collecting_ = nullptr;
};

}  // namespace hearthcore::desktop
