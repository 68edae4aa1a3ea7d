// The bytes this test program holds through operator new, and the most it held since the last reset: what a
// reader costs in memory, measured without timing anything.
#pragma once

#include <cstddef>

namespace wstest::allocations {

std::size_t current();
std::size_t peak();
// Starts a new peak from what is held now.
void resetPeak();

}  // namespace wstest::allocations
