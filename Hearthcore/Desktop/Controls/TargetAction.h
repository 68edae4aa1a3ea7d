// Target-action records and hover tracking shared by the views: callbacks kept per view event and fired in
// order, and the mouse entering and leaving a widget forwarded to a delegate.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace hearthcore::desktop {

enum class QLViewControlEvent { mouseEntered = 0, mouseExited = 1, focused = 2, unfocused = 3 };

// The target is only the key that removeTarget finds the record by: it is neither called nor kept alive.
struct ControlRecord {
    const void *target = nullptr;
    std::function<void()> action;
    QLViewControlEvent event = QLViewControlEvent::focused;
};

class TargetActionable {
public:
    virtual ~TargetActionable();
    // Appends a record; the same target may be added for one event any number of times, and each fires.
    void addTarget(const void *target, std::function<void()> action, QLViewControlEvent event);
    // Removes every record of that target (by identity) for that event.
    void removeTarget(const void *target, QLViewControlEvent event);
    // Calls the actions of the event's records in their order. The records are taken before the first call,
    // so actions that add or remove records change the next notification, not this one.
    void notifyTargets(QLViewControlEvent event);
    const std::vector<ControlRecord> &controlRecords() const { return records_; }

private:
    std::vector<ControlRecord> records_;
};

// The records of any widget (a text field a focus ring frames, say), sent from the widget's own events:
// FocusIn and FocusOut as focused and unfocused, Enter and Leave as mouseEntered and mouseExited. The records
// live as long as the widget.
class WidgetControlEvents final : public QObject, public TargetActionable {
public:
    static WidgetControlEvents &of(QWidget &widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WidgetControlEvents(QWidget &widget);
};

class HoverableDelegate {
public:
    virtual ~HoverableDelegate();
    virtual void onHoverStart(QWidget &view) = 0;
    virtual void onHoverEnd(QWidget &view) = 0;
};

// Hover tracking of a widget: hover events on, and the mouse entering and leaving sent to the delegate. The
// delegate is held weakly: a delegate that is gone is skipped, and the tracking never keeps it alive.
class HoverTracking final : public QObject {
public:
    // Turns tracking on (once per widget; a second call finds the first tracking).
    static HoverTracking &enable(QWidget &widget);
    // Turns it off and drops the delegate; nothing without tracking.
    static void disable(QWidget &widget);
    static HoverTracking *of(const QWidget &widget);

    void setDelegate(std::weak_ptr<HoverableDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<HoverableDelegate> delegate() const { return delegate_.lock(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit HoverTracking(QWidget &widget);
    std::weak_ptr<HoverableDelegate> delegate_;
};

}  // namespace hearthcore::desktop
