// The screen on which the new-device key is typed by hand, read from another computer or from the backup kit:
// five boxes of five characters. A box takes A-Z and 0-9 only (lower case comes out upper case, the rest is
// dropped as it is typed), and a full box moves the focus on; a whole key pasted into the first box fills all
// five. The five borders turn green together once the key is complete, and only then is Next enabled; Next
// hands the key to the login screen, which asks for the e-mail address and the master password.
//
// The boxes' texts are wiped when the key has been handed on, when the user goes back, and when the screen goes.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <array>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyRules.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

enum class NewDeviceKeyLoginManuallyStyle { desktopComputer, backupKit };

// One of the five boxes: a plain field whose text can be overwritten in place.
class NewDeviceKeySegmentTextField final : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
    ~NewDeviceKeySegmentTextField() override { wipe(); }
    void wipe();
};

// The rounded border behind a box: 3 points wide, 6 points round, blue until the key is complete, then green.
class NewDeviceKeySegmentBackgroundView final : public QWidget {
    Q_OBJECT

public:
    explicit NewDeviceKeySegmentBackgroundView(QWidget *parent = nullptr);
    QColor borderColor() const { return borderColor_; }
    bool isValid() const { return isValid_; }
    void setValid(bool valid);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor borderColor_;
    bool isValid_ = false;
};

class NewDeviceKeyLoginManuallyController final : public NewDeviceLoginScreen {
    Q_OBJECT

public:
    explicit NewDeviceKeyLoginManuallyController(NewDeviceLoginServices services);
    ~NewDeviceKeyLoginManuallyController() override;

    // Before the view loads.
    void setStyle(NewDeviceKeyLoginManuallyStyle style) { style_ = style; }
    NewDeviceKeyLoginManuallyStyle style() const { return style_; }

    // The five boxes joined: the key in its plain form once complete.
    hearthcore::SecretString enteredNewDeviceKey() const;
    // A box's text changed by the user (typed, pasted, deleted).
    void segmentTextEdited(int index);
    void nextPressed();
    void backPressedAndWipe();

    NewDeviceKeySegmentTextField *segmentTextField(int i) const { return fields_.at(static_cast<std::size_t>(i)); }
    NewDeviceKeySegmentBackgroundView *segmentBackgroundView(int i) const {
        return backgrounds_.at(static_cast<std::size_t>(i));
    }
    hearthcore::desktop::QLButton *nextButton() const { return next_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *instructionTitleLabel() const { return instructionTitle_; }
    QLabel *instructionLabel() const { return instruction_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateValidity();
    void wipeSegments();

    NewDeviceKeyLoginManuallyStyle style_ = NewDeviceKeyLoginManuallyStyle::desktopComputer;
    std::array<QPointer<NewDeviceKeySegmentTextField>, kNewDeviceKeySegmentCount> fields_{};
    std::array<QPointer<NewDeviceKeySegmentBackgroundView>, kNewDeviceKeySegmentCount> backgrounds_{};
    QPointer<QLabel> title_, subtitle_, instructionTitle_, instruction_;
    QPointer<hearthcore::desktop::QLButton> next_, back_;
};

}  // namespace quenlock
