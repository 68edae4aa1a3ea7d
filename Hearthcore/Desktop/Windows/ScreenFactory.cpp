#include "Hearthcore/Desktop/Windows/ScreenFactory.h"

namespace hearthcore::desktop {

void Outlets::connect(const std::string &name, QObject *object) {
    objects_[name] = object;
}

QObject *Outlets::find(std::string_view name) const {
    auto it = objects_.find(name);
    return it == objects_.end() ? nullptr : it->second.data();
}

std::vector<std::string> Outlets::names() const {
    std::vector<std::string> names;
    for (const auto &[name, object] : objects_) names.push_back(name);
    return names;
}

ScreenFactory &ScreenFactory::shared() {
    static ScreenFactory factory;
    return factory;
}

void ScreenFactory::add(std::string name, std::string identifier, std::vector<OutletSpec> outlets, Builder builder) {
    entries_[{std::move(name), std::move(identifier)}] = Entry{std::move(outlets), std::move(builder)};
}

bool ScreenFactory::contains(std::string_view name, std::string_view identifier) const {
    return entries_.count(std::pair<std::string, std::string>(name, identifier)) != 0;
}

namespace {
bool within(const QObject *object, const QObject *root) {
    for (; object; object = object->parent()) {
        if (object == root) return true;
    }
    return false;
}
}  // namespace

BuiltScreen ScreenFactory::build(std::string_view name, std::string_view identifier) const {
    BuiltScreen screen;
    const std::string label = std::string(name) + "/" + std::string(identifier);
    auto it = entries_.find(std::pair<std::string, std::string>(name, identifier));
    if (it == entries_.end()) {
        screen.error = "no screen \"" + label + "\" is registered";
        return screen;
    }
    std::unique_ptr<QWidget> root = it->second.builder ? it->second.builder(screen.outlets) : nullptr;
    if (!root) {
        screen.error = "the screen \"" + label + "\" built no view";
        return screen;
    }
    for (const auto &spec : it->second.outlets) {
        QObject *object = screen.outlets.find(spec.name);
        if (!object) {
            screen.error = "the screen \"" + label + "\" does not connect its outlet \"" + spec.name + "\"";
        } else if (spec.type && !object->metaObject()->inherits(spec.type)) {
            screen.error = "the outlet \"" + spec.name + "\" of \"" + label + "\" is a " +
                           object->metaObject()->className() + ", not a " + spec.type->className();
        } else if (!within(object, root.get())) {
            screen.error = "the outlet \"" + spec.name + "\" of \"" + label + "\" lies outside the screen";
        }
        if (!screen.error.empty()) {
            screen.outlets = Outlets{};
            return screen;
        }
    }
    screen.root = std::move(root);
    return screen;
}

}  // namespace hearthcore::desktop
