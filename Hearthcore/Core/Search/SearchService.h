// Search and match over the open vault's items.
#pragma once

#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Model/VaultItemType.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SearchService {
public:
    virtual ~SearchService();
    // The items (of `type`, when given) that match the query, best first. With `isUserInitiated` the query is
    // typed text; without, it is the page's addresses separated by ",".
    virtual Future<SearchItemResults> search(const std::string &query, bool isUserInitiated,
                                             std::optional<VaultItemType> type) = 0;
    // The trashed items that match the text query.
    virtual Future<SearchItemResults> searchTrash(const std::string &query) = 0;
    // The result of one item for the list the other arguments describe; nullptr when it does not belong there.
    virtual Future<SearchItemResultPtr> match(const VaultItemPtr &item, bool isUserInitiated,
                                              const std::optional<std::string> &query,
                                              std::optional<VaultItemType> type, bool trash) = 0;
    // Lets go of the items held for searching (read again at the next search) and hands the freed memory back to
    // the system: for when nobody is expected to search for a while (the app went away, the vault locked).
    virtual void releaseMemory();
};

}  // namespace hearthcore
