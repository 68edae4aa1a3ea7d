// A list interactor for tests and the gallery: it shows the items it is given (grouped by the first letter of
// their names for the alphabetical order), records every query, and raises changes when told to (or, with
// `answersAtOnce`, the query change as soon as it is asked).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Search/VaultItemsInteractor.h"

namespace hearthcore::desktop {

class ScriptedInteractor final : public VaultItemsInteractor {
public:
    struct Query {
        std::string text;
        bool userInitiated;
        SortType sort;
        std::optional<VaultItemType> type;
        bool trashed;
    };
    std::vector<Query> queries;
    std::vector<AlphabeticalGroup> groups;
    std::vector<VaultItemPtr> items;
    std::optional<std::string> pageQuery;
    bool answersAtOnce = false;

    ScriptedInteractor() = default;
    explicit ScriptedInteractor(std::vector<VaultItemPtr> list) { show(std::move(list)); }

    void show(std::vector<VaultItemPtr> list) {
        items = std::move(list);
        groups.clear();
        for (const auto &item : items) {
            const std::string letter = item->metadata()->name().substr(0, 1);
            if (groups.empty() || groups.back().letter != letter) groups.push_back({letter, {}});
            groups.back().list.push_back(item);
        }
    }
    void raise(VaultItemChange::Kind kind, VaultItemPtr item = nullptr, VaultItemPtr newItem = nullptr) {
        changes_.raise(VaultItemChange{kind, std::move(item), std::move(newItem)});
    }

    VaultItemPtr getItemBy(int, int) const override { return nullptr; }
    std::vector<VaultItemPtr> getCurrentItemsUnsorted() const override { return items; }
    void sort(SortType) override {}
    void setQuery(const std::optional<std::string> &query, bool userInitiated, SortType sortType,
                  std::optional<VaultItemType> type, bool trashed) override {
        queries.push_back({query.value_or("<none>"), userInitiated, sortType, type, trashed});
        if (answersAtOnce) raise(VaultItemChange::Kind::query);
    }
    std::optional<std::string> getCurrentQuery() const override { return pageQuery; }
    void retryCurrentQuery() override {}
    bool isEmpty() const override { return items.empty(); }
    int count() const override { return int(items.size()); }
    std::optional<std::string> query() const override { return pageQuery; }
    std::optional<VaultItemType> queryType() const override { return std::nullopt; }
    bool queryIsTrash() const override { return false; }
    SortType sortType() const override { return SortType::alphabetical; }
    CurrentQuery currentQuery() const override { return {}; }
    const std::vector<AlphabeticalGroup> &alphabeticalGroups() const override { return groups; }
    const std::vector<VaultItemPtr> &recentlyUsedList() const override { return items; }
    const std::vector<VaultItemPtr> &recentlyAddedList() const override { return items; }
    const SearchItemResults &mostRelevantList() const override { return results_; }
    Event<VaultItemChange> &onChange() override { return changes_; }

private:
    SearchItemResults results_;
    Event<VaultItemChange> changes_;
};

}  // namespace hearthcore::desktop
