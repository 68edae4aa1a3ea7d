// Asks the user to confirm logging out, in an application-modal window of its own with no close, minimise or
// resize control: it ends only through its two buttons. When items are not synced yet, it says how many would
// be lost, and the button to log out stays off until that count is known.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace hearthcore::screens {

class LogoutConfirmationController : public desktop::QLViewController {
    Q_OBJECT

public:
    static constexpr int kCancelResponse = 0;
    static constexpr int kOKResponse = 1;
    // How long the unsynced count may take before the general warning shows.
    static constexpr double kCountPatience = 5.0;

    // `unsyncedItemCount` may be empty: then nothing is counted and no warning shows.
    static std::shared_ptr<LogoutConfirmationController> create(std::shared_ptr<AccountService> accountService,
                                                                std::function<Future<int>()> unsyncedItemCount = {});
    ~LogoutConfirmationController() override;

    // Opens the window, modal for the whole application, and returns; `exit` ends it.
    void present();
    void canel();
    void confirmLogout();
    // Closes the window; with kOKResponse asks the account service to log out (not awaited).
    void exit(int code);

    desktop::QLWindow *window() const { return window_.get(); }
    QLabel *messageLabel() const { return messageLabel_; }
    QLabel *warningLabel() const { return warningLabel_; }
    desktop::QLButton *cancelButton() const { return cancelButton_; }
    desktop::QLButton *confirmButton() const { return confirmButton_; }
    // Told the response once the window has closed.
    std::function<void(int)> onExit;

    // The warning for `count` items not yet synced; empty for none.
    static QString unsyncedWarning(int count);

protected:
    LogoutConfirmationController(std::shared_ptr<AccountService> accountService, std::function<Future<int>()> counter);
    std::unique_ptr<desktop::QLView> loadView() override;

private:
    std::shared_ptr<AccountService> accountService_;
    std::function<Future<int>()> unsyncedItemCount_;
    std::unique_ptr<desktop::QLWindow> window_;
    QPointer<QLabel> messageLabel_, warningLabel_;
    QPointer<desktop::QLButton> cancelButton_, confirmButton_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace hearthcore::screens
