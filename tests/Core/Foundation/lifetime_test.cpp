#include "Hearthcore/Core/Foundation/Lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace hearthcore {
namespace {

// A callback guarded by a lifetime runs while its owner lives and does nothing once the owner has ended, whether
// it ended early (a destructor's first step) or went away; the callback's arguments pass through.
TEST(LifetimeTest, GuardedCallbacksRunOnlyWhileTheirOwnerLives) {
    std::vector<int> ran;
    std::function<void(int)> early, gone;
    {
        auto owner = std::make_unique<Lifetime>();
        early = owner->guard([&](int v) { ran.push_back(v); });
        early(1);
        owner->end();
        EXPECT_TRUE(owner->ended());
        EXPECT_TRUE(owner->token().expired());
        early(2);
    }
    {
        auto owner = std::make_unique<Lifetime>();
        gone = owner->guard([&](int v) { ran.push_back(v); });
        auto token = owner->token();
        gone(3);
        owner.reset();
        EXPECT_TRUE(token.expired());
        gone(4);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace hearthcore
