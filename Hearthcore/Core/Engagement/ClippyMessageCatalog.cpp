#include "Core/Engagement/ClippyMessageCatalog.h"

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

std::vector<ClippyConditionPtr> conditions(std::initializer_list<const char *> texts) {
    std::vector<ClippyConditionPtr> out;
    for (const char *t : texts) out.push_back(ClippyCondition::fromVisualLanguage(t));
    return out;
}

ClippyActionPtr buttonAction(Text title, const char *id) {
    return std::make_shared<ClippyAction>(ClippyInteractionCommand::interaction,
                                          std::make_shared<ClippyButton>(text(title), true, std::nullopt, std::nullopt),
                                          id);
}

}  // namespace

ClippyCatalogType ClippyTitlesCatalog::geClippyCatalogType(std::string_view identifier) {
    if (identifier.starts_with("store_review")) return ClippyCatalogType::storeReview;
    if (identifier.starts_with("tweet")) return ClippyCatalogType::tweet;
    return ClippyCatalogType::none;
}

const ClippyMessagePtr &ClippyMessageCatalog::storeReviewMessageForPaid() {
    static const ClippyMessagePtr message = std::make_shared<ClippyMessage>(
        ClippyTitlesCatalog::storeReviewPaidPrompt, 10, text(Text::storeReview), text(Text::storeReview),
        std::vector{ClippyAppContext::items, ClippyAppContext::achievements}, std::vector<ClippyActionPtr>{},
        std::make_shared<ClippyFrequency>(true, ClippyShowingFrequency::onceEvery30d, std::nullopt, true, false),
        conditions({"ClippyService:daysSinceLastPrompt:greaterThan:7", "VaultService:itemsCount:greaterThan:9",
                    "StoreReviewService:versionPrompted:notEqual:true"}),
        std::nullopt);
    return message;
}

const ClippyMessagePtr &ClippyMessageCatalog::tweetPromptPaid() {
    static const ClippyMessagePtr message = std::make_shared<ClippyMessage>(
        ClippyTitlesCatalog::tweetPaidPrompt, 9, text(Text::tweetTitle), text(Text::tweetMessage),
        std::vector{ClippyAppContext::items},
        std::vector<ClippyActionPtr>{
            buttonAction(Text::shareAboutBrom, "open_modal"), buttonAction(Text::tweet, "open_twitter"),
            buttonAction(Text::share, "open_share_sheet"),
            std::make_shared<ClippyAction>(ClippyInteractionCommand::dismiss, nullptr, std::nullopt)},
        std::make_shared<ClippyFrequency>(true, ClippyShowingFrequency::onceEvery30d, std::nullopt, false, true),
        conditions({"ClippyService:daysSinceLastPrompt:greaterThan:14", "VaultService:itemsCount:greaterThan:4"}),
        std::nullopt);
    return message;
}

}  // namespace hearthcore
