#include "Quenlock/Screens/Settings/FeedbackViewController.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Screens/Common/FeedbackDiagnostics.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::screens::localized;

namespace {

QString sendFailureReason(const hearthcore::SharedError &error) {
    if (error.message() && !error.message()->empty()) return QString::fromStdString(*error.message());
    if (auto api = error.area<hearthcore::ApiError>()) {
        return *api == hearthcore::ApiError::cantReachApi ? localized("the web service cannot be reached")
                                                          : localized("the web service refused it");
    }
    if (error.errorCase() == hearthcore::SharedErrorCase::agentError) return localized("the helper did not answer");
    return QString::fromUtf8(hearthcore::caseName(error.errorCase()));
}

}  // namespace

FeedbackViewController::FeedbackViewController(FeedbackServices services) : services_(std::move(services)) {}

FeedbackViewController::~FeedbackViewController() {
    lifetime_.end();
}

std::unique_ptr<hearthcore::desktop::QLView> FeedbackViewController::loadView() {
    auto root = std::make_unique<SubWindowView>();
    root->setObjectName("feedbackView");
    root->setBackgroundColor(hearthcore::desktop::palette::qlSubWindowBackgroundColor());
    auto *column = new QVBoxLayout(root.get());
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(8);

    auto *askTitle = new QLabel(localized("What would you like to tell us?"), root.get());
    hearthcore::desktop::setLabelTextColor(*askTitle, hearthcore::desktop::palette::qlTextPrimary());
    column->addWidget(askTitle);
    feedbackTextView_ = new QTextEdit(root.get());
    feedbackTextView_->setObjectName("feedbackTextView");
    feedbackTextView_->setAcceptRichText(false);
    feedbackTextView_->setTabChangesFocus(true);
    feedbackTextView_->setAccessibleName(localized("Your message"));
    feedbackTextView_->setMinimumSize(440, 110);
    askTitle->setBuddy(feedbackTextView_);
    column->addWidget(feedbackTextView_, 1);

    auto *sentTitle = new QLabel(localized("Sent with your message, so we can find the problem:"), root.get());
    hearthcore::desktop::setLabelTextColor(*sentTitle, hearthcore::desktop::palette::qlTextPrimary());
    column->addWidget(sentTitle);
    populatedTextView_ = new QTextEdit(root.get());
    populatedTextView_->setObjectName("populatedTextView");
    populatedTextView_->setReadOnly(true);
    populatedTextView_->setAcceptRichText(false);
    populatedTextView_->setTabChangesFocus(true);
    populatedTextView_->setAccessibleName(localized("Diagnostic information"));
    populatedTextView_->setMinimumSize(440, 130);
    populatedTextView_->setLineWrapMode(QTextEdit::WidgetWidth);
    sentTitle->setBuddy(populatedTextView_);
    column->addWidget(populatedTextView_, 2);

    errorLabel_ = new QLabel(root.get());
    errorLabel_->setObjectName("feedbackErrorLabel");
    errorLabel_->setAccessibleName(localized("Error"));
    errorLabel_->setWordWrap(true);
    hearthcore::desktop::setLabelTextColor(*errorLabel_, hearthcore::desktop::CharacterLimitLabel::overflowColor());
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    auto *buttons = new QHBoxLayout;
    loadingIndicator_ = new hearthcore::desktop::QLCircularProgressIndicator(root.get());
    loadingIndicator_->setObjectName("feedbackSpinner");
    loadingIndicator_->setFixedSize(24, 24);
    loadingIndicator_->awake();
    buttons->addWidget(loadingIndicator_);
    buttons->addStretch(1);
    dontSendButton_ = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::secondary,
                                                        localized("Don't Send"), {}, root.get());
    dontSendButton_->setObjectName("dontSendButton");
    buttons->addWidget(dontSendButton_);
    sendButton_ = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::primary, localized("Send"), {},
                                                    root.get());
    sendButton_->setObjectName("sendButton");
    buttons->addWidget(sendButton_);
    column->addLayout(buttons);
    QWidget::setTabOrder(feedbackTextView_, populatedTextView_);
    QWidget::setTabOrder(populatedTextView_, dontSendButton_);
    QWidget::setTabOrder(dontSendButton_, sendButton_);
    root->resize(520, 440);
    return root;
}

void FeedbackViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    loadingIndicator_->hide();
    connect(dontSendButton_, &QPushButton::clicked, this, [this] { dontSendPressed(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { submitPressed(); });
    if (!services_.accountInfo) {
        showDiagnostics(std::nullopt);
        return;
    }
    services_.accountInfo->currentAccount().onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        lifetime_.guard([this](const hearthcore::Result<std::optional<std::string>> &result) {
            showDiagnostics(result.isSuccess() ? result.value() : std::nullopt);
        }));
}

void FeedbackViewController::showDiagnostics(const std::optional<std::string> &email) {
    const auto path = [this](std::string_view name) -> std::filesystem::path {
        if (services_.logFilePath) return services_.logFilePath(name);
        return hearthcore::Utils::getLogFilePath(name);
    };
    const std::string header =
        hearthcore::screens::diagnosticHeader(services_.version.value_or(hearthcore::getAppVersion()), email);
    const std::string text = hearthcore::screens::diagnosticText(
        header, hearthcore::screens::readFeedbackLog(path(hearthcore::screens::kAppLogFileName)),
        hearthcore::screens::readFeedbackLog(path(hearthcore::screens::kHelperLogFileName)));
    if (populatedTextView_) populatedTextView_->setPlainText(QString::fromStdString(text));
}

std::string FeedbackViewController::message() const {
    const std::string words = feedbackTextView_ ? feedbackTextView_->toPlainText().toStdString() : std::string();
    const std::string diagnostic = populatedTextView_ ? populatedTextView_->toPlainText().toStdString() : std::string();
    return hearthcore::screens::feedbackMessage(words, diagnostic);
}

void FeedbackViewController::dontSendPressed() {
    closeWindow();
}

void FeedbackViewController::closeWindow() {
    QWidget *shown = viewIfLoaded();
    if (QWidget *window = shown ? shown->window() : nullptr; window && window != shown) window->close();
}

void FeedbackViewController::setSending(bool sending) {
    sending_ = sending;
    dontSendButton_->setEnabled(!sending);
    sendButton_->setEnabled(!sending);
    loadingIndicator_->setVisible(sending);
    if (sending) {
        errorLabel_->hide();
        loadingIndicator_->startAnimation();
    } else {
        loadingIndicator_->stopAnimation();
    }
}

void FeedbackViewController::submitPressed() {
    if (!services_.feedback || sending_ || !isViewLoaded()) return;
    setSending(true);
    services_.feedback->submitFeedback(message()).onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        lifetime_.guard([this](const hearthcore::Result<bool> &result) {
            if (result.isSuccess() && result.value()) {
                sending_ = false;
                closeWindow();
                return;
            }
            // Not sent: the form stays as it was, with the reason.
            setSending(false);
            errorLabel_->setText(
                result.isSuccess()
                    ? localized("Your feedback was not sent. Please try again later.")
                    : localized("Your feedback could not be sent: %1.").arg(sendFailureReason(result.error())));
            errorLabel_->show();
        }));
}

// ---- FeedbackWindows

FeedbackWindows::FeedbackWindows(FeedbackServices services, hearthcore::desktop::WindowSystem *windows)
    : services_(std::move(services)), windows_(windows) {}

FeedbackWindows::~FeedbackWindows() {
    closeAll();
}

void FeedbackWindows::open(QWidget *owner) {
    if (!open_.empty()) {
        if (SubWindow *shown = open_.back()->subWindow()) {
            if (windows_) {
                windows_->makeKeyAndOrderFront(shown);
            } else {
                shown->raise();
                shown->activateWindow();
            }
            return;
        }
    }
    auto content = std::make_shared<FeedbackViewController>(services_);
    auto window = std::make_shared<SubWindowController>(content, QStringLiteral("Quenlock"));
    window->setDelegate(this);
    open_.push_back(window);
    window->show(owner, false, windows_);
}

void FeedbackWindows::closeAll() {
    auto windows = std::move(open_);
    open_.clear();
    for (const auto &window : windows) {
        window->setDelegate(nullptr);
        if (SubWindow *shown = window->subWindow()) shown->close();
    }
    // Kept until the closing has run its course.
    QTimer::singleShot(0, [windows = std::move(windows)] {});
}

void FeedbackWindows::removeModalWindowController(SubWindowController &controller) {
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&controller](const auto &window) { return window.get() == &controller; });
    if (found == open_.end()) return;
    // The controller is still in its close: it goes once that has returned.
    QTimer::singleShot(0, [keep = *found] {});
    open_.erase(found);
}

}  // namespace quenlock
