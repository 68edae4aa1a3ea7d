#include "Quenlock/Shell/AppMenuBar.h"

#include <QAction>
#include <QMenu>

#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::screens::localized;

AppMenuBar::AppMenuBar(std::function<AppMenuState()> state, QWidget *parent)
    : QMenuBar(parent), state_(std::move(state)) {
    setObjectName("appMenuBar");
    setAccessibleName(localized("Menu bar"));
    // Inside the window on every desktop, never handed to a global menu.
    setNativeMenuBar(false);

    QMenu *file = addMenu(localized("File"));
    add(file, AppMenuItem::newLogin, localized("New Login"));
    add(file, AppMenuItem::newCreditCard, localized("New Credit Card"));
    add(file, AppMenuItem::newSecureNote, localized("New Secure Note"));
    add(file, AppMenuItem::newItem, localized("New Item"), QKeySequence::New);
    file->addSeparator();
    add(file, AppMenuItem::import, localized("Import…"));
    add(file, AppMenuItem::exportItems, localized("Export…"));
    file->addSeparator();
    add(file, AppMenuItem::preferences, localized("Settings…"), QKeySequence::Preferences);
    add(file, AppMenuItem::lock, localized("Lock"), QKeySequence(Qt::CTRL | Qt::Key_L));
    add(file, AppMenuItem::quit, localized("Quit Quenlock"));

    QMenu *edit = addMenu(localized("Edit"));
    add(edit, AppMenuItem::find, localized("Find"), QKeySequence::Find);

    QMenu *item = addMenu(localized("Item"));
    add(item, AppMenuItem::editItem, localized("Edit"), QKeySequence(Qt::CTRL | Qt::Key_E));
    add(item, AppMenuItem::duplicateItem, localized("Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D));
    add(item, AppMenuItem::copyPassword, localized("Copy Password"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    add(item, AppMenuItem::logIn, localized("Log In"));
    add(item, AppMenuItem::moveItemToTrash, localized("Move to Trash"));

    QMenu *view = addMenu(localized("View"));
    add(view, AppMenuItem::enterFullScreen, QStringLiteral("Enter Full Screen"), QKeySequence::FullScreen);

    QMenu *account = addMenu(localized("Account"));
    add(account, AppMenuItem::addNewDevice, localized("Add a New Device"));
    add(account, AppMenuItem::createBackupKit, localized("Create Backup Kit"));
    add(account, AppMenuItem::changeEmail, localized("Change Email"));
    add(account, AppMenuItem::changePassword, localized("Change Master Password"));
    account->addSeparator();
    add(account, AppMenuItem::logout, localized("Log Out"));

    QMenu *help = addMenu(localized("Help"));
    add(help, AppMenuItem::help, localized("Quenlock Help"));
    add(help, AppMenuItem::website, localized("Quenlock Website"));
    add(help, AppMenuItem::sendDiagnostics, localized("Send Feedback…"));
    add(help, AppMenuItem::installExtension, localized("Install the Browser Extension"));
    add(help, AppMenuItem::checkForUpdates, localized("Check for Updates…"));

    for (QMenu *menu : {file, edit, item, view, account, help}) {
        menu->setAccessibleName(menu->title().remove('&'));
        connect(menu, &QMenu::aboutToShow, this, &AppMenuBar::validate);
    }
    validate();
}

QAction *AppMenuBar::add(QMenu *menu, AppMenuItem item, const QString &title, const QKeySequence &shortcut) {
    QAction *action = menu->addAction(title);
    action->setObjectName(title);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, item] {
        // The state may have changed since the menu opened (a shortcut never opens it).
        validate();
        const auto found = handlers_.find(item);
        if (found != handlers_.end() && actions_[item]->isEnabled() && found->second) found->second();
    });
    actions_[item] = action;
    titles_[item] = title;
    return action;
}

void AppMenuBar::setHandler(AppMenuItem item, std::function<void()> handler) {
    handlers_[item] = std::move(handler);
    validate();
}

QAction *AppMenuBar::action(AppMenuItem item) const {
    const auto found = actions_.find(item);
    return found == actions_.end() ? nullptr : found->second;
}

void AppMenuBar::validate() {
    const AppMenuState state = state_ ? state_() : AppMenuState{};
    for (const auto &[item, action] : actions_) {
        const AppMenuItemLook look = validateMenuItem(item, state);
        const auto handler = handlers_.find(item);
        action->setEnabled(look.enabled && handler != handlers_.end() && handler->second);
        action->setVisible(look.visible);
        action->setText(look.title.value_or(titles_[item]));
    }
}

}  // namespace quenlock
