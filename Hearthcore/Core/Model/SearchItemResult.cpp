#include "Hearthcore/Core/Model/SearchItemResult.h"

#include <limits>
#include <mutex>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

std::optional<MatchRankVaultItem> matchRankVaultItem(int points) {
    if (points == 3) return MatchRankVaultItem::name;
    return std::nullopt;
}

std::optional<MatchRankLoginItem> matchRankLoginItem(int points) {
    switch (points) {
        case 1:
            return MatchRankLoginItem::username;
        case 2:
            return MatchRankLoginItem::website;
        case 4:
            return MatchRankLoginItem::hostnameMatch;
        default:
            return std::nullopt;
    }
}

std::optional<MatchRankNoteItem> matchRankNoteItem(int points) {
    if (points == 2) return MatchRankNoteItem::hint;
    return std::nullopt;
}

std::optional<MatchRankCreditCardItem> matchRankCreditCardItem(int points) {
    if (points == 2) return MatchRankCreditCardItem::ccHint;
    return std::nullopt;
}

namespace {

// The item and the score that both result classes require.
std::optional<std::pair<VaultItemPtr, int>> readItemAndScore(archive::KeyedDecoder &coder) {
    auto item = coder.decodeObject<VaultItem>("item", vaultItemClasses());
    if (coder.failed()) return std::nullopt;
    if (!item) {
        coder.failWith("missing \"item\"");
        return std::nullopt;
    }
    const archive::Value *score = coder.decodePropertyList("score");
    const int64_t *integer = score ? score->get<int64_t>() : nullptr;
    if (integer == nullptr || *integer < std::numeric_limits<int>::min() ||
        *integer > std::numeric_limits<int>::max()) {
        coder.failWith("missing or malformed \"score\"");
        return std::nullopt;
    }
    return std::make_pair(std::move(item), static_cast<int>(*integer));
}

}  // namespace

std::shared_ptr<archive::Codable> SearchItemResult::decode(archive::KeyedDecoder &coder) {
    auto itemAndScore = readItemAndScore(coder);
    if (!itemAndScore) return nullptr;
    return std::make_shared<SearchItemResult>(std::move(itemAndScore->first), itemAndScore->second,
                                              coder.decodeString("url"));
}

void SearchItemResult::encode(archive::KeyedEncoder &coder) const {
    coder.encodeObject("item", item());
    coder.encode("score", score_);
    coder.encode("url", url_ ? archive::Value(*url_) : archive::Value());
}

std::shared_ptr<archive::Codable> RankedVaultItem::decode(archive::KeyedDecoder &coder) {
    auto itemAndScore = readItemAndScore(coder);
    if (!itemAndScore) return nullptr;
    return std::make_shared<RankedVaultItem>(std::move(itemAndScore->first), itemAndScore->second);
}

void RankedVaultItem::encode(archive::KeyedEncoder &coder) const {
    coder.encodeObject("item", item_);
    coder.encode("score", score_);
}

void registerSearchResultClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerModelClasses();
        archive::registerClass(SearchItemResult::kClassName, &SearchItemResult::decode);
        archive::registerClass(RankedVaultItem::kClassName, &RankedVaultItem::decode);
    });
}

const archive::ClassList &searchResultClasses() {
    static const archive::ClassList classes = [] {
        archive::ClassList list{std::string(archive::kArrayClass), SearchItemResult::kClassName,
                                RankedVaultItem::kClassName};
        for (const auto &name : vaultItemClasses()) list.push_back(name);
        return list;
    }();
    return classes;
}

std::string archiveSearchResults(const SearchItemResults &results) {
    archive::Array array;
    array.reserve(results.size());
    for (const auto &result : results) array.emplace_back(std::shared_ptr<const archive::Codable>(result));
    return archive::archiveValue(archive::Value(std::move(array)));
}

std::optional<SearchItemResults> unarchiveSearchResults(std::string_view data) {
    registerSearchResultClasses();
    auto decoded = archive::unarchiveValue(data, searchResultClasses());
    if (!decoded.ok() || !decoded.value) {
        QL_LOG_WARNING("Search results do not decode: {}", decoded.error);
        return std::nullopt;
    }
    const archive::Array *array = decoded.value->get<archive::Array>();
    if (array == nullptr) {
        QL_LOG_WARNING("Search results are not a list");
        return std::nullopt;
    }
    SearchItemResults results;
    results.reserve(array->size());
    for (const auto &value : *array) {
        const auto *object = value.get<std::shared_ptr<const archive::Codable>>();
        auto result = object ? std::dynamic_pointer_cast<const SearchItemResult>(*object) : nullptr;
        if (!result) {
            QL_LOG_WARNING("Search results hold something else than a result");
            return std::nullopt;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace hearthcore
