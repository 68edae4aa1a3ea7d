// The menu bar inside the vault window: File, Edit, Item, View, Account and Help, each entry enabled, hidden and
// titled by the rules of AppMenuRules.h from the state at the moment its menu opens. The bar acts only through
// the handlers it is given; an entry without a handler stays disabled. Main thread only.
#pragma once

#include <QMenuBar>
#include <functional>
#include <map>

#include "Quenlock/Shell/AppMenuRules.h"

class QAction;

namespace quenlock {

class AppMenuBar final : public QMenuBar {
    Q_OBJECT

public:
    explicit AppMenuBar(std::function<AppMenuState()> state, QWidget *parent = nullptr);

    // What an entry does; entries without one are disabled whatever the rules say.
    void setHandler(AppMenuItem item, std::function<void()> handler);
    // Applies the rules to every entry (each menu does so as it opens).
    void validate();

    QAction *action(AppMenuItem item) const;

private:
    QAction *add(QMenu *menu, AppMenuItem item, const QString &title, const QKeySequence &shortcut = {});

    std::function<AppMenuState()> state_;
    std::map<AppMenuItem, QAction *> actions_;
    std::map<AppMenuItem, QString> titles_;
    std::map<AppMenuItem, std::function<void()>> handlers_;
};

}  // namespace quenlock
