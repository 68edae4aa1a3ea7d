#include "Hearthcore/Screens/Lock/LogoutConfirmationController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace hearthcore::screens {

using desktop::QLButton;
using desktop::QLButtonStyle;
using desktop::QLView;
using desktop::QLWindow;

std::shared_ptr<LogoutConfirmationController> LogoutConfirmationController::create(
    std::shared_ptr<AccountService> accountService, std::function<Future<int>()> unsyncedItemCount) {
    return std::shared_ptr<LogoutConfirmationController>(
        new LogoutConfirmationController(std::move(accountService), std::move(unsyncedItemCount)));
}

LogoutConfirmationController::LogoutConfirmationController(std::shared_ptr<AccountService> accountService,
                                                           std::function<Future<int>()> counter)
    : accountService_(std::move(accountService)), unsyncedItemCount_(std::move(counter)) {}

LogoutConfirmationController::~LogoutConfirmationController() {
    lifetime_.end();
}

QString LogoutConfirmationController::unsyncedWarning(int count) {
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("1 item is not synced yet. Logging out now loses it.");
    return QStringLiteral("%1 items are not synced yet. Logging out now loses them.").arg(count);
}

std::unique_ptr<QLView> LogoutConfirmationController::loadView() {
    auto view = std::make_unique<QLView>();
    view->setObjectName("logoutConfirmation");
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(20, 20, 20, 16);
    messageLabel_ =
        new QLabel(QStringLiteral("Are you sure you want to log out of Quenlock on this computer?"), view.get());
    messageLabel_->setWordWrap(true);
    warningLabel_ = new QLabel(view.get());
    warningLabel_->setObjectName("unsyncedWarning");
    warningLabel_->setWordWrap(true);
    QPalette warning = warningLabel_->palette();
    warning.setColor(QPalette::WindowText, desktop::catalogueColor("QLWarningColor").value_or(QColor("#DF4949")));
    warningLabel_->setPalette(warning);
    warningLabel_->hide();
    layout->addWidget(messageLabel_);
    layout->addWidget(warningLabel_);
    auto *buttons = new QHBoxLayout;
    cancelButton_ = new QLButton(QLButtonStyle::secondary, QStringLiteral("Cancel"), {}, view.get());
    cancelButton_->setObjectName("cancel");
    confirmButton_ = new QLButton(QLButtonStyle::primary, QStringLiteral("Log out"), {}, view.get());
    confirmButton_->setObjectName("confirmLogout");
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(confirmButton_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QLButton::clicked, this, [this] { canel(); });
    connect(confirmButton_, &QLButton::clicked, this, [this] { confirmLogout(); });
    view->resize(380, 150);
    return view;
}

void LogoutConfirmationController::present() {
    window_ = std::make_unique<QLWindow>(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window_->setWindowTitle(QStringLiteral("Quenlock"));
    window_->setWindowModality(Qt::ApplicationModal);
    QLView *content = view();
    window_->setFixedSize(content->size());
    window_->setContentViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
    if (unsyncedItemCount_) {
        // Nobody confirms before knowing what a logout would lose; a count that does not come in time gives the
        // general warning instead of a button that stays off.
        confirmButton_->setEnabled(false);
        std::weak_ptr<bool> alive = lifetime_.token();
        auto answered = std::make_shared<bool>(false);
        auto show = [this, alive, answered](std::optional<int> count) {
            if (alive.expired() || !window_ || *answered) return;
            *answered = true;
            const QString warning = count ? unsyncedWarning(*count)
                                          : QStringLiteral("Items that are not synced yet may be lost by logging out.");
            warningLabel_->setText(warning);
            warningLabel_->setVisible(!warning.isEmpty());
            confirmButton_->setEnabled(true);
        };
        unsyncedItemCount_().onComplete(ExecutionContext(Queue::main()), [show](const Result<int> &count) {
            show(count.isSuccess() ? std::optional<int>(count.value()) : std::nullopt);
        });
        desktop::laterWhileAlive(lifetime_, kCountPatience, [show] { show(std::nullopt); });
    }
    window_->show();
}

void LogoutConfirmationController::canel() {
    exit(kCancelResponse);
}

void LogoutConfirmationController::confirmLogout() {
    if (confirmButton_ && !confirmButton_->isEnabled()) return;
    exit(kOKResponse);
}

void LogoutConfirmationController::exit(int code) {
    if (!window_) return;
    const auto self = shared_from_this();  // the window may hold the last reference
    std::unique_ptr<QLWindow> window = std::move(window_);
    window->close();
    if (code == kOKResponse && accountService_) (void)accountService_->logout();
    window->setContentViewController(nullptr);
    window.reset();
    if (onExit) onExit(code);
}

}  // namespace hearthcore::screens
