// The making of a new account, one call after another: the account on the web service, the first login, the
// vault database on this computer, and the vault opened with the sync started. A call that fails stops the chain
// and is reported by its step (logs, health events, the stored soft-login flag); the next run starts again at
// the step that failed, so an account already made on the service is not asked for a second time.
//
// The master password is held in wiped memory for the length of a run only, and each call gets it in a text
// that is overwritten as soon as the call has taken it. Main thread only: the answers are taken on the main
// queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Quenlock/Screens/SignUp/SignUpRules.h"

namespace quenlock {

struct AccountCreationServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::VaultService> vaultService;
    std::shared_ptr<hearthcore::HealthMonitorService> healthMonitorService;
    std::shared_ptr<hearthcore::PersistenceService> persistenceService;
};

class AccountCreation : public std::enable_shared_from_this<AccountCreation> {
public:
    // None on success, else the step that failed with its error.
    using Completion = std::function<void(const std::optional<AccountCreationFailure> &)>;

    static std::shared_ptr<AccountCreation> create(AccountCreationServices services, std::string email);
    ~AccountCreation();
    AccountCreation(const AccountCreation &) = delete;
    AccountCreation &operator=(const AccountCreation &) = delete;

    // Runs the chain from nextStep() on with the password; the completion comes on the main queue, once. Nothing
    // while a run is under way or once the chain has succeeded.
    void run(const hearthcore::SecretString &password, Completion completion);

    const std::string &email() const { return email_; }
    AccountCreationStep nextStep() const { return next_; }
    bool isRunning() const { return running_; }
    bool hasSucceeded() const { return succeeded_; }
    // The password the run holds (empty between runs), for the checks that it is wiped.
    const hearthcore::SecretString &heldPassword() const { return password_; }

private:
    AccountCreation(AccountCreationServices services, std::string email);
    hearthcore::Future<hearthcore::Unit> call(AccountCreationStep step);
    void runStep();
    void stepFailed(AccountCreationStep step, const hearthcore::SharedError &error);
    void finish(const std::optional<AccountCreationFailure> &failure);
    void wipePassword();

    AccountCreationServices services_;
    std::string email_;
    AccountCreationStep next_ = AccountCreationStep::createAccount;
    bool running_ = false;
    bool succeeded_ = false;
    hearthcore::SecretString password_;
    Completion completion_;
};

}  // namespace quenlock
