// The bar of action buttons under an item in the main app: Edit, Share and Trash while reading, Cancel and
// Save while editing, Restore and Delete while looking at an item in the trash. The bar decides only which
// buttons show; its owner connects, enables and disables them and sets the mode.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "Hearthcore/Core/Model/Vault.h"

namespace hearthcore::screens {

enum class QLItemControlsViewMode { isReading, isEditing, isTrashed };

struct ItemControlsVisibility {
    bool share = false, restore = false, trash = false, deleteButton = false, edit = false, cancel = false,
         save = false;
    friend bool operator==(const ItemControlsVisibility &, const ItemControlsVisibility &) = default;
};
ItemControlsVisibility itemControlsVisibility(QLItemControlsViewMode mode, bool isDataAvailable, bool isShareable);

class QLItemControlsView final : public QWidget {
    Q_OBJECT

public:
    explicit QLItemControlsView(QWidget *parent = nullptr);

    QLItemControlsViewMode mode() const { return mode_; }
    // Every write shows the buttons of the mode, also when it is unchanged.
    void setMode(QLItemControlsViewMode mode);
    // Notes what the buttons need of the item (its content, whether it can be shared); a trashed item switches
    // the bar to the trash mode. No item, or one without metadata, changes nothing.
    void bind(const VaultItemPtr &item);

    QPushButton *shareButton() const { return share_; }
    QPushButton *restoreButton() const { return restore_; }
    QPushButton *trashButton() const { return trash_; }
    QPushButton *deleteButton() const { return delete_; }
    QPushButton *editButton() const { return edit_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *saveButton() const { return save_; }

private:
    QLItemControlsViewMode mode_ = QLItemControlsViewMode::isReading;
    bool isDataAvailable_ = false;
    bool isShareable_ = false;
    QPushButton *share_, *restore_, *trash_, *delete_, *edit_, *cancel_, *save_;
};

}  // namespace hearthcore::screens
