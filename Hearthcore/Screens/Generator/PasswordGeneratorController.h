// The password generator: a character password (length and counts of digits, capitals and symbols) or a
// passphrase (words joined by a separator), shown in an editable field, judged by the strength bar and a short
// mascot video, kept as the options of the next opening, and handed back: copied, used in the field that asked
// for it, or filled and saved through the delegate.
//
// The two option panes only choose; generation, strength and the stored options belong to the password
// service. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Controls.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Panes.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/Common/VideoView.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorRules.h"

namespace hearthcore::screens {

// --- the character pane

class PasswordGeneratorCharactersControllerDelegate {
public:
    virtual ~PasswordGeneratorCharactersControllerDelegate();
    virtual void generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                  std::int32_t symbols) = 0;
};

class PasswordGeneratorCharactersController : public desktop::ViewController, public desktop::QLSliderDelegate {
    Q_OBJECT

public:
    static constexpr int kMinimumLength = 5;
    static constexpr int kMaximumLength = 50;

    static std::shared_ptr<PasswordGeneratorCharactersController> create();

    // Read when the view loads; later changes do not reach a loaded pane.
    void setDefaults(CharacterCounts counts) { defaults_ = counts; }
    void setDelegate(const std::shared_ptr<PasswordGeneratorCharactersControllerDelegate> &delegate) {
        delegate_ = delegate;
    }

    // The values the sliders show.
    CharacterCounts counts() const;
    // What the sliders do while the user moves them (labels and the other sliders, no password).
    void lengthSliderUpdate();
    void countSliderUpdate(CountSlider moved);
    void regeneratePassword();
    void sliderReleased() override { regeneratePassword(); }

    desktop::QLSlider *lengthSlider() const { return lengthSlider_; }
    desktop::QLSlider *digitSlider() const { return digitSlider_; }
    desktop::QLSlider *capitalSlider() const { return capitalSlider_; }
    desktop::QLSlider *symbolSlider() const { return symbolSlider_; }
    QLabel *lengthCount() const { return lengthCount_; }
    QLabel *digitCount() const { return digitCount_; }
    QLabel *capitalCount() const { return capitalCount_; }
    QLabel *symbolCount() const { return symbolCount_; }

protected:
    PasswordGeneratorCharactersController() = default;
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void show(CharacterCounts counts);
    void updateTextFields();

    CharacterCounts defaults_;
    std::weak_ptr<PasswordGeneratorCharactersControllerDelegate> delegate_;
    QPointer<desktop::QLSlider> lengthSlider_, digitSlider_, capitalSlider_, symbolSlider_;
    QPointer<QLabel> lengthCount_, digitCount_, capitalCount_, symbolCount_;
};

// --- the passphrase pane

class PasswordGeneratorWordsControllerDelegate {
public:
    virtual ~PasswordGeneratorWordsControllerDelegate();
    // `separator` is the separator's text, such as "-".
    virtual void generatePassword(std::int32_t numWords, const std::string &separator) = 0;
};

class PasswordGeneratorWordsController : public desktop::ViewController, public desktop::QLSliderDelegate {
    Q_OBJECT

public:
    static constexpr int kMinimumWords = 3;
    static constexpr int kMaximumWords = 10;

    static std::shared_ptr<PasswordGeneratorWordsController> create();

    void setDefaultWordCount(std::int32_t words) { defaultWordCount_ = words; }
    // An index into allSeparators(); one outside it selects the first (the hyphen).
    void setDefaultSeparatorIndex(std::size_t index) { defaultSeparatorIndex_ = index; }
    void setDelegate(const std::shared_ptr<PasswordGeneratorWordsControllerDelegate> &delegate) {
        delegate_ = delegate;
    }

    std::int32_t wordCount() const;
    // The text of the selected separator.
    std::string separator() const;
    void wordsSliderChanged();
    void separatorChanged() { regeneratePassword(); }
    void regeneratePassword();
    void sliderReleased() override { regeneratePassword(); }

    desktop::QLSlider *wordsSlider() const { return wordsSlider_; }
    QLabel *wordsCountLabel() const { return wordsCount_; }
    QComboBox *separatorSelector() const { return separatorSelector_; }

protected:
    PasswordGeneratorWordsController() = default;
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    std::int32_t defaultWordCount_ = 4;
    std::size_t defaultSeparatorIndex_ = 0;
    std::weak_ptr<PasswordGeneratorWordsControllerDelegate> delegate_;
    QPointer<desktop::QLSlider> wordsSlider_;
    QPointer<QLabel> wordsCount_;
    QPointer<QComboBox> separatorSelector_;
};

// --- the generator

class PasswordGeneratorController;

class PasswordGeneratorControllerDelegate {
public:
    virtual ~PasswordGeneratorControllerDelegate();
    // The password was written into the parent field.
    virtual void passwordGeneratorControllerDidFillPassword(PasswordGeneratorController &) {}
    // No parent field: the password is handed over as text.
    virtual void passwordGeneratorControllerDidFillStringPassword(const std::string &) {}
    virtual void passwordGeneratorControllerDidPressEscape(PasswordGeneratorController &) {}
};

struct PasswordGeneratorServices {
    std::shared_ptr<PasswordService> passwordService;    // needed
    std::shared_ptr<ClipboardService> clipboardService;  // optional: without it Copy copies nothing
    desktop::AppearanceProvider *appearance = nullptr;   // the mascot's light or dark clips
    // Closes the window whose root the generator is (it has no parent controller and no popover).
    std::function<void()> closeWindow;
    // The popover the generator sits in, if any; closed on dismissal.
    std::function<void()> closePopover;
};

