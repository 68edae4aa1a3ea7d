// The backup kit's write-down screen: the account's e-mail address and its new-device key ("BROM" and its five
// groups, in the legible look) for the user to copy by hand. Both are read when the screen loads; one that cannot
// be read leaves its place empty. The key is held in wiped memory and wiped when the screen goes.
//
// The keep-safe screen comes after printing: it asks the user to keep the kit safe and removes the PDF when the
// user leaves it, by back, by next, or because the screen itself goes (the window closed, the app quitting).
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitPage.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

class QuenlockBackupKitController;
class KeepBackupKitSafeController;

// The key as the write-down screen shows it: "BROM", then each group of five characters after " - ".
hearthcore::SecretString legibleNewDeviceKey(const std::string &key);

class QuenlockBackupKitControllerDelegate {
public:
    virtual ~QuenlockBackupKitControllerDelegate();
    virtual void backupKitControllerDidGoBack(QuenlockBackupKitController &controller) = 0;
    virtual void backupKitControllerDidContinue(QuenlockBackupKitController &controller) = 0;
};

class KeepBackupKitSafeControllerDelegate {
public:
    virtual ~KeepBackupKitSafeControllerDelegate();
    virtual void keepBackupKitSafeControllerDidGoBack(KeepBackupKitSafeController &controller) = 0;
    virtual void keepBackupKitSafeControllerDidContinue(KeepBackupKitSafeController &controller) = 0;
};

class QuenlockBackupKitController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};
    static constexpr double kKeyFontSize = 17;

    explicit QuenlockBackupKitController(BackupKitServices services);
    ~QuenlockBackupKitController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }

    void backPressed();
    void nextPressed();

    BackupKitKeyView *newDeviceKeyTextField() const { return newDeviceKeyTextField_; }
    QLabel *emailAddressTextField() const { return emailAddressTextField_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    hearthcore::desktop::QLButton *nextButton() const { return nextButton_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QuenlockBackupKitControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }

    BackupKitServices services_;
    QuenlockBackupKitControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    hearthcore::Lifetime lifetime_;
    QPointer<BackupKitKeyView> newDeviceKeyTextField_;
    QPointer<QLabel> emailAddressTextField_;
    QPointer<hearthcore::desktop::QLButton> backButton_, nextButton_;
};

class KeepBackupKitSafeController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};

    explicit KeepBackupKitSafeController(BackupKitServices services);
    ~KeepBackupKitSafeController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    // The printed kit's file, owned from now on.
    void setPdfFile(std::shared_ptr<BackupKitFile> file) { pdfFile_ = std::move(file); }
    const std::shared_ptr<BackupKitFile> &pdfFile() const { return pdfFile_; }
    // Removes the PDF; true when there was one and it is gone.
    bool deleteBackupKitFile();

    void backPressed();
    void nextPressed();

    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    hearthcore::desktop::QLButton *nextButton() const { return nextButton_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    KeepBackupKitSafeControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }

    BackupKitServices services_;
    KeepBackupKitSafeControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    std::shared_ptr<BackupKitFile> pdfFile_;
    QPointer<hearthcore::desktop::QLButton> backButton_, nextButton_;
};

}  // namespace quenlock
