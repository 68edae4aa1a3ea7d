// The "Two-step code" field of a login: the entry face (a secret entry, "or", and a button reading "Scan QR"
// while the entry is empty and "Accept" once something is typed) while the item has no one-time password, and
// the code face (the countdown ring and the rolling code, with copy and, while editing, delete) once it has one.
//
// The stored value is a secret typed by the user or the scanned text as it was read: an otpauth address is
// kept whole and undecoded, so its components are decoded one by one where the address is read, and an
// encoded "&", "#" or "+" inside a value stays part of that value.
//
// Main thread only; the scanner's validation runs on its own queue and touches nothing but the OTP service.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextInputView.h"
#include "Hearthcore/Screens/Detail/ItemFieldViews.h"
#include "Hearthcore/Screens/Detail/OTPCodeViews.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"

class QLabel;

namespace hearthcore::screens {

// What the field uses. The OTP and account services are needed; without a clipboard service a copy with no
// item-form delegate does nothing.
struct OTPFieldServices {
    std::shared_ptr<OTPService> otpService;
    std::shared_ptr<AccountService> accountService;
    std::shared_ptr<ClipboardService> clipboardService;
    // Seconds since 1970 (the codes' time steps follow it); the system's clock when empty.
    std::function<double()> wallClock;
    // The scanner's frames; the screen when empty.
    std::function<std::unique_ptr<FrameSource>()> frameSource;
};

class OTPFieldView final : public BaseItemFieldView, public ItemField {
    Q_OBJECT

public:
    static constexpr int kCharacterLimit = 200;
    static constexpr double kDefaultPeriod = 30;

    explicit OTPFieldView(OTPFieldServices services);
    ~OTPFieldView() override;

    // Whether the shown item may carry a one-time password; an inactive field stays hidden.
    bool isActive() const { return isActive_; }
    void setActive(bool active);
    // True while the entry's text was refused by the OTP service.
    bool isInputError() const { return otpSecretTextView_->showIcon(); }
    // Completes once the validation of the entry's current text has finished, with isInputError() then: a save
    // waits for it, so a key refused a moment after typing is never saved.
    Future<bool> inputValidated();
    // True while a validation of the entry's text has not answered yet.
    bool isValidating() const { return validation_ != nullptr; }

    const std::optional<QString> &otp() const { return otp_; }
    // Stores the value, shows the right face and generates its code.
    void setOtp(std::optional<QString> otp);
    // The value, or the entry's text without whitespace when there is no value and it holds some (which
    // then becomes the value).
    std::optional<QString> userEnteredOTP();
    const QString &currentCode() const { return currentCode_; }

    // ItemField
    bool isDirty() const override;
    bool isEditing() const override { return BaseItemFieldView::isEditing(); }
    void setEditing(bool editing) override { setEditingMode(editing); }
    QString copyValue() const override { return currentCode_; }
    std::shared_ptr<FormFieldViewDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FormFieldViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    void clear() override;
    void resetDirty() override { oldOTP_ = otp_; }

    std::vector<desktop::TooltipType> editHoverOptions() const override;
    WidthMode viewModeWidth() const override { return WidthMode::narrow; }
    WidthMode editModeWidth() const override;
    void setupViewMode() override;
    void tooltipClicked(desktop::TooltipType type) override;

    // The button: accept the typed key, or open the scanner while the entry is empty.
    void buttonClicked();
    // Generates the code of the value and restarts the ring.
    void updateOTP(bool animate);
    // Closes the scanner when the vault locks, and brings back the window it hid.
    void handleVaultStatus(VaultStatus status);
    // The entry's text changed (also when its character limit cut it back).
    void didTextChange();
    // The ring's period has run out.
    void otpExpired();
    // The scanner's questions and answers.
    Future<bool> isValidCode(const std::string &code);
    void didCaptureQRCode(const std::string &code);
    void resumeFocus();
    // With a value the field itself takes the focus; without one, the entry.
    bool becomeFirstResponder();

    desktop::QLView *viewContainer() const { return viewContainer_; }
    desktop::QLView *editContainer() const { return editContainer_; }
    OTPCodeTextView *otpTextView() const { return otpTextView_; }
    OTPTimeRemainingRing *otpTimeRemainingRing() const { return otpTimeRemainingRing_; }
    desktop::QLTextInputView *otpSecretTextView() const { return otpSecretTextView_; }
    desktop::QLButton *otpScanCodeButton() const { return otpScanCodeButton_; }
    QLabel *orLabel() const { return orLabel_; }
    desktop::QLView *otpExpiredPuffAnimationView() const { return puffView_; }
    CodeScanController *currentCodeScanController() const { return currentCodeScanController_.get(); }
    // Whether the entry face shows its empty form ("or" and "Scan QR").
    bool isEmptyLayout() const { return emptyLayout_; }
    double scanButtonWidth() const { return scanButtonWidth_; }

protected:
    void updateLayer() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Hooks;
    double wallTime() const;
    void playPuff();
    void applyEntryLayout(bool empty);
    void layOutFaces();

    OTPFieldServices services_;
    std::shared_ptr<Hooks> hooks_;
    bool isActive_ = true;
    std::weak_ptr<FormFieldViewDelegate> delegate_;
    desktop::QLView *viewContainer_;
    OTPCodeTextView *otpTextView_;
    OTPTimeRemainingRing *otpTimeRemainingRing_;
    desktop::QLView *puffView_;
    desktop::QLView *editContainer_;
    desktop::QLTextInputView *otpSecretTextView_;
    desktop::QLButton *otpScanCodeButton_;
    QLabel *orLabel_;
    std::unique_ptr<desktop::FrameAnimation2> otpExpiredSmokePuff_;
    std::shared_ptr<CodeScanController> currentCodeScanController_;
    QPointer<QWidget> hiddenWindow_;  // the field's window, hidden while the scanner is open
    std::shared_ptr<Disposable> onVaultStatusChanged_;
    bool emptyLayout_ = true;
    double scanButtonWidth_ = 90;
    QString currentCode_;
    std::optional<QString> oldOTP_;
    std::optional<QString> otp_;
    // The validation of the entry's text that has not answered yet, with the text it checks.
    struct Validation;
    std::shared_ptr<Validation> validation_;
};

}  // namespace hearthcore::screens
