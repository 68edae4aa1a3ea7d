// What the vault screen asks of its content, the pane beside the item list: the item shown there (its detail,
// a note, the placeholder of an empty list) or, in place of the list and detail, another screen such as the
// achievements gallery. The content owns the list's details (it is the list's details delegate) and decides
// whether the item shown may be left. The vault screen makes its content through the storyboard "Main" under
// "mainContentController"; a screen registered there replaces the one the shell brings.
//
// And what the content may ask of the vault screen in return (MainContentOwner). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/List/ItemListActions.h"
#include "Hearthcore/Screens/List/VaultItemController.h"

namespace quenlock {

class MainContentOwner {
public:
    virtual ~MainContentOwner();
    // Whether the vault screen shows the list and its items (not the achievements).
    virtual bool isShowingVaultItems() const = 0;
    // The list the screen shows: the search results while a search runs, else the main list.
    virtual std::shared_ptr<hearthcore::screens::VaultItemController> mainList() const = 0;
    virtual std::shared_ptr<hearthcore::screens::VaultItemController> searchList() const = 0;
    // A pane took the keyboard focus (a list, the detail, the sidebar).
    virtual void updateFocus(hearthcore::desktop::ViewController *to) = 0;
    // Moves the keyboard focus to the sidebar.
    virtual void focusMenu() = 0;
    // Selects the sidebar's row of the type, unless it shows All Items.
    virtual void selectMenuItemOfType(hearthcore::VaultItemType type) = 0;
    virtual void resetSearch() = 0;
    // Hides or shows the detail's controls.
    virtual void setUIHidden(bool hidden) = 0;
};

class MainContentController {
public:
    static constexpr const char *kIdentifier = "mainContentController";

    virtual ~MainContentController();
    // The controller whose view fills the content area.
    virtual std::shared_ptr<hearthcore::desktop::ViewController> viewController() = 0;
    // Held weakly.
    virtual void setOwner(std::weak_ptr<MainContentOwner> owner) = 0;

    // The list whose selection the content follows (the content becomes its details delegate and the earlier
    // list's is cleared), and the width the list takes beside the content.
    virtual void setVaultItemController(std::shared_ptr<hearthcore::screens::VaultItemController> list,
                                        std::optional<double> width) = 0;
    virtual std::shared_ptr<hearthcore::screens::VaultItemController> vaultItemController() const = 0;

    // Shows a controller in the content area (kept when it is shown already): beside the list, or with the list
    // hidden.
    virtual void showActiveViewController(std::shared_ptr<hearthcore::desktop::ViewController> controller,
                                          bool showList) = 0;
    virtual std::shared_ptr<hearthcore::desktop::ViewController> activeViewController() const = 0;
    // The item pane again, beside the list (after another screen filled the content).
    virtual void showItemPane() = 0;
    // The item pane's own view is shown or hidden, and its controls (hidden until an item is shown).
    virtual void setItemPaneHidden(bool hidden) = 0;
    virtual void setControlsHidden(bool hidden) = 0;

    // Whether the item shown may be left: at once true when nothing is unsaved, else after the user's answer.
    // The completion is called at most once, on the main thread.
    virtual void confirmLeavingCurrentItem(std::function<void(bool)> completion) = 0;
    // An action on the item shown (the item menu's commands, a link).
    virtual void performVerb(const hearthcore::screens::VaultItemVerb &verb) = 0;
};

}  // namespace quenlock
