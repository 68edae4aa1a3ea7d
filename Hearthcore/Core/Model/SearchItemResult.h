// Search hits: an item with the points its match earned. Both cross the process link in the keyed archive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Model/Queryable.h"
#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

// The match ranks built from their points; nothing for points no case has.
HEARTHCORE_EXPORT std::optional<MatchRankVaultItem> matchRankVaultItem(int points);
HEARTHCORE_EXPORT std::optional<MatchRankLoginItem> matchRankLoginItem(int points);
HEARTHCORE_EXPORT std::optional<MatchRankNoteItem> matchRankNoteItem(int points);
HEARTHCORE_EXPORT std::optional<MatchRankCreditCardItem> matchRankCreditCardItem(int points);

class HEARTHCORE_EXPORT SearchItemResult final : public archive::Codable {
public:
    static constexpr const char *kClassName = "SearchItemResult";

    SearchItemResult(VaultItemPtr item, int score, std::optional<std::string> url = std::nullopt)
        : item_(std::move(item)), score_(score), url_(std::move(url)) {}
    // A result whose item stays in a list kept alive by whatever keeps the result: a search's results share one
    // block that holds the searched list, so a hit does not touch its item's reference count. Such a result is
    // never copied out of that block.
    struct InHeldList {};
    SearchItemResult(InHeldList, const VaultItemPtr &item, int score, std::optional<std::string> url)
        : held_(&item), score_(score), url_(std::move(url)) {}

    const VaultItemPtr &item() const { return held_ != nullptr ? *held_ : item_; }
    int score() const { return score_; }
    // For an address search, the page address that matched.
    const std::optional<std::string> &url() const { return url_; }

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    const VaultItemPtr item_;
    const VaultItemPtr *const held_ = nullptr;
    const int score_;
    const std::optional<std::string> url_;
};

class HEARTHCORE_EXPORT RankedVaultItem : public archive::Codable {
public:
    static constexpr const char *kClassName = "RankedVaultItem";

    RankedVaultItem(VaultItemPtr item, int score) : item_(std::move(item)), score_(score) {}
    const VaultItemPtr &item() const { return item_; }
    int score() const { return score_; }

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    const VaultItemPtr item_;
    const int score_;
};

using SearchItemResultPtr = std::shared_ptr<const SearchItemResult>;
using SearchItemResults = std::vector<SearchItemResultPtr>;

// Registers the two result classes (and the item model's classes) with the keyed archive once per process.
HEARTHCORE_EXPORT void registerSearchResultClasses();
// The classes a search reply may hold: the results, their items and the items' parts, and arrays.
HEARTHCORE_EXPORT const archive::ClassList &searchResultClasses();

// A list of results in the archive's byte form, and back; nothing (with a logged reason) when the bytes do not
// hold a list of results.
HEARTHCORE_EXPORT std::string archiveSearchResults(const SearchItemResults &results);
HEARTHCORE_EXPORT std::optional<SearchItemResults> unarchiveSearchResults(std::string_view data);

}  // namespace hearthcore
