// Waits on a condition: true as soon as it holds, false when it has not held within a generous upper bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quenlockhelper::testing {

inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace quenlockhelper::testing
