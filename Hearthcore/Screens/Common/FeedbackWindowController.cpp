#include "Hearthcore/Screens/Common/FeedbackWindowController.h"

#include <QLabel>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace hearthcore::screens {

FeedbackWindowController::FeedbackWindowController(std::shared_ptr<FeedbackPoster> poster)
    : poster_(std::move(poster)) {}

FeedbackWindowController::~FeedbackWindowController() {
    lifetime_.end();
}

void FeedbackWindowController::loadWindow() {
    if (window()) return;
    auto window = std::make_unique<desktop::QLWindow>();
    window->setObjectName("feedbackWindow");
    window->setWindowTitle(localized("Report a Problem"));
    window->resize(420, 330);
    QWidget *root = window.get();

    auto *shownTitle = new QLabel(localized("This text is sent with your report; you may change or remove it:"), root);
    shownTitle->setWordWrap(true);
    shownTitle->setGeometry(20, 14, 380, 34);
    populatedTextView_ = new QTextEdit(root);
    populatedTextView_->setObjectName("populatedText");
    shownTitle->setBuddy(populatedTextView_);
    populatedTextView_->setAcceptRichText(false);
    populatedTextView_->setGeometry(20, 50, 380, 60);
    auto *feedbackTitle = new QLabel(localized("What went wrong?"), root);
    feedbackTitle->setGeometry(20, 120, 380, 20);
    feedbackTextView_ = new QTextEdit(root);
    feedbackTextView_->setObjectName("feedbackText");
    feedbackTitle->setBuddy(feedbackTextView_);
    feedbackTextView_->setAcceptRichText(false);
    feedbackTextView_->setGeometry(20, 142, 380, 120);

    loadingIndicator_ = new desktop::QLCircularProgressIndicator(root);
    loadingIndicator_->setGeometry(20, 282, 24, 24);
    loadingIndicator_->awake();
    dontSendButton_ = new desktop::QLButton(desktop::QLButtonStyle::secondary, localized("Don't Send"), {}, root);
    dontSendButton_->setGeometry(190, 278, 100, 32);
    sendButton_ = new desktop::QLButton(desktop::QLButtonStyle::primary, localized("Send"), {}, root);
    sendButton_->setGeometry(300, 278, 100, 32);

    // What the page gave is shown before anything leaves, and is what is sent.
    loadingIndicator_->hide();
    populatedTextView_->setPlainText(
        QString::fromStdString(lastQuery.value_or(std::string())).left(kMaximumPrefilledLength));
    connect(dontSendButton_, &QPushButton::clicked, this, [this] { dontSendPressed(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { submitPressed(); });
    window->setDelegate(this);
    setWindow(std::move(window));
}

void FeedbackWindowController::present() {
    loadWindow();
    window()->setWindowModality(Qt::ApplicationModal);
    window()->show();
}

std::string FeedbackWindowController::feedbackText() const {
    const QString shown = populatedTextView_ ? populatedTextView_->toPlainText() : QString();
    const QString words = feedbackTextView_ ? feedbackTextView_->toPlainText() : QString();
    return (shown + QLatin1Char(' ') + words).toStdString();
}

void FeedbackWindowController::dontSendPressed() {
    if (window()) window()->close();
}

void FeedbackWindowController::setSending(bool sending) {
    sending_ = sending;
    dontSendButton_->setEnabled(!sending);
    sendButton_->setEnabled(!sending);
    loadingIndicator_->setVisible(sending);
    if (sending) {
        loadingIndicator_->startAnimation();
    } else {
        loadingIndicator_->stopAnimation();
    }
}

void FeedbackWindowController::submitPressed() {
    if (!poster_ || sending_ || !window()) return;
    setSending(true);
    std::weak_ptr<bool> alive = lifetime_.token();
    poster_->submitFeedback(feedbackText())
        .onComplete(ExecutionContext(Queue::main()), [this, alive](const Result<bool> &result) {
            if (alive.expired()) return;
            if (result.isSuccess()) {
                sending_ = false;
                if (window()) window()->close();
            } else {
                setSending(false);
            }
        });
}

void FeedbackWindowController::windowWillClose(desktop::QLWindow &window) {
    QLWindowController::windowWillClose(window);
    window.setWindowModality(Qt::NonModal);
    if (closed_) return;
    closed_ = true;
    if (onClose) onClose();
}

}  // namespace hearthcore::screens
