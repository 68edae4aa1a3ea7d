// What the item list does besides showing rows: the item actions it shares with its owners, the stored sort
// order and the sort menu's marks, the type and query filters, the add-new menu's order, the item context
// menu's entries, opening an item in the helper, and saving and filling a freshly generated password.
// Main thread only.
#pragma once

#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Catalogue/BrowserAgent.h"
#include "Core/Foundation/DateHelpers.h"
#include "Core/Items/CreditCardItemService.h"
#include "Core/Items/LoginItemService.h"
#include "Core/Items/VaultItemFactoryService.h"
#include "Core/Model/VaultItemType.h"
#include "Core/Search/VaultItemsInteractor.h"
#include "Screens/ItemDetailRules.h"
#include "Screens/PasswordGeneratorController.h"
#include "Screens/VaultItemList.h"

namespace hearthcore {
class HostResolverService;
}
namespace hearthcore::desktop {
class QLViewController;
}

namespace hearthcore::screens {

class QLSecureNoteViewModel;
class VaultItemDetailController;

// The context menu's actions, the verbs, the menu orders and the reload kinds are the list's own (VaultItemList.h).
enum class QLAchieveSaveStyle { none, full, compact };

// The process's own store of the sort order ("currentSortType"); the app and the helper each keep theirs.
class SortOrderStore {
public:
    static constexpr const char *kKey = "currentSortType";
    virtual ~SortOrderStore() = default;
    virtual std::optional<std::string> read() const = 0;
    virtual void write(const std::string &rawValue) = 0;
    // The running program's own preferences suite.
    static std::shared_ptr<SortOrderStore> standard();
};
// A missing or unknown stored value reads as alphabetical.
SortType cachedSortType(const SortOrderStore &store);
void setCachedSortType(SortOrderStore &store, SortType type);

// A change of the type filter drops an unsaved placeholder unless the filter keeps its type.
bool typeFilterDropsPlaceholder(const std::optional<VaultItemType> &placeholderType,
                                const std::optional<VaultItemType> &newFilter);

// The order and type filter a query is run with.
struct QueryPlan {
    SortType sortType;
    std::optional<VaultItemType> typeFilter;
};
QueryPlan queryPlan(bool creditCardWidget, bool inApp, const std::optional<VaultItemType> &listType);

struct ContextMenuEntry {
    QString title;
    bool hidden = false;
    bool enabled = true;
};
// The entries of the item context menu, in order, with the dummy entry last.
std::vector<ContextMenuEntry> contextMenuEntries(bool inTrash, bool isLogin, bool isAvailable);
// Where the menu opens in the list: raised by its height when it would run off the window's bottom.
QPointF contextMenuPoint(QPointF pointInList, double yInWindow, double menuHeight);

// The list's owner in the main app: it shows items, confirms leaving the shown one and applies menu actions.
class ItemListOwner {
public:
    virtual ~ItemListOwner() = default;
    virtual void showItemDetails(const VaultItemPtr &item) = 0;
    virtual void confirmLeavingItem(const VaultItemPtr &item, std::function<void(bool)> completion) = 0;
    virtual void performContextMenuAction(ContextMenuAction action) = 0;
};
// A chosen menu entry goes to the owner; other titles are ignored.
void handleContextMenuAction(const QString &title, ItemListOwner *owner);

// Opening an item in the helper: its details (or a note's view) are pushed once its content is decrypted.
struct ItemOpenerServices {
    std::shared_ptr<LoginItemService> logins;
    std::shared_ptr<CreditCardItemService> cards;
    // Makes the pane and the note view with the program's services.
    std::function<std::shared_ptr<VaultItemDetailController>()> makeDetail;
    std::function<std::shared_ptr<desktop::QLViewController>(const NoteItemPtr &, std::function<void()> ready)> makeNote;
    // Pushes a controller on the popup's navigation controller (animated, push transition).
    std::function<void(std::shared_ptr<desktop::QLViewController>)> push;
};
void openItemInHelper(const VaultItemPtr &item, bool widgetList, const ItemOpenerServices &services);

// Saving the generated password of the helper's generator as a new login for the page, then filling it.
struct GeneratedPasswordServices {
    std::shared_ptr<VaultItemFactoryService> factory;
    std::shared_ptr<HostResolverService> hosts;
    std::shared_ptr<BrowserAgentProtocol> browserAgent;
    std::function<Date()> now;
};
// The new login's name: the site's registrable name, else "Generated password – <date>".
std::string generatedPasswordItemName(const std::optional<std::string> &siteName, Date now);

class GeneratedPasswordFiller : public PasswordGeneratorControllerDelegate {
public:
    explicit GeneratedPasswordFiller(GeneratedPasswordServices services) : services_(std::move(services)) {}
    // The page the popup was opened for; nothing is saved without one, or outside the helper.
    std::optional<std::string> query;
    void passwordGeneratorControllerDidFillStringPassword(const std::string &password) override;

private:
    GeneratedPasswordServices services_;
};

}  // namespace hearthcore::screens
