// A keyring made once per test process, helpers to open it, and a bounded wait for work on the core's threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "keyloom.h"
#include "tests/support/keyloom_result.h"

namespace keyringtest {

inline constexpr const char *kPassphrase = "correct horse";
inline constexpr const char *kSecondary = "NDK-1234";

inline const std::string &test_keyring() {
    static const std::string keyring = [] {
        initialise_library();
        auto r = testsupport::take(
            generate_keys(kPassphrase, kSecondary, testsupport::kTestOpslimit, testsupport::kTestMemlimit));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }();
    return keyring;
}

inline testsupport::CoreResult open_test_keyring() {
    return testsupport::take(init(test_keyring().c_str(), kPassphrase, kSecondary));
}

// Polls until pred() holds, for at most two seconds; true when it held.
template <class Pred>
bool eventually(Pred &&pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace keyringtest
