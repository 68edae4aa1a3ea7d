// Text search over vault items: each item scores a query, 0 meaning no match. The search service lower-cases the
// query before it asks.
#pragma once

#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT Queryable {
public:
    virtual ~Queryable();
    virtual int matches(std::string_view query) const = 0;
};

// The search ranks the item scores are made of.
enum class MatchRankVaultItem : int { name = 3 };
enum class MatchRankLoginItem : int { username = 1, website = 2, hostnameMatch = 4 };
enum class MatchRankCreditCardItem : int { ccHint = 2 };
enum class MatchRankNoteItem : int { hint = 2 };

constexpr int rank(MatchRankVaultItem r) {
    return static_cast<int>(r);
}
constexpr int rank(MatchRankLoginItem r) {
    return static_cast<int>(r);
}
constexpr int rank(MatchRankCreditCardItem r) {
    return static_cast<int>(r);
}
constexpr int rank(MatchRankNoteItem r) {
    return static_cast<int>(r);
}

}  // namespace hearthcore
