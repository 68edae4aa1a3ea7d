// What the item form knows of each of its value fields, and what a field tells its owner.
#pragma once

#include <QString>
#include <memory>

#include "Hearthcore/Desktop/Controls/KeyTable.h"

class QWidget;

namespace hearthcore::screens {

class FormFieldView;
class ItemField;

// The owner of the item form's fields. Every callback but reveal and copy may be left as it is.
class FormFieldViewDelegate {
public:
    virtual ~FormFieldViewDelegate() = default;
    virtual void formFieldViewFocusDidChange(FormFieldView &, bool /*focused*/) {}
    // True when the owner handled the key command.
    virtual bool formFieldViewDidPressKeyboardSelector(FormFieldView &, desktop::KeyboardSelector) { return false; }
    virtual void formFieldViewTextDidChange(FormFieldView &) {}
    virtual void formFieldViewSelectorDidChange(FormFieldView &, const QString & /*value*/) {}
    virtual void formFieldViewDidSave(FormFieldView &) {}
    virtual void formFieldViewDidPressGeneratePassword(FormFieldView &, QWidget & /*from*/) {}
    virtual void formFieldViewDidPressReveal(FormFieldView &) = 0;
    // The owner copies the field's copyValue itself (as a secret, through the clipboard service).
    virtual void formFieldViewDidPressCopy(ItemField &) = 0;
    virtual void formFieldViewDidPressLogin(FormFieldView &) {}
    virtual void formFieldViewShouldCancel(FormFieldView &) {}
};

// A value field of the item form: edit mode, dirty tracking against the value at the last resetDirty(), the
// value the copy button copies, and the owner (held weakly).
class ItemField {
public:
    virtual ~ItemField() = default;
    virtual bool isDirty() const = 0;
    virtual bool isEditing() const = 0;
    virtual void setEditing(bool editing) = 0;
    virtual QString copyValue() const = 0;
    virtual std::shared_ptr<FormFieldViewDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<FormFieldViewDelegate> delegate) = 0;
    virtual void clear() = 0;
    virtual void resetDirty() = 0;
};

}  // namespace hearthcore::screens
