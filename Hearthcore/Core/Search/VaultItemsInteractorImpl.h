// The vault list interactor over the vault, search and account services. It follows the vault's own item
// changes and the vault lock between queries. All list work runs in tasks on the main queue.
//
// Every search the interactor starts carries a sequence number; a result set that arrives after a newer search
// was started, or after the lists were emptied, is dropped, so a slow old answer never replaces a newer one. A
// result set that arrives after a local change is stale (it may have been read before the change) and the search
// runs again. A new revision under the uuid of the shown one replaces it.
// Nothing is searched, merged or shown while the vault is known not to be unlocked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemsInteractorImpl final : public VaultItemsInteractor,
                                                         public std::enable_shared_from_this<VaultItemsInteractorImpl> {
public:
    static std::shared_ptr<VaultItemsInteractorImpl> create(std::shared_ptr<VaultItemSource> vaultService,
                                                            std::shared_ptr<SearchService> searchService,
                                                            std::shared_ptr<AccountService> accountService);
    ~VaultItemsInteractorImpl() override;

    VaultItemPtr getItemBy(int row, int section) const override;
    std::vector<VaultItemPtr> getCurrentItemsUnsorted() const override;
    void sort(SortType by) override;
    void setQuery(const std::optional<std::string> &query, bool isUserInitiated, SortType sortType,
                  std::optional<VaultItemType> type, bool trashed) override;
    std::optional<std::string> getCurrentQuery() const override { return query_; }
    void retryCurrentQuery() override;

    bool isEmpty() const override { return count_ == 0; }
    int count() const override { return count_; }
    std::optional<std::string> query() const override { return query_; }
    std::optional<VaultItemType> queryType() const override { return queryType_; }
    bool queryIsTrash() const override { return queryIsTrash_; }
    SortType sortType() const override { return sortType_; }
    SortType getSortType() const { return sortType_; }
    CurrentQuery currentQuery() const override { return {query_, queryType_, queryIsTrash_}; }
    const std::vector<AlphabeticalGroup> &alphabeticalGroups() const override { return alphabeticalGroups_; }
    const std::vector<VaultItemPtr> &recentlyUsedList() const override { return recentlyUsedList_; }
    const std::vector<VaultItemPtr> &recentlyAddedList() const override { return recentlyAddedList_; }
    const SearchItemResults &mostRelevantList() const override { return mostRelevantList_; }
    Event<VaultItemChange> &onChange() override { return onChange_; }

    // Makes recentlyUsed the order and returns the list as it is now; the rebuild runs later.
    std::vector<VaultItemPtr> getRecentlyUsedItems();

    // The orders, exposed for the screens and tests.
    static bool compareRecentlyUsed(const VaultItem &ls, const VaultItem &rs);
    static std::vector<AlphabeticalGroup> sortAlphabetically(const std::vector<VaultItemPtr> &items);
    static std::string getFirstLetter(const VaultItem &item);

    void onLocalVaultItemChange(const LocalVaultItemChange &change);
    void onVaultLockChange(VaultStatus status);

private:
    VaultItemsInteractorImpl(std::shared_ptr<VaultItemSource> vaultService,
                             std::shared_ptr<SearchService> searchService,
                             std::shared_ptr<AccountService> accountService);

    void handleSetQuery();
    void handleNewQuery(const SearchItemResults &results);
    // Fills an empty presentation with the results, in the order their insertions one at a time would give.
    void fillFromEmpty(const SearchItemResults &results);
    // Letter groups of the items sorted stably by name: runs of equal letters (sortAlphabetically), or, with
    // `oneGroupPerLetter`, one group per letter in letter order, as insertions into empty lists make them.
    static std::vector<AlphabeticalGroup> letterGroups(const std::vector<VaultItemPtr> &items, bool oneGroupPerLetter);
    void rebuild(std::vector<VaultItemPtr> items, SortType type);
    // Fills the most relevant presentation from a new search; main queue only.
    void rebuildMostRelevant();
    void scheduleInsert(SearchItemResultPtr result, bool notify);
    void scheduleRemove(std::string uuid, bool notify);
    void scheduleUpdate(std::string oldUuid, SearchItemResultPtr result);
    void removeAll();
    // Asks the search service whether the item belongs in the list, then runs `then` on the main queue.
    void matchItem(const VaultItemPtr &item, std::function<void(VaultItemsInteractorImpl &, SearchItemResultPtr)> then);

    // Changes made in place; main queue only.
    // `shown`, when given, holds the uuids in the presentation and is kept up to date (a merge's presence check).
    void insertNow(const SearchItemResultPtr &result, bool notify,
                   std::unordered_set<std::string_view> *shown = nullptr);
    void removeNow(const std::string &uuid, bool notify);
    VaultItemPtr getItem(const std::string &uuid) const;
    void raise(VaultItemChange change);
    // Runs `task` on the main queue while this interactor lives.
    void onMain(std::function<void(VaultItemsInteractorImpl &)> task);
    bool knownNotUnlocked() const;

    const std::shared_ptr<VaultItemSource> vaultService_;
    const std::shared_ptr<SearchService> searchService_;
    const std::shared_ptr<AccountService> accountService_;
    VaultStatus currentVaultStatus_ = VaultStatus::unknown;
    std::shared_ptr<Disposable> vaultLockChangeHandler_;
    std::shared_ptr<Disposable> vaultLocalChangeHandler_;
    std::optional<std::string> query_;
    std::optional<VaultItemType> queryType_;
    bool queryIsTrash_ = false;
    bool isUserInitiated_ = true;
    SortType sortType_ = SortType::alphabetical;
    // The order the lists are in now; differs from sortType_ only until a scheduled rebuild has run.
    SortType presentedSort_ = SortType::alphabetical;
    int count_ = 0;
    std::vector<AlphabeticalGroup> alphabeticalGroups_;
    std::vector<VaultItemPtr> recentlyUsedList_;
    std::vector<VaultItemPtr> recentlyAddedList_;
    SearchItemResults mostRelevantList_;
    Event<VaultItemChange> onChange_;
    // The newest search started for the lists; older answers are dropped.
    std::uint64_t searchSequence_ = 0;
    // Counts the local changes the lists have followed; a search answered after one is run again.
    std::uint64_t localChanges_ = 0;
};

}  // namespace hearthcore
