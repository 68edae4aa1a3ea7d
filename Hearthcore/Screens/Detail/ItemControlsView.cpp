#include "Hearthcore/Screens/Detail/ItemControlsView.h"

#include <QHBoxLayout>

#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

ItemControlsVisibility itemControlsVisibility(QLItemControlsViewMode mode, bool isDataAvailable, bool isShareable) {
    ItemControlsVisibility shown;
    switch (mode) {
        case QLItemControlsViewMode::isReading:
            shown.share = isShareable;
            shown.trash = isDataAvailable;
            shown.edit = isDataAvailable;
            break;
        case QLItemControlsViewMode::isEditing:
            shown.cancel = true;
            shown.save = true;
            break;
        case QLItemControlsViewMode::isTrashed:
            shown.restore = isDataAvailable;
            shown.deleteButton = isDataAvailable;
            break;
    }
    return shown;
}

QLItemControlsView::QLItemControlsView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The item's actions on the left, the edit flow's on the right.
    const auto make = [&](const char *title, desktop::QLButtonStyle style) {
        auto *button = new desktop::QLButton(style, localized(title), {}, this);
        button->setMinimumWidth(80);
        layout->addWidget(button);
        return static_cast<QPushButton *>(button);
    };
    using desktop::QLButtonStyle;
    share_ = make("Share", QLButtonStyle::secondary);
    trash_ = make("Trash", QLButtonStyle::secondary);
    restore_ = make("Restore", QLButtonStyle::secondary);
    delete_ = make("Delete Permanently", QLButtonStyle::secondary);
    layout->addStretch(1);
    cancel_ = make("Cancel", QLButtonStyle::secondary);
    edit_ = make("Edit", QLButtonStyle::primary);
    save_ = make("Save", QLButtonStyle::primary);
}

void QLItemControlsView::setMode(QLItemControlsViewMode mode) {
    mode_ = mode;
    const ItemControlsVisibility shown = itemControlsVisibility(mode_, isDataAvailable_, isShareable_);
    share_->setVisible(shown.share);
    restore_->setVisible(shown.restore);
    trash_->setVisible(shown.trash);
    delete_->setVisible(shown.deleteButton);
    edit_->setVisible(shown.edit);
    cancel_->setVisible(shown.cancel);
    save_->setVisible(shown.save);
}

void QLItemControlsView::bind(const VaultItemPtr &item) {
    if (!item || !item->metadata()) return;
    if (item->metadata()->trash()) setMode(QLItemControlsViewMode::isTrashed);
    isDataAvailable_ = item->isAvailable();
    isShareable_ = item->metadata()->type() == VaultItemType::loginItem && item->isAvailable();
}

}  // namespace hearthcore::screens
