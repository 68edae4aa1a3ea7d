#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"

#include <cstddef>
#include <iterator>

namespace hearthcore {

namespace {

// Every text the built-in messages show. A localised text is a lookup key whose English form stands when no
// translation is installed, which is the case on every platform the system runs on.
enum class Text : std::size_t { storeReview, tweetTitle, tweetMessage, shareAboutBrom, tweet, share };

struct TextEntry {
    Text text;
    const char *english;
    bool localized;  // a translation would replace it
};

constexpr TextEntry kTexts[] = {
    {Text::storeReview, "iOS prompt", false},
    {Text::tweetTitle, "", true},
    // An en dash, then a no-break space (U+00A0).
    {Text::tweetMessage, "Birds and Broms make good pairs \u2013\u00a0share something you love about Quenlock", true},
    {Text::shareAboutBrom, "Share About Your Brom", true},
    {Text::tweet, "Tweet", true},
    {Text::share, "Share", true},
};

constexpr bool inTableOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (kTexts[i].text != static_cast<Text>(i)) return false;
    }
    return true;
}
static_assert(inTableOrder(), "the texts stand in the order of Text");

std::string text(Text which) {
    const TextEntry &entry = kTexts[static_cast<std::size_t>(which)];
    return entry.english;
}

std::vector<InAppMessageConditionPtr> conditions(std::initializer_list<const char *> texts) {
    std::vector<InAppMessageConditionPtr> out;
    for (const char *t : texts) out.push_back(InAppMessageCondition::fromVisualLanguage(t));
    return out;
}

InAppMessageActionPtr buttonAction(Text title, const char *id) {
    return std::make_shared<InAppMessageAction>(
        InAppMessageInteractionCommand::interaction,
        std::make_shared<InAppMessageButton>(text(title), true, std::nullopt, std::nullopt), id);
}

}  // namespace

InAppMessageCatalogType InAppMessageTitlesCatalog::geInAppMessageCatalogType(std::string_view identifier) {
    if (identifier.starts_with("store_review")) return InAppMessageCatalogType::storeReview;
    if (identifier.starts_with("tweet")) return InAppMessageCatalogType::tweet;
    return InAppMessageCatalogType::none;
}

const InAppMessagePtr &InAppMessageCatalog::storeReviewMessageForPaid() {
    static const InAppMessagePtr message = std::make_shared<InAppMessage>(
        InAppMessageTitlesCatalog::storeReviewPaidPrompt, 10, text(Text::storeReview), text(Text::storeReview),
        std::vector{InAppMessageAppContext::items, InAppMessageAppContext::achievements},
        std::vector<InAppMessageActionPtr>{},
        std::make_shared<InAppMessageFrequency>(true, InAppMessageShowingFrequency::onceEvery30d, std::nullopt, true,
                                                false),
        // "ClippyService" is the scheduler's name in the condition language, a wire name: kept.
        conditions({"ClippyService:daysSinceLastPrompt:greaterThan:7", "VaultService:itemsCount:greaterThan:9",
                    "StoreReviewService:versionPrompted:notEqual:true"}),
        std::nullopt);
    return message;
}

const InAppMessagePtr &InAppMessageCatalog::tweetPromptPaid() {
    static const InAppMessagePtr message = std::make_shared<InAppMessage>(
        InAppMessageTitlesCatalog::tweetPaidPrompt, 9, text(Text::tweetTitle), text(Text::tweetMessage),
        std::vector{InAppMessageAppContext::items},
        std::vector<InAppMessageActionPtr>{
            buttonAction(Text::shareAboutBrom, "open_modal"), buttonAction(Text::tweet, "open_twitter"),
            buttonAction(Text::share, "open_share_sheet"),
            std::make_shared<InAppMessageAction>(InAppMessageInteractionCommand::dismiss, nullptr, std::nullopt)},
        std::make_shared<InAppMessageFrequency>(true, InAppMessageShowingFrequency::onceEvery30d, std::nullopt, false,
                                                true),
        // "ClippyService": the scheduler's wire name in the condition language, kept.
        conditions({"ClippyService:daysSinceLastPrompt:greaterThan:14", "VaultService:itemsCount:greaterThan:4"}),
        std::nullopt);
    return message;
}

}  // namespace hearthcore