class PasswordGeneratorController : public desktop::QLViewController,
                                    public PasswordGeneratorCharactersControllerDelegate,
                                    public PasswordGeneratorWordsControllerDelegate,
                                    public desktop::QLTextFieldDelegate,
                                    public desktop::PopupViewDelegate,
                                    public VideoViewDelegate {
    Q_OBJECT

public:
    static constexpr double kVideoSwitchDelay = 0.36;
    static constexpr double kPuffDuration = 1.4;
    static constexpr double kHelperCloseDelay = 1.0;
    static constexpr int kPasswordFontSize = 14;
    static constexpr int kStrengthScale = 100;

    static std::shared_ptr<PasswordGeneratorController> create(PasswordGeneratorServices services);
    ~PasswordGeneratorController() override;

    // Set by the host before the view loads.
    void setDelegate(const std::shared_ptr<PasswordGeneratorControllerDelegate> &delegate) { delegate_ = delegate; }
    std::shared_ptr<PasswordGeneratorControllerDelegate> delegate() const { return delegate_.lock(); }
    QPointer<QLineEdit> parentTextField;
    bool showFill = false;
    bool shouldShowOutline() const { return shouldShowOutline_; }
    void setShouldShowOutline(bool show);

    PasswordType selectedPasswordType() const { return selectedPasswordType_; }
    const std::shared_ptr<PasswordGeneratorCharactersController> &charactersController() const {
        return charactersController_;
    }
    const std::shared_ptr<PasswordGeneratorWordsController> &wordsController() const { return wordsController_; }

    // Actions.
    void charactersToggled();
    void wordsToggled();
    void regeneratePressed();
    void copyButtonPressed(desktop::QLButton *sender);
    void usePasswordButtonPressed(desktop::QLButton *sender);
    void dismissController(QObject *sender = nullptr);
    void repeatAnimation();

    // Pane delegates.
    void generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                          std::int32_t symbols) override;
    void generatePassword(std::int32_t numWords, const std::string &separator) override;

    // Field, popup and video delegates.
    bool handleSpecialCharacter(QLineEdit &field, desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &, bool) override {}
    void textDidChange(QLineEdit &field) override;
    void popupViewDidPressKey(desktop::PopupView &view, std::uint16_t keyCode) override;
    void playerItemDidFinish() override { repeatAnimation(); }

    desktop::NavigationStyles navigatableViewControllerStyles() const override;
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override;

    // The strength video last chosen and whether it loops.
    const std::optional<std::string> &previousAnimation() const { return previousAnimation_; }
    bool shouldRepeat() const { return shouldRepeat_; }
    bool animatesPasswordChanges() const { return animatePasswordChanges_; }
    QString password() const;

    // Outlets.
    desktop::QLRadioButton *charactersRadioButton() const { return charactersRadioButton_; }
    desktop::QLRadioButton *wordsRadioButton() const { return wordsRadioButton_; }
    desktop::QLTextField *passwordTextField() const { return passwordTextField_; }
    desktop::QLPasswordBar *passwordStrengthBar() const { return passwordStrengthBar_; }
    desktop::QLView *optionsContainer() const { return optionsContainer_; }
    desktop::QLButton *copyPasswordButton() const { return copyPasswordButton_; }
    desktop::QLButton *usePasswordButton() const { return usePasswordButton_; }
    desktop::QLButton *savePasswordButton() const { return savePasswordButton_; }
    desktop::QLButton *regenerateButton() const { return regenerateButton_; }
    desktop::ImageView *puffAnimationView() const { return puffAnimationView_; }
    VideoView *strengthVideoView() const { return strengthVideoView_; }
    desktop::PopupView *popupView() const { return popupView_; }
    desktop::FrameAnimation &puffAnimation() { return puffAnimation_; }
    // The pane the container shows.
    desktop::ViewController *activeOptionsController() const { return activeOptions_.get(); }

protected:
    explicit PasswordGeneratorController(PasswordGeneratorServices services);
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void received(desktop::KeyEvent event) override;
    // Leaving the screen ends the looping of the strength video.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadDefaults();
    void showOptions(const std::shared_ptr<desktop::ViewController> &pane);
    void showPassword(const Password &password);
    void updatePasswordStrength(int strength);
    void later(double seconds, std::function<void()> task);

    PasswordGeneratorServices services_;
    std::weak_ptr<PasswordGeneratorControllerDelegate> delegate_;
    bool shouldShowOutline_ = false;
    PasswordType selectedPasswordType_ = PasswordType::characters;
    std::shared_ptr<PasswordGeneratorCharactersController> charactersController_;
    std::shared_ptr<PasswordGeneratorWordsController> wordsController_;
    std::shared_ptr<desktop::ViewController> activeOptions_;
    bool savePasswordButtonInteractionEnabled_ = true;
    std::optional<std::string> previousAnimation_;
    desktop::FrameAnimation puffAnimation_{QStringLiteral("puff_of_smoke"), true, false};
    bool shouldRepeat_ = false;
    bool animatePasswordChanges_ = false;
    hearthcore::Lifetime lifetime_;

    QPointer<desktop::QLRadioButton> charactersRadioButton_, wordsRadioButton_;
    QPointer<desktop::QLTextField> passwordTextField_;
    QPointer<desktop::QLPasswordBar> passwordStrengthBar_;
    QPointer<desktop::QLView> optionsContainer_;
    QPointer<desktop::QLButton> copyPasswordButton_, usePasswordButton_, savePasswordButton_, regenerateButton_;
    QPointer<desktop::ImageView> puffAnimationView_;
    QPointer<VideoView> strengthVideoView_;
    QPointer<desktop::PopupView> popupView_;
};

}  // namespace hearthcore::screens
