#include "Quenlock/Shell/AlertFactory.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace quenlock {

QLAlert::QLAlert(QWidget *parent)
    : QDialog(parent), message_(new QLabel(this)), informative_(new QLabel(this)), buttonRow_(new QWidget(this)) {
    setObjectName(QStringLiteral("QLAlert"));
    setModal(true);
    setWindowTitle(QStringLiteral("Quenlock"));
    QFont bold = message_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    message_->setFont(bold);
    message_->setWordWrap(true);
    informative_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("message"));
    informative_->setObjectName(QStringLiteral("informative"));

    auto *row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    column->addWidget(message_);
    column->addWidget(informative_);
    column->addSpacing(6);
    column->addWidget(buttonRow_);
    setFixedWidth(420);
}

QLAlert::~QLAlert() = default;

void QLAlert::setMessageText(const QString &text) {
    message_->setText(text);
}
void QLAlert::setInformativeText(const QString &text) {
    informative_->setText(text);
}

QLButton *QLAlert::addButtonWithTitle(const QString &title) {
    const bool first = buttons_.empty();
    auto *button = new QLButton(first ? QLButtonStyle::primary : QLButtonStyle::secondary, title, {}, buttonRow_);
    const int response = kFirstButtonResponse + static_cast<int>(buttons_.size());
    button->setObjectName(QStringLiteral("button%1").arg(response));
    button->setFixedHeight(28);
    button->setMinimumWidth(std::max(88, button->fontMetrics().horizontalAdvance(title) + 32));
    button->setDefault(first);
    button->setAutoDefault(first);
    connect(button, &QPushButton::clicked, this, [this, response] { done(response); });
    buttonRow_->layout()->addWidget(button);
    buttons_.push_back(button);
    return button;
}

QStringList QLAlert::buttonTitles() const {
    QStringList titles;
    for (const auto *button : buttons_) titles << button->text();
    return titles;
}

int QLAlert::runModal() {
    return exec();
}

void QLAlert::reject() {
    done(kFirstButtonResponse);
}

std::unique_ptr<QLAlert> QLAlertFactory::makeAlert(const QString &message, const QString &informative,
                                                   const QStringList &buttons) {
    auto alert = std::make_unique<QLAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(informative);
    for (const auto &title : buttons) alert->addButtonWithTitle(title);
    return alert;
}

std::unique_ptr<QLAlert> QLAlertFactory::missingNewDeviceKeyAlert() {
    return makeAlert(QStringLiteral("This code holds no new device key"),
                     QStringLiteral("Show the new device key again on the other device, or type it in by hand."),
                     {QStringLiteral("OK")});
}

std::unique_ptr<QLAlert> QLAlertFactory::alert(std::optional<CriticalError> error) {
    if (error == CriticalError::keychainSecAuthError) {
        return makeAlert(QStringLiteral("Grr! The Secret Service keyring needs to be re-authenticated"),
                         QStringLiteral("Restart your computer and re-open Quenlock."), {QStringLiteral("Quit")});
    }
    if (error == CriticalError::installPermissionDenied) {
        return makeAlert(QStringLiteral("Grr! Looks like you're not the administrator"),
                         QStringLiteral("Installing Quenlock requires administrator permissions. Switch to an "
                                        "administrator account and try again"),
                         {QStringLiteral("Quit"), QStringLiteral("Help")});
    }
    return makeAlert(QStringLiteral("Grr! Something went wrong"),
                     QStringLiteral("Quenlock ran into a problem, try restarting the app"),
                     {QStringLiteral("Quit"), QStringLiteral("Help")});
}

}  // namespace quenlock
