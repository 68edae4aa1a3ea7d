// The backup kit's first screen: it explains the kit and offers three ways on: skip (hidden in the kit's own
// sub-window, where there is nothing to skip to), write the details down by hand, or open and print the PDF.
//
// Open and print asks the helper for the new-device key and the account's address at once, then for the JSON
// text of both, draws the page, writes it into the private runtime folder and has the desktop's PDF viewer open
// it; the delegate then hears of the file, which the keep-safe screen takes over. While that runs the print
// button is disabled; when any step fails (a request, the page, the file, the viewer) the button comes back with
// a line that says what went wrong, no file is left and the screen stays. The key and the JSON text are held in
// wiped memory, and the copies the replies brought are overwritten as soon as they are taken.
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

class PrepareBackupKitController;

class PrepareBackupKitControllerDelegate {
public:
    virtual ~PrepareBackupKitControllerDelegate();
    virtual void prepareBackupKitDidSkip(PrepareBackupKitController &controller) = 0;
    virtual void prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &controller) = 0;
    // The PDF was written and handed to the viewer; the kit's file goes to the next screen.
    virtual void prepareBackupKitDidCreatePDF(PrepareBackupKitController &controller,
                                              std::shared_ptr<BackupKitFile> file) = 0;
};

// The phrases of a text that are set off, as (start, length) in UTF-16 units: the first occurrence of each phrase
// that occurs, in the order given.
std::vector<std::pair<int, int>> emphasizedRanges(const QString &text, const std::vector<QString> &phrases);

class PrepareBackupKitController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};

    explicit PrepareBackupKitController(BackupKitServices services);
    ~PrepareBackupKitController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    // Set before the view loads.
    bool hidesSkip = false;

    // Actions.
    void skipPressed();
    void writeItDownPressed();
    void openAndPrintPressed();

    bool isPrinting() const { return printing_; }

    // Outlets.
    QLabel *subtitleLabel() const { return subtitleLabel_; }
    QLabel *errorLabel() const { return errorLabel_; }
    hearthcore::desktop::QLButton *skipButton() const { return skipButton_; }
    hearthcore::desktop::QLButton *writeItDownButton() const { return writeItDownButton_; }
    hearthcore::desktop::QLButton *printButton() const { return printButton_; }

    // The subtitle as shown, with its phrases set off.
    static QString subtitleText();
    static std::vector<QString> emphasizedPhrases();

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    PrepareBackupKitControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    void takeReply();
    void makeKit();
    void finishPrinting(const QString &error);

    BackupKitServices services_;
    PrepareBackupKitControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool printing_ = false;
    // The two replies of one press, each in its own slot.
    std::optional<hearthcore::SecretString> key_;
    std::optional<std::optional<std::string>> email_;
    int pendingReplies_ = 0;
    bool replyFailed_ = false;
    hearthcore::Lifetime lifetime_;

    QPointer<QLabel> subtitleLabel_, errorLabel_;
    QPointer<hearthcore::desktop::QLButton> skipButton_, writeItDownButton_, printButton_;
};

}  // namespace quenlock
