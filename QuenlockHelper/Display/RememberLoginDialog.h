// The dialog over the browser that offers to remember a login submitted in a page, or, when the site has a stored
// login with other values, to update it (or to save the capture as a new login instead). It shows the login's
// name (editable unless updating), username, a masked password and the website (editable), marks what differs
// from the stored login and strikes through the stored values, and saves through the vault service.
//
// It closes itself, telling its window delegate, when saved, dismissed (its close button, Escape) and when the
// vault locks. A save that fails keeps it open with the reason and its buttons usable again, so the login is not
// lost without the user knowing.
//
// The passwords are never put into the dialog's widgets: a changed password is found by comparing the two
// decrypted contents, which are wiped when they go, and both are shown masked.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/Common/FaviconService.h"

namespace quenlockhelper::display {

class WindowDelegate;

enum class DialogType { newLogin, updateLogin, saveUpdateAsNew };
enum class UpdateChangeType { username, password, website };

struct RememberLoginServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::VaultService> vaultService;
    std::shared_ptr<hearthcore::LoginItemService> loginItemService;
    std::shared_ptr<hearthcore::HostResolverService> hostResolver;
    // The wall clock of the saved login's update date; absent: the system's.
    std::function<hearthcore::Date()> now;
    // The site's icon beside the name; none: no icon.
    std::shared_ptr<hearthcore::screens::FaviconService> favicons;
};

class DialogRememberLoginController final : public hearthcore::desktop::QLViewController {
    Q_OBJECT

public:
    // A new login (`updatedItem` and `oldItem` absent), or an update of `oldItem` to `updatedItem`.
    static std::shared_ptr<DialogRememberLoginController> create(RememberLoginServices services,
                                                                 hearthcore::VaultItemRef newItem,
                                                                 hearthcore::VaultItemRef updatedItem,
                                                                 hearthcore::VaultItemRef oldItem);
    ~DialogRememberLoginController() override;

    WindowDelegate *delegate = nullptr;  // held weakly

    DialogType dialogType() const { return dialogType_; }
    const std::vector<UpdateChangeType> &updateChangeType() const { return updateChangeType_; }

    // Fills the fields and finds the changes; called once, after the dialog is in its window.
    void populate();
    void refreshForDialogType();
    void rememberPressed();
    void forgetPressed();
    void switchButtonPressed();

    QLabel *titleView() const { return titleView_; }
    QLineEdit *itemNameTextField() const { return itemName_; }
    // Holds the site's icon once populated.
    QWidget *faviconImageView() const { return faviconImageView_; }
    QLabel *oldUsernameView() const { return oldUsername_; }
    QLabel *oldPasswordView() const { return oldPassword_; }
    QLabel *oldWebsiteView() const { return oldWebsite_; }
    QLabel *newUsernameView() const { return newUsername_; }
    QLabel *newPasswordView() const { return newPassword_; }
    QLineEdit *newWebsiteField() const { return newWebsite_; }
    QLabel *badge(UpdateChangeType change) const;
    QLabel *errorLabel() const { return errorLabel_; }
    hearthcore::desktop::QLButton *closeButton() const { return closeButton_; }
    hearthcore::desktop::QLButton *saveButton() const { return saveButton_; }
    hearthcore::desktop::QLButton *toggleButton() const { return toggleButton_; }

protected:
    DialogRememberLoginController(RememberLoginServices services, hearthcore::VaultItemRef newItem,
                                  hearthcore::VaultItemRef updatedItem, hearthcore::VaultItemRef oldItem);
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    bool shows(UpdateChangeType change) const;
    // The colours of the appearance of the moment; again whenever it changes while the dialog is open.
    void applyColours();
    void closeDialog();
    void saveFailed(const std::string &reason);

    RememberLoginServices services_;
    hearthcore::VaultItemRef newVaultItem_, updatedVaultItem_, oldVaultItem_;
    DialogType dialogType_ = DialogType::newLogin;
    std::vector<UpdateChangeType> updateChangeType_;
    QString originalName_;
    std::shared_ptr<hearthcore::Disposable> onVaultStatusChanged_, appearance_;
    bool closed_ = false;
    QPointer<QLabel> titleView_, oldUsername_, oldPassword_, oldWebsite_, newUsername_, newPassword_, errorLabel_;
    QPointer<QLabel> usernameBadge_, passwordBadge_, websiteBadge_;
    QPointer<QLineEdit> itemName_, newWebsite_;
    QPointer<QWidget> faviconImageView_;
    QPointer<hearthcore::desktop::QLButton> closeButton_, saveButton_, toggleButton_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlockhelper::display
