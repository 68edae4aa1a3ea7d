#include "Quenlock/Screens/SignUp/AccountCreation.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;

namespace {

const char *stepName(AccountCreationStep step) {
    switch (step) {
        case AccountCreationStep::createAccount:
            return "account creation";
        case AccountCreationStep::firstLogin:
            return "first login";
        case AccountCreationStep::createDatabase:
            return "vault database creation";
        case AccountCreationStep::openVault:
            return "vault login";
    }
    return "account creation";
}

std::optional<AccountCreationStep> stepAfter(AccountCreationStep step) {
    switch (step) {
        case AccountCreationStep::createAccount:
            return AccountCreationStep::firstLogin;
        case AccountCreationStep::firstLogin:
            return AccountCreationStep::createDatabase;
        case AccountCreationStep::createDatabase:
            return AccountCreationStep::openVault;
        case AccountCreationStep::openVault:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<AccountCreation> AccountCreation::create(AccountCreationServices services, std::string email) {
    return std::shared_ptr<AccountCreation>(new AccountCreation(std::move(services), std::move(email)));
}

AccountCreation::AccountCreation(AccountCreationServices services, std::string email)
    : services_(std::move(services)), email_(std::move(email)) {}

AccountCreation::~AccountCreation() {
    wipePassword();
}

void AccountCreation::wipePassword() {
    // Overwritten where it lies; the buffer stays until the chain goes (and is wiped again as it is freed).
    hearthcore::wipeBytes(password_.data(), password_.capacity());
    password_.clear();
}

void AccountCreation::run(const hearthcore::SecretString &password, Completion completion) {
    if (running_ || succeeded_) return;
    running_ = true;
    password_ = password;
    completion_ = std::move(completion);
    runStep();
}

Future<Unit> AccountCreation::call(AccountCreationStep step) {
    const auto missing = [] { return Future<Unit>::failed(SharedError::generalError(std::string("service missing"))); };
    if (step == AccountCreationStep::createDatabase) {
        return services_.vaultService ? services_.vaultService->createDB() : missing();
    }
    if (!services_.accountService) return missing();
    // The call takes its own copy of the password before it returns; this text is overwritten at once.
    std::string password(password_.data(), password_.size());
    Future<Unit> answer = missing();
    switch (step) {
        case AccountCreationStep::createAccount:
            answer = services_.accountService->createAccount(email_, password);
            break;
        case AccountCreationStep::firstLogin:
            // A new account has no new-device key to give yet.
            answer = services_.accountService->login(email_, password, std::nullopt);
            break;
        case AccountCreationStep::openVault:
            answer = services_.accountService->loginVault(password, true);
            break;
        case AccountCreationStep::createDatabase:
            break;
    }
    hearthcore::wipe(password);
    return answer;
}

void AccountCreation::runStep() {
    const AccountCreationStep step = next_;
    std::weak_ptr<AccountCreation> weak = weak_from_this();
    call(step).onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                          [weak, step](const hearthcore::Result<Unit> &answer) {
                              auto self = weak.lock();
                              if (!self || !self->running_) return;
                              if (answer.hasError()) {
                                  self->stepFailed(step, answer.error());
                                  return;
                              }
                              if (const auto after = stepAfter(step)) {
                                  self->next_ = *after;
                                  self->runStep();
                                  return;
                              }
                              self->succeeded_ = true;
                              self->finish(std::nullopt);
                          });
}

void AccountCreation::stepFailed(AccountCreationStep step, const SharedError &error) {
    const std::string report = reportText(error);
    switch (step) {
        case AccountCreationStep::createAccount:
            QL_LOG_INFO("account creation failed {}", report);
            // Nobody is logged in yet.
            if (services_.healthMonitorService)
                (void)services_.healthMonitorService->postUnauthenticatedEvent("create_account_failed", report);
            break;
        case AccountCreationStep::firstLogin:
            // The account exists on the service; the next login on this computer is a login with the password.
            QL_LOG_ERROR("First login failure: {}", report);
            if (services_.persistenceService)
                (void)services_.persistenceService->persistToDefaults(hearthcore::UserDefaultKey::softLogin,
                                                                      hearthcore::PropertyList(true));
            if (services_.healthMonitorService)
                (void)services_.healthMonitorService->postEvent("create_account_SRP_failed", report);
            break;
        case AccountCreationStep::createDatabase:
        case AccountCreationStep::openVault:
            QL_LOG_ERROR("{} failed {}", stepName(step), report);
            break;
    }
    finish(AccountCreationFailure{step, error});
}

void AccountCreation::finish(const std::optional<AccountCreationFailure> &failure) {
    running_ = false;
    wipePassword();
    Completion completion = std::move(completion_);
    completion_ = {};
    if (completion) completion(failure);
}

}  // namespace quenlock
