// The screen shown in place of a list with nothing to show: the whole vault, one item type or the trash. It
// shows a picture, a title, a line of explanation and, for an empty item type, a button that starts filling
// it (importing logins, a new credit card or secure note) through the main app's links, so that the button
// works from the helper's popup as well. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/List/VaultItemList.h"

namespace hearthcore::screens {

class EmptyVaultItemController : public desktop::QLViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "EmptyVaultItemController";
    static std::shared_ptr<EmptyVaultItemController> create(desktop::UrlOpener *urls);
    static void registerIn(desktop::Storyboard &storyboard, desktop::UrlOpener *urls);

    // Set the type first: only setting the item set rebuilds the content.
    std::optional<VaultItemType> vaultItemType;
    std::optional<VisibleItems> visibleItems() const { return visibleItems_; }
    void setVisibleItems(std::optional<VisibleItems> visible);

    // Builds the content; nothing while the view is not loaded.
    void updateContent();
    void didPressActionButton();

    // Outlets and the constraint constants the content sets.
    QLabel *vaultBromImageView() const { return imageView_; }
    QString pictureName() const { return pictureName_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *infoLabel() const { return infoLabel_; }
    QPushButton *actionButton() const { return actionButton_; }
    double infoLabelWidth() const { return infoWidth_; }
    double actionButtonWidth() const { return buttonWidth_; }
    double titleHeight() const { return titleHeight_; }

protected:
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    explicit EmptyVaultItemController(desktop::UrlOpener *urls) : urls_(urls) {}

    desktop::UrlOpener *urls_;
    std::optional<VisibleItems> visibleItems_;
    QPointer<QLabel> imageView_, titleLabel_, infoLabel_;
    QPointer<QPushButton> actionButton_;
    QString pictureName_;
    double infoWidth_ = 0, buttonWidth_ = 0, titleHeight_ = 0;
};

}  // namespace hearthcore::screens
