// The one time source of every animation: a Qt animation that runs while anything animates, so Qt's animation
// driver (the display's frame timer, or a manual driver in tests) is the only clock animations read.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractAnimation>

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
    // Hands a callback on: into the current tick's list while ticking, else to the next turn of the main queue.
    void deliver(std::function<void()> callback);

    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override;

private:
    Ticker();
    std::vector<TickClient *> clients_;
    double now_ = 0.0;
    double base_ = 0.0;   // now_ when the current run started
    CompletionList *collecting_ = nullptr;
};

}  // namespace hearthcore::desktop
