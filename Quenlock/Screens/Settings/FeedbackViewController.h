// The feedback form of the application menu's Send Feedback: the user's message, and below it the diagnostic
// text that goes with it (the version, the account's e-mail, the newest part of both programs' logs, redacted),
// so the user sees everything that is sent. Send disables both buttons and turns the spinner while the helper
// sends; a sent message closes the window. When the message is not sent (the service answers false, or fails),
// the form comes back as it was with a message saying so, and the user may send again or close it.
//
// Main thread only; the logs are read on the main thread when the account's reply arrives.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextEdit>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Common/SubWindow.h"

namespace quenlock {

struct FeedbackServices {
    std::shared_ptr<hearthcore::AccountInfoService> accountInfo;
    std::shared_ptr<hearthcore::FeedbackService> feedback;
    // Where a log file of this name lives; by default the programs' log folder.
    std::function<std::filesystem::path(std::string_view)> logFilePath;
    // The product's version for the header; by default the app's own.
    std::optional<std::string> version;
};

class FeedbackViewController final : public ViewController {
    Q_OBJECT

public:
    explicit FeedbackViewController(FeedbackServices services);
    ~FeedbackViewController() override;

    bool allowsWindowResizing() const override { return true; }

    QTextEdit *feedbackTextView() const { return feedbackTextView_; }
    QTextEdit *populatedTextView() const { return populatedTextView_; }
    hearthcore::desktop::QLButton *dontSendButton() const { return dontSendButton_; }
    hearthcore::desktop::QLButton *sendButton() const { return sendButton_; }
    hearthcore::desktop::QLCircularProgressIndicator *loadingIndicator() const { return loadingIndicator_; }
    QLabel *errorLabel() const { return errorLabel_; }
    bool isSending() const { return sending_; }

    void dontSendPressed();
    void submitPressed();
    // The message as Send would send it now.
    std::string message() const;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void showDiagnostics(const std::optional<std::string> &email);
    void setSending(bool sending);
    void closeWindow();

    FeedbackServices services_;
    bool sending_ = false;
    QPointer<QTextEdit> feedbackTextView_, populatedTextView_;
    QPointer<hearthcore::desktop::QLButton> dontSendButton_, sendButton_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> loadingIndicator_;
    QPointer<QLabel> errorLabel_;
    hearthcore::Lifetime lifetime_;
};

// Keeps the feedback form's sub-window while it is open; opening it again brings the open one forward.
class FeedbackWindows final : public QObject, public SubWindowControllerDelegate {
    Q_OBJECT

public:
    FeedbackWindows(FeedbackServices services, hearthcore::desktop::WindowSystem *windows);
    ~FeedbackWindows() override;

    // Opens the form over `owner`, attached, titled with the product's name.
    void open(QWidget *owner);
    void closeAll();
    const std::vector<std::shared_ptr<SubWindowController>> &openWindows() const { return open_; }

    void removeModalWindowController(SubWindowController &controller) override;

private:
    FeedbackServices services_;
    hearthcore::desktop::WindowSystem *windows_ = nullptr;
    std::vector<std::shared_ptr<SubWindowController>> open_;
};

}  // namespace quenlock
