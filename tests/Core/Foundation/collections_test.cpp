#include "Hearthcore/Core/Foundation/Collections.h"

#include <gtest/gtest.h>

#include <set>

namespace hearthcore {
namespace {

TEST(Collections, RandomElement) {
    EXPECT_EQ(random(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(random(std::vector<int>{7}), 7);
    std::set<int> seen;
    const std::vector<int> items{1, 2, 3};
    for (int i = 0; i < 200; ++i) seen.insert(*random(items));
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST(Collections, ArrayRemovingObjectRemovesEveryEqualElement) {
    EXPECT_EQ(arrayRemovingObject(std::vector<int>{1, 2, 3, 2}, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(arrayRemovingObject(std::vector<int>{1, 2, 3}, 4), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(arrayRemovingObject(std::vector<std::string>{"a", "b"}, std::string("a")), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace hearthcore
