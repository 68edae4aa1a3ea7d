#include "Hearthcore/Desktop/Controls/TargetAction.h"

#include <QEvent>

namespace hearthcore::desktop {
namespace {
constexpr const char *kControlEventsName = "quenlock-control-events";
constexpr const char *kHoverTrackingName = "quenlock-hover-tracking";
}  // namespace

TargetActionable::~TargetActionable() = default;

void TargetActionable::addTarget(const void *target, std::function<void()> action, QLViewControlEvent event) {
    records_.push_back({target, std::move(action), event});
}

void TargetActionable::removeTarget(const void *target, QLViewControlEvent event) {
    std::erase_if(records_, [&](const ControlRecord &r) { return r.target == target && r.event == event; });
}

void TargetActionable::notifyTargets(QLViewControlEvent event) {
    std::vector<std::function<void()>> actions;
    for (const auto &record : records_) {
        if (record.event == event) actions.push_back(record.action);
    }
    for (const auto &action : actions) {
        if (action) action();
    }
}

WidgetControlEvents::WidgetControlEvents(QWidget &widget) : QObject(&widget) {
    setObjectName(kControlEventsName);
    widget.installEventFilter(this);
}

WidgetControlEvents &WidgetControlEvents::of(QWidget &widget) {
    if (auto *existing = widget.findChild<WidgetControlEvents *>(kControlEventsName, Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new WidgetControlEvents(widget);
}

bool WidgetControlEvents::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent()) {
        switch (event->type()) {
            case QEvent::FocusIn:
                notifyTargets(QLViewControlEvent::focused);
                break;
            case QEvent::FocusOut:
                notifyTargets(QLViewControlEvent::unfocused);
                break;
            case QEvent::Enter:
                notifyTargets(QLViewControlEvent::mouseEntered);
                break;
            case QEvent::Leave:
                notifyTargets(QLViewControlEvent::mouseExited);
                break;
            default:
                break;
        }
    }
    return false;
}

HoverableDelegate::~HoverableDelegate() = default;

HoverTracking::HoverTracking(QWidget &widget) : QObject(&widget) {
    setObjectName(kHoverTrackingName);
    widget.setAttribute(Qt::WA_Hover);
    widget.setMouseTracking(true);
    widget.installEventFilter(this);
}

HoverTracking *HoverTracking::of(const QWidget &widget) {
    return widget.findChild<HoverTracking *>(kHoverTrackingName, Qt::FindDirectChildrenOnly);
}

HoverTracking &HoverTracking::enable(QWidget &widget) {
    if (HoverTracking *existing = of(widget)) return *existing;
    return *new HoverTracking(widget);
}

void HoverTracking::disable(QWidget &widget) {
    if (HoverTracking *existing = of(widget)) {
        widget.removeEventFilter(existing);
        widget.setAttribute(Qt::WA_Hover, false);
        delete existing;
    }
}

bool HoverTracking::eventFilter(QObject *watched, QEvent *event) {
    if (watched != parent()) return false;
    if (event->type() != QEvent::Enter && event->type() != QEvent::Leave) return false;
    if (auto delegate = delegate_.lock()) {
        auto &view = *static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Enter) {
            delegate->onHoverStart(view);
        } else {
            delegate->onHoverEnd(view);
        }
    }
    return false;
}

}  // namespace hearthcore::desktop
