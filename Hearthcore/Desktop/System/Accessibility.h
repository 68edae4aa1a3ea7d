// What screen readers learn of the kit's own controls. Qt describes its widgets itself (buttons, fields,
// sliders); a control the kit draws itself (the switch, the radio button, a list row) registers how it reads:
// its role, its states (checked, selected, focused) and the action it offers. Names come, as for every widget,
// from the accessible name or the label whose buddy the control is.
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QWidget;

namespace hearthcore::desktop {

struct AccessibleDescription {
    QAccessible::Role role = QAccessible::Client;
    // Sets the control's own states (checkable, checked, selectable, selected…) over the widget's.
    std::function<void(const QWidget &, QAccessible::State &)> state;
    // The one action it offers (QAccessibleActionInterface::pressAction(), toggleAction()…), none without.
    QString action;
    std::function<void(QWidget &)> perform;
    // The name where the widget has no accessible name and no label names it (a row named by its item).
    std::function<QString(const QWidget &)> name;
};

// Registers how widgets of the class (by its meta-object's class name, subclasses included) read; once per
// class, before the first interface is asked for. Safe to call again with the same class.
void registerAccessible(const char *className, AccessibleDescription description);

// Tells screen readers that the control's states changed (a switch turned on, a row selected).
void notifyAccessibleState(QWidget &widget, QAccessible::State changed);

}  // namespace hearthcore::desktop
