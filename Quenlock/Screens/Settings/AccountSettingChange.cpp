#include "Quenlock/Screens/Settings/AccountSettingChange.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::Result;
using hearthcore::SecretString;
using hearthcore::SharedError;
using hearthcore::Unit;
using Option = ChangeAccountSettingOption;
using Stage = ChangeAccountSettingStage;

namespace {

// Code points of UTF-8 text, counted where it lies.
int characterCount(const SecretString &text) {
    int count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// A text for one call, overwritten once the call has taken its own copy.
struct CallText {
    explicit CallText(const SecretString &secret) : text(secret.data(), secret.size()) {}
    ~CallText() { hearthcore::wipe(text); }
    CallText(const CallText &) = delete;
    CallText &operator=(const CallText &) = delete;
    std::string text;
};

}  // namespace

void wipeSecret(SecretString &secret) {
    hearthcore::wipeBytes(secret.data(), secret.capacity());
    secret.clear();
}

std::shared_ptr<AccountSettingChange> AccountSettingChange::create(
    std::shared_ptr<hearthcore::AccountService> accountService, Option option) {
    return std::shared_ptr<AccountSettingChange>(new AccountSettingChange(std::move(accountService), option));
}

AccountSettingChange::AccountSettingChange(std::shared_ptr<hearthcore::AccountService> accountService, Option option)
    : accountService_(std::move(accountService)), option_(option) {}

AccountSettingChange::~AccountSettingChange() {
    end();
}

void AccountSettingChange::end() {
    wipeSecret(currentPassword_);
    wipeSecret(newValue_);
}

QString AccountSettingChange::newValueText() const {
    return QString::fromUtf8(newValue_.data(), static_cast<qsizetype>(newValue_.size()));
}

std::optional<ChangeMessage> AccountSettingChange::check(const SecretString &typed) const {
    if (option_ == Option::password && stage_ == Stage::createNewValue &&
        characterCount(typed) < hearthcore::accountconstants::MIN_PASSWORD_LENGTH)
        return ChangeMessage::shortPassword;
    if (option_ == Option::password && stage_ == Stage::confirmNewValue && typed != newValue_)
        return ChangeMessage::passwordsDoNotMatch;
    if (option_ == Option::email && stage_ == Stage::createNewValue &&
        !hearthcore::desktop::isValidEmail(std::string(typed.data(), typed.size())))
        return ChangeMessage::invalidEmail;
    return std::nullopt;
}

void AccountSettingChange::finish(const Completion &completion, std::optional<ChangeMessage> message) {
    if (completion) completion({stage_, message});
}

void AccountSettingChange::call(Future<Unit> answer, std::function<void(const Result<Unit> &)> then) {
    busy_ = true;
    std::weak_ptr<AccountSettingChange> weak = weak_from_this();
    answer.onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                      [weak, then = std::move(then)](const Result<Unit> &result) {
                          auto self = weak.lock();
                          if (!self) return;
                          self->busy_ = false;
                          then(result);
                      });
}

void AccountSettingChange::submit(const SecretString &typed, Completion completion) {
    if (busy_ || stage_ == Stage::success) return;
    if (auto failed = check(typed)) {
        finish(completion, failed);
        return;
    }
    const auto missing = [] {
        return Future<Unit>::failed(SharedError::generalError(std::string("no account service")));
    };
    switch (stage_) {
        case Stage::confirmPassword: {
            SecretString candidate = typed;
            Future<Unit> answer = missing();
            if (accountService_) {
                CallText password(candidate);
                answer = accountService_->verifyPassword(password.text);
            }
            call(answer, [this, candidate = std::move(candidate), completion](const Result<Unit> &verified) mutable {
                if (verified.hasError()) {
                    QL_LOG_INFO("the current master password was not verified: {}",
                                verified.error().toDescriptiveString().value_or(verified.error().name()));
                    wipeSecret(candidate);
                    finish(completion, ChangeMessage::wrongPassword);
                    return;
                }
                wipeSecret(currentPassword_);
                currentPassword_ = std::move(candidate);
                stage_ = Stage::createNewValue;
                finish(completion, std::nullopt);
            });
            return;
        }
        case Stage::createNewValue:
            wipeSecret(newValue_);
            newValue_ = typed;
            stage_ = Stage::confirmNewValue;
            finish(completion, std::nullopt);
            return;
        case Stage::confirmNewValue: {
            Future<Unit> answer = missing();
            if (accountService_) {
                CallText current(currentPassword_);
                CallText value(newValue_);
                answer = option_ == Option::email
                             ? accountService_->changeEmail(value.text, current.text)
                             : accountService_->changePassword(current.text, value.text, std::nullopt);
            }
            call(answer, [this, completion](const Result<Unit> &changed) {
                if (changed.hasError()) {
                    QL_LOG_ERROR("the change of the account's {} failed: {}",
                                 option_ == Option::email ? "e-mail address" : "master password",
                                 changed.error().toDescriptiveString().value_or(changed.error().name()));
                    finish(completion, changeFailureMessage(option_, changed.error()));
                    return;
                }
                QL_LOG_INFO("the account's {} was changed",
                            option_ == Option::email ? "e-mail address" : "master password");
                stage_ = Stage::success;
                end();
                finish(completion, std::nullopt);
            });
            return;
        }
        case Stage::success:
            return;
    }
}

bool AccountSettingChange::back() {
    if (busy_) return false;
    switch (stage_) {
        case Stage::confirmNewValue:
            stage_ = Stage::createNewValue;
            wipeSecret(newValue_);
            return true;
        case Stage::createNewValue:
            stage_ = Stage::confirmPassword;
            wipeSecret(currentPassword_);
            return true;
        case Stage::confirmPassword:
        case Stage::success:
            return false;
    }
    return false;
}

}  // namespace quenlock
