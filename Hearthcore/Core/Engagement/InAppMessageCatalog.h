// The in-app messages the system ships: their identifiers, the lookup of a message's kind from its identifier, and
// the messages themselves, each built once on first use and then shared.
#pragma once

#include <string_view>

#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class InAppMessageCatalogType { none, storeReview, tweet };

class HEARTHCORE_EXPORT InAppMessageTitlesCatalog {
public:
    InAppMessageTitlesCatalog() = delete;

    static constexpr const char *storeReviewPaidPrompt = "store_review_paid_prompt";
    static constexpr const char *tweetPaidPrompt = "tweet_paid_prompt";

    // storeReview for an identifier beginning with "store_review", else tweet for one beginning with "tweet",
    // else none; case-sensitive.
    static InAppMessageCatalogType geInAppMessageCatalogType(std::string_view identifier);
};

class HEARTHCORE_EXPORT InAppMessageCatalog {
public:
    InAppMessageCatalog() = delete;

    // Defined, and registered by nothing: its third condition names a service no part of the system provides.
    static const InAppMessagePtr &storeReviewMessageForPaid();
    // The share prompt that the helper registers at start.
    static const InAppMessagePtr &tweetPromptPaid();
};

}  // namespace hearthcore
