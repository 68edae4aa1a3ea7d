// What the connection's files share: the length prefix in front of each framed message, and the error of a call the
// connection can no longer answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/SharedError.h"

namespace hearthcore::link::detail {

inline constexpr size_t kPrefixBytes = 4;

// Writes the length of what follows the prefix into the prefix's four bytes (big-endian).
inline void putLengthPrefix(SecretString &framed) {
    const auto n = static_cast<uint32_t>(framed.size() - kPrefixBytes);
    framed[0] = char(n >> 24);
    framed[1] = char(n >> 16);
    framed[2] = char(n >> 8);
    framed[3] = char(n);
}

inline SharedError notConnected() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

}  // namespace hearthcore::link::detail
