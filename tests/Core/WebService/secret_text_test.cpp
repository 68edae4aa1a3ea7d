// Secrets held by the web service client are wiped where they lie: a wipe zeroes the whole buffer, and a new
// value that fits reuses it instead of leaving a copy behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "Hearthcore/Core/WebService/SecretText.h"

using hearthcore::SecretText;

TEST(SecretTextTest, AWipeZeroesTheWholeBufferInPlaceAndShorterValuesReuseIt) {
    SecretText secret("transport key 0123456789abcdefghijklmnop");
    const char *buffer = secret.data();
    const size_t capacity = secret.str().capacity();
    secret.wipe();
    EXPECT_TRUE(secret.str().empty());
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == '\0'; }));

    secret.assign("a shorter cookie value");
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_EQ(secret, "a shorter cookie value");
    secret.assign("cookie");
    EXPECT_TRUE(std::all_of(buffer + 6, buffer + capacity, [](char c) { return c == '\0'; }));  // the old tail too
}
