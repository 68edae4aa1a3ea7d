// Takes ownership of an ExternalResult body so tests never leak or double-free it.
#pragma once

#include <cstdlib>
#include <string>

#include "keyloom.h"

namespace testsupport {

struct CoreResult {
    int status;
    std::string body;
};

inline CoreResult take(ExternalResult r) {
    CoreResult out{r.status, r.body ? std::string(r.body) : std::string()};
    std::free(r.body);
    return out;
}

// The lowest work factors the core accepts: fast enough for tests.
inline constexpr int kTestOpslimit = 524288;
inline constexpr int kTestMemlimit = 16777216;

}  // namespace testsupport
