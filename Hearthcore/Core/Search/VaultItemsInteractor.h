// The list model behind a vault table: the current query, its results in one of four orders, and a change
// event for every change of the lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Model/VaultItemType.h"

namespace hearthcore {

enum class SortType { alphabetical, recentlyUsed, recentlyAdded, mostRelevant };

namespace sorttype {
// "Alphabetical", "Recently Used", "Recently Added", "Most Relevant": the menu titles and the stored value.
HEARTHCORE_EXPORT std::string_view rawValue(SortType type);
HEARTHCORE_EXPORT std::optional<SortType> fromRawValue(std::string_view text);
}  // namespace sorttype

enum class FilterType : int { all = 0, logins = 1, creditCards = 2, notes = 3, trash = 4 };
HEARTHCORE_EXPORT std::optional<FilterType> filterTypeFromRawValue(int value);

struct HEARTHCORE_EXPORT VaultItemChange {
    enum class Kind {
        newItem,     // `item` was inserted into the current presentation
        updateItem,  // the shown `item` was replaced by `newItem`
        removeItem,  // `item` left the current presentation
        removeAll,   // every list was emptied
        sort,        // the current presentation was rebuilt in its order
        query,       // the results of a new search have been merged in
    };
    Kind kind;
    VaultItemPtr item;
    VaultItemPtr newItem;
};

struct AlphabeticalGroup {
    std::string letter;
    std::vector<VaultItemPtr> list;
};

struct CurrentQuery {
    std::optional<std::string> string;
    std::optional<VaultItemType> itemType;
    bool isTrash = false;
};

// Every operation returns at once; the lists change later, on the main queue, and each change is announced
// there through onChange after it was made. The lists are read on the main queue only.
class HEARTHCORE_EXPORT VaultItemsInteractor {
public:
    virtual ~VaultItemsInteractor();

    virtual VaultItemPtr getItemBy(int row, int section) const = 0;
    virtual std::vector<VaultItemPtr> getCurrentItemsUnsorted() const = 0;
    virtual void sort(SortType by) = 0;
    virtual void setQuery(const std::optional<std::string> &query, bool isUserInitiated, SortType sortType,
                          std::optional<VaultItemType> type, bool trashed) = 0;
    virtual std::optional<std::string> getCurrentQuery() const = 0;
    virtual void retryCurrentQuery() = 0;

    virtual bool isEmpty() const = 0;
    virtual int count() const = 0;
    virtual std::optional<std::string> query() const = 0;
    virtual std::optional<VaultItemType> queryType() const = 0;
    virtual bool queryIsTrash() const = 0;
    virtual SortType sortType() const = 0;
    virtual CurrentQuery currentQuery() const = 0;
    virtual const std::vector<AlphabeticalGroup> &alphabeticalGroups() const = 0;
    virtual const std::vector<VaultItemPtr> &recentlyUsedList() const = 0;
    virtual const std::vector<VaultItemPtr> &recentlyAddedList() const = 0;
    virtual const SearchItemResults &mostRelevantList() const = 0;
    virtual Event<VaultItemChange> &onChange() = 0;
};

}  // namespace hearthcore
