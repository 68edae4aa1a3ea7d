// The small modal window in which the user reports a problem (the search bar's "report broken autofill"): the
// text the host fills in (the page query the popup was opened for), shown and editable before anything is sent,
// and a box for the user's own words. Send posts both, joined by a space, to the web service's feedback
// endpoint; Don't Send closes the window.
//
// Main thread; the request runs in the poster and both its outcomes act on the main queue.
#pragma once

#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace hearthcore::screens {

class FeedbackWindowController : public desktop::QLWindowController {
    Q_OBJECT

public:
    // The pre-filled text is cut to this many characters: it comes from a web page.
    static constexpr int kMaximumPrefilledLength = 2000;

    // Without a poster Send does nothing.
    explicit FeedbackWindowController(std::shared_ptr<FeedbackPoster> poster);
    ~FeedbackWindowController() override;

    // Set before present(); the window shows it as the text that will be sent.
    std::optional<std::string> lastQuery;
    // Called once when the window closes, however it closes.
    std::function<void()> onClose;

    // Builds the window on first use and shows it application-modal; returns at once.
    void present();
    // What Send will post: the pre-filled text as shown, a space, then the user's words.
    std::string feedbackText() const;

    void dontSendPressed();
    void submitPressed();
    void windowWillClose(desktop::QLWindow &window) override;

    bool isSending() const { return sending_; }
    QTextEdit *feedbackTextView() const { return feedbackTextView_; }
    QTextEdit *populatedTextView() const { return populatedTextView_; }
    desktop::QLButton *dontSendButton() const { return dontSendButton_; }
    desktop::QLButton *sendButton() const { return sendButton_; }
    desktop::QLCircularProgressIndicator *loadingIndicator() const { return loadingIndicator_; }

    // Makes the window (done by present()).
    void loadWindow();

private:
    void setSending(bool sending);

    std::shared_ptr<FeedbackPoster> poster_;
    bool sending_ = false;
    bool closed_ = false;
    hearthcore::Lifetime lifetime_;
    QPointer<QTextEdit> feedbackTextView_, populatedTextView_;
    QPointer<desktop::QLButton> dontSendButton_, sendButton_;
    QPointer<desktop::QLCircularProgressIndicator> loadingIndicator_;
};

}  // namespace hearthcore::screens
