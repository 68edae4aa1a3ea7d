#include "Hearthcore/Core/Foundation/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/TokenBag.h"
#include "Hearthcore/Core/Foundation/WeakArray.h"

namespace hearthcore {
namespace {

struct Listener {
    std::string name;
    std::vector<std::string> *log;
    void onValue(const int &v) { log->push_back(name + std::to_string(v)); }
};

class EventTest : public ::testing::Test {
protected:
    std::shared_ptr<Listener> listener(const std::string &name) {
        return std::make_shared<Listener>(Listener{name, &log});
    }
    std::vector<std::string> log;
    Event<int> event;
};

TEST_F(EventTest, CallsRegistrationsInOrderOncePerRaiseWithoutReplay) {
    event.raise(0);  // nothing registered: nothing happens
    auto a = listener("a"), b = listener("b"), c = listener("c");
    auto da = event.addHandler(a, &Listener::onValue);
    auto db = event.addHandler(b, [](Listener &l, const int &v) { l.onValue(v * 10); });
    auto dc = event.addHandler(c, &Listener::onValue);
    EXPECT_TRUE(log.empty());  // no replay of earlier values
    event.raise(1);
    event.raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b10", "c1", "a2", "b20", "c2"}));
}

TEST_F(EventTest, SameTargetTwiceIsCalledTwiceAndDisposedSeparately) {
    auto a = listener("a");
    auto first = event.addHandler(a, &Listener::onValue);
    auto second = event.addHandler(a, [](Listener &l, const int &v) { l.onValue(v + 100); });
    event.raise(1);
    first->dispose();
    first->dispose();  // twice: no effect
    event.raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a101", "a102"}));
    EXPECT_EQ(event.handlerCount(), 1u);
}

TEST_F(EventTest, FreedTargetIsDroppedByTheNextRaise) {
    auto a = listener("a"), b = listener("b");
    event.addHandler(a, &Listener::onValue);  // Disposable dropped: stays registered while a lives
    auto keep = event.addHandler(b, &Listener::onValue);
    std::weak_ptr<Listener> weakA = a;
    a.reset();
    EXPECT_TRUE(weakA.expired());         // the registration does not keep its target alive
    EXPECT_EQ(event.handlerCount(), 2u);  // inert until a raise notices
    event.raise(1);
    EXPECT_EQ(event.handlerCount(), 1u);
    event.raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(EventTest, HandlersMaySubscribeAndDisposeDuringARaise) {
    auto a = listener("a"), b = listener("b"), late = listener("late");
    std::shared_ptr<Disposable> lateRegistration;
    std::shared_ptr<Disposable> bRegistration;
    auto da = event.addHandler(a, [&](Listener &l, const int &v) {
        l.onValue(v);
        if (v == 1) {
            lateRegistration = event.addHandler(late, &Listener::onValue);  // first called by the next raise
            bRegistration->dispose();                                       // still called in this raise
        }
    });
    bRegistration = event.addHandler(b, &Listener::onValue);
    event.raise(1);
    event.raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "a2", "late2"}));
}

TEST_F(EventTest, RegistrationOutlivingItsEventIsInert) {
    auto a = listener("a");
    std::shared_ptr<Disposable> registration;
    std::weak_ptr<Listener> weak = a;
    {
        Event<int> shortLived;
        registration = shortLived.addHandler(a, &Listener::onValue);
    }
    registration->dispose();  // the event is gone: nothing happens
    a.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(EventTest, TwoThreadsRaiseWhileAThirdSubscribesAndDisposes) {
    struct Counter {
        std::atomic<int> calls{0};
    };
    auto steady = std::make_shared<Counter>();
    auto keep = event.addHandler(steady, [](Counter &c, const int &) { c.calls++; });
    std::atomic<bool> stop{false};
    constexpr int kRaises = 2000;
    auto raiser = [&] {
        for (int i = 0; i < kRaises; ++i) event.raise(i);
    };
    std::thread subscriber([&] {
        for (int n = 0; !stop; ++n) {
            auto transient = std::make_shared<Counter>();
            auto d = event.addHandler(transient, [](Counter &c, const int &) { c.calls++; });
            if (n % 2) d->dispose();  // half disposed, half dropped with their target
        }
    });
    std::thread r1(raiser), r2(raiser);
    r1.join();
    r2.join();
    stop = true;
    subscriber.join();
    EXPECT_EQ(steady->calls, 2 * kRaises);  // the steady registration saw every raise exactly once
    event.raise(0);
    EXPECT_EQ(event.handlerCount(), 1u);  // every transient one is gone
}

TEST(WeakArray, KeepsPositionsOfFreedObjectsUntilCleared) {
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    WeakArray<int> array{a, b};
    b.reset();
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(array.endIndex(), 2u);
    EXPECT_EQ(array[1], nullptr);
    array.clearFreedElements();
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0], a);

    array.append(nullptr);
    std::vector<std::shared_ptr<int>> seen(array.begin(), array.end());
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<int>>{a, nullptr}));
}

TEST(WeakArray, RemoveFirstRemovesOnlyTheFirstOccurrenceOfTheSameObject) {
    auto a = std::make_shared<int>(1);
    auto equal = std::make_shared<int>(1);
    auto gone = std::make_shared<int>(3);
    WeakArray<int> array{gone, a, equal, a};
    gone.reset();
    array.removeFirst(a);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0], nullptr);  // freed entries are passed over, not removed
    EXPECT_EQ(array[1], equal);
    EXPECT_EQ(array[2], a);
    array.removeFirst(std::make_shared<int>(1));  // equal value, other object
    array.removeFirst(nullptr);
    EXPECT_EQ(array.size(), 3u);
}

struct RecordingToken final : ObserverToken {
    RecordingToken(int id_, std::vector<int> *removed_) : id(id_), removed(removed_) {}
    void removeObserver() override { removed->push_back(id); }
    int id;
    std::vector<int> *removed;
};

TEST(TokenBag, NoteObserverBagUnregistersInOrderAndEmpties) {
    std::vector<int> removed;
    {
        NoteObserverTokenBag bag;
        bag.removeAllTokens();  // empty: nothing
        for (int i = 1; i <= 3; ++i) bag.addToken(std::make_shared<RecordingToken>(i, &removed));
        bag.removeAllTokens();
        EXPECT_EQ(removed, (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(bag.tokens().empty());
        bag.addToken(std::make_shared<RecordingToken>(4, &removed));
    }  // destroyed: unregisters what is left
    EXPECT_EQ(removed, (std::vector<int>{1, 2, 3, 4}));

    {
        TokenBag plain;  // a plain bag only lets go
        plain.addToken(std::make_shared<RecordingToken>(5, &removed));
        plain.removeAllTokens();
        EXPECT_TRUE(plain.tokens().empty());
    }
    EXPECT_EQ(removed.size(), 4u);
}

}  // namespace
}  // namespace hearthcore
