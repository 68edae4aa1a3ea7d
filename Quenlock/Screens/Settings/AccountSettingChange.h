// The change of the account's e-mail address or master password, stage by stage and without a display: the
// current master password checked by the helper, the new value, its confirmation (the new password typed again,
// the new address read back), then the change made by the helper against the web service, and the success page.
// A failed check or change leaves the stage as it was, with the message that says what happened; the account
// keeps its old credentials whenever the change did not succeed.
//
// The current and the new master password are held in wiped memory, and each call gets them in a text that is
// overwritten as soon as the call has taken them; both are wiped when the change ends, is abandoned or goes
// back past the stage that took them. Main thread only: the answers are taken on the main queue.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Quenlock/Screens/Settings/SettingsRules.h"

namespace quenlock {

class AccountSettingChange : public std::enable_shared_from_this<AccountSettingChange> {
public:
    // After a submit: the stage now shown and, when it stayed, the message.
    struct Outcome {
        ChangeAccountSettingStage stage;
        std::optional<ChangeMessage> message;
    };
    using Completion = std::function<void(const Outcome &)>;

    static std::shared_ptr<AccountSettingChange> create(std::shared_ptr<hearthcore::AccountService> accountService,
                                                        ChangeAccountSettingOption option);
    ~AccountSettingChange();
    AccountSettingChange(const AccountSettingChange &) = delete;
    AccountSettingChange &operator=(const AccountSettingChange &) = delete;

    // The action on the current stage with what the field holds: checked, then (where the stage calls the
    // helper) busy until the answer. The completion comes once, at once for the stages without a call and on the
    // main queue after an answer. Nothing while busy, and nothing (no completion) on the success stage.
    void submit(const hearthcore::SecretString &typed, Completion completion);
    // One stage back from the new value or its confirmation; false (nothing) elsewhere or while busy. Going back
    // to the current password forgets it.
    bool back();
    // Forgets both values; the machine is of no further use.
    void end();

    ChangeAccountSettingOption option() const { return option_; }
    ChangeAccountSettingStage stage() const { return stage_; }
    bool isBusy() const { return busy_; }
    // The new value as typed (the address the confirmation shows); empty before it was entered.
    QString newValueText() const;
    // What the machine holds, for the checks that it is wiped.
    const hearthcore::SecretString &heldCurrentPassword() const { return currentPassword_; }
    const hearthcore::SecretString &heldNewValue() const { return newValue_; }

private:
    AccountSettingChange(std::shared_ptr<hearthcore::AccountService> accountService, ChangeAccountSettingOption option);
    std::optional<ChangeMessage> check(const hearthcore::SecretString &typed) const;
    void call(hearthcore::Future<hearthcore::Unit> answer,
              std::function<void(const hearthcore::Result<hearthcore::Unit> &)> then);
    void finish(const Completion &completion, std::optional<ChangeMessage> message);

    std::shared_ptr<hearthcore::AccountService> accountService_;
    ChangeAccountSettingOption option_;
    ChangeAccountSettingStage stage_ = ChangeAccountSettingStage::confirmPassword;
    bool busy_ = false;
    hearthcore::SecretString currentPassword_;
    hearthcore::SecretString newValue_;
};

// Overwrites the text where it lies and empties it.
void wipeSecret(hearthcore::SecretString &secret);

}  // namespace quenlock
