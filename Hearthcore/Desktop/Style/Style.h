// Styles and themes. A style is a named, ordered list of setters aimed at one widget class; a theme is an
// ordered list of styles sent to every widget that takes part in theme changes. The registry (Stylor) holds
// styles and themes by name and the taking-part widgets through QPointer, so registering never keeps a widget
// alive. Styles attached to a widget directly are applied again after each of its layout requests and resizes
// by one application-wide event filter. No Qt style sheets are involved.
#pragma once

#include <QDebug>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hearthcore::desktop {

// One effect on a widget: assigning a value or calling a method; a widget of another class is left alone.
class StylePropType {
public:
    virtual ~StylePropType();
    virtual void apply(QWidget &component) const = 0;
    virtual std::string debugDescription() const = 0;
};
using StyleProps = std::vector<std::shared_ptr<const StylePropType>>;

class StyleType : public std::enable_shared_from_this<StyleType> {
public:
    virtual ~StyleType();
    virtual const StyleProps &properties() const = 0;
    virtual void apply(QWidget &component) const = 0;
};
using Styles = std::vector<std::shared_ptr<const StyleType>>;

template <class Component>
class StyleProp final : public StylePropType {
public:
    // Assigns `value` through `setter` (a member function or any callable taking the component and the value).
    // The value is copied once, here, and shared by every widget the style reaches.
    template <class V, class Setter>
    static std::shared_ptr<StyleProp> set(std::string keyPath, V value, Setter setter) {
        auto prop = std::shared_ptr<StyleProp>(new StyleProp);
        prop->apply_ = [value, setter](Component &c) { std::invoke(setter, c, value); };
        prop->describe_ = [keyPath, value] {
            QString printed;
            QDebug(&printed).noquote().nospace() << value;
            return std::string("Key: ") + Component::staticMetaObject.className() + ", " + keyPath +
                   "; Value: " + QMetaType::fromType<V>().name() + ", " + printed.toStdString() + ":;";
        };
        return prop;
    }
    // Calls a parameterless operation of the component.
    template <class Method>
    static std::shared_ptr<StyleProp> call(Method method) {
        auto prop = std::shared_ptr<StyleProp>(new StyleProp);
        prop->apply_ = [method](Component &c) { std::invoke(method, c); };
        prop->describe_ = [] { return std::string(); };
        return prop;
    }

    void apply(QWidget &component) const override {
        if (auto *c = qobject_cast<Component *>(&component)) apply_(*c);
    }
    std::string debugDescription() const override { return describe_(); }

private:
    StyleProp() = default;
    std::function<void(Component &)> apply_;
    std::function<std::string()> describe_;
};

// Applying a style runs its properties in order and then asks the widget to repaint (a QLView brings its
// layer up to date when it paints), whether or not any property fitted the widget.
template <class Component>
class Style final : public StyleType {
public:
    static std::shared_ptr<Style> make(StyleProps properties) {
        return std::shared_ptr<Style>(new Style(std::move(properties)));
    }
    const StyleProps &properties() const override { return properties_; }
    void setProperties(StyleProps properties) { properties_ = std::move(properties); }
    void apply(QWidget &component) const override {
        for (const auto &prop : properties_) prop->apply(component);
        component.update();
    }

private:
    explicit Style(StyleProps properties) : properties_(std::move(properties)) {}
    StyleProps properties_;
};

// A new, unregistered style with the left style's properties and then the right's; empty when any of them is
// not a property of the component class.
template <class Component>
std::shared_ptr<Style<Component>> operator+(const Style<Component> &left, const Style<Component> &right) {
    StyleProps all;
    for (const auto *side : {&left, &right}) {
        for (const auto &prop : side->properties()) {
            if (!std::dynamic_pointer_cast<const StyleProp<Component>>(prop)) return Style<Component>::make({});
            all.push_back(prop);
        }
    }
    return Style<Component>::make(std::move(all));
}

// Stores the style in the shared registry under the name (replacing what was there); gives the style back.
std::shared_ptr<const StyleType> registered(std::shared_ptr<const StyleType> style, const std::string &name);
// Removes whatever style the shared registry holds under the name.
void unregisterStyle(const std::string &name);

class Theme;

// The registry of styles, themes and the widgets that take part in theme changes.
class Stylor {
public:
    // The process's registry, made at the first call; making it installs the layout hook.
    static Stylor &shared();
    Stylor();

    // Sends every style of the named theme to every live component, style by style, in registration order;
    // false, and nothing applied, when there is no theme of that name.
    bool setCurrent(const std::string &themeName);

    void addStyle(std::shared_ptr<const StyleType> style, const std::string &name);
    std::shared_ptr<const StyleType> style(const std::string &name) const;
    void removeStyle(const std::string &name);

    void addTheme(std::shared_ptr<Theme> theme, const std::string &name);
    std::shared_ptr<Theme> theme(const std::string &name) const;
    void removeTheme(const std::string &name);

    // Appends the object (held through QPointer; an object added twice is held twice).
    void addComponent(QObject *component);
    // Prunes, then gives every live registered widget in registration order; live objects that are no widget
    // stay registered and are never returned.
    std::vector<QWidget *> getComponents();
    // Drops the entries whose object is gone, keeping the others' order.
    void pruneComponents();
    std::size_t componentEntries() const { return components_.size(); }

private:
    std::map<std::string, std::shared_ptr<const StyleType>> styles_;
    std::map<std::string, std::shared_ptr<Theme>> themes_;
    std::vector<QPointer<QObject>> components_;
};

// Themes are made by their Builder and always held by shared pointers.
class Theme : public std::enable_shared_from_this<Theme> {
public:
    class Builder {
    public:
        explicit Builder(std::function<Styles(Builder &)> make) : make_(std::move(make)) {}
        // A new theme each call, the callback run again.
        std::shared_ptr<Theme> build();

    private:
        std::function<Styles(Builder &)> make_;
    };

    Styles styles;
    std::optional<std::string> name;

    // Stores the theme in the shared registry under the name and records the name; gives the theme back.
    std::shared_ptr<Theme> registered(const std::string &name);
    // Removes whatever theme the shared registry holds under the name; the theme's name stays.
    std::shared_ptr<Theme> unregistered(const std::string &name);
    // Makes this theme current through the registry by its name. Without a name: a message on standard output
    // and false.
    bool setCurrent();

private:
    Theme() = default;
};

// --- the styles of a widget
// Every widget can carry style names (applied when written, from the shared registry; unknown names are
// skipped), directly attached styles (applied again after every layout request and resize), and a flag
// that enters it into theme changes.
std::vector<std::string> styleNames(const QWidget &widget);
void setStyleNames(QWidget &widget, std::vector<std::string> names);
// The names joined with single spaces, none without names; writing splits at every single space (empty pieces
// kept, and skipped when applied), none writes no names.
std::optional<std::string> styleName(const QWidget &widget);
void setStyleName(QWidget &widget, const std::optional<std::string> &name);
Styles styles(const QWidget &widget);
// Stores the styles and asks for a layout pass, after which they apply.
void setStyles(QWidget &widget, Styles styles);
bool allowsThemeChange(const QWidget &widget);
// Turning it on (from off) registers the widget with the shared registry; turning it off removes nothing.
void setAllowsThemeChange(QWidget &widget, bool allows);
// Applies the widget's attached styles, in order.
void updateStyle(QWidget &widget);
// Registers the widget with the shared registry (once more at each call).
void registerForThemes(QWidget &widget);
// Installs the application-wide filter that reapplies attached styles; once per process, needs the
// application object. The registry does it when it is made.
void installStyleLayoutHook();

}  // namespace hearthcore::desktop
