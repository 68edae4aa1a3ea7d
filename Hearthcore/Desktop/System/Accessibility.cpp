#include "Hearthcore/Desktop/System/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <map>
#include <mutex>
#include <string>

namespace hearthcore::desktop {
namespace {

std::mutex registryMutex;
std::map<std::string, AccessibleDescription> &registry() {
    static std::map<std::string, AccessibleDescription> descriptions;
    return descriptions;
}

// The widget's own interface (its focus action included) with the kit's role, states and action.
class KitAccessible final : public QAccessibleWidget {
public:
    KitAccessible(QWidget *widget, AccessibleDescription description)
        : QAccessibleWidget(widget, description.role), description_(std::move(description)) {}

    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && value.isEmpty() && description_.name) value = description_.name(*widget());
        return value;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (description_.state) description_.state(*widget(), state);
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!description_.action.isEmpty()) names.prepend(description_.action);
        return names;
    }
    void doAction(const QString &name) override {
        if (name != description_.action || description_.action.isEmpty()) return QAccessibleWidget::doAction(name);
        if (description_.perform && widget()->isEnabled()) description_.perform(*widget());
    }

private:
    AccessibleDescription description_;
};

QAccessibleInterface *factory(const QString &key, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget) return nullptr;
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(key.toStdString());
    if (it == registry().end()) return nullptr;
    return new KitAccessible(widget, it->second);
}

}  // namespace

void registerAccessible(const char *className, AccessibleDescription description) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
    std::lock_guard lock(registryMutex);
    registry().emplace(className, std::move(description));
}

void notifyAccessibleState(QWidget &widget, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace hearthcore::desktop
