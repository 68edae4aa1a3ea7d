// Screens by name: each (name, identifier) pair has code that builds the screen's widget tree and connects its
// outlets, the named parts its controller works with. The factory checks every outlet the screen declares
// before handing the tree over; a screen with a missing or mistyped outlet is refused, never half connected.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hearthcore::desktop {

// The parts of a built screen by name, held weakly: a part the tree deletes reads as none.
class Outlets {
public:
    void connect(const std::string &name, QObject *object);
    QObject *find(std::string_view name) const;
    template <class T>
    T *get(std::string_view name) const {
        return qobject_cast<T *>(find(name));
    }
    std::vector<std::string> names() const;

private:
    std::map<std::string, QPointer<QObject>, std::less<>> objects_;
};

struct OutletSpec {
    std::string name;
    const QMetaObject *type;  // the outlet's object must be this class or derive from it
};
template <class T>
OutletSpec outlet(std::string name) {
    return {std::move(name), &T::staticMetaObject};
}

struct BuiltScreen {
    std::unique_ptr<QWidget> root;
    Outlets outlets;
    std::string error;  // why the screen was refused; empty when it was built
    explicit operator bool() const { return root != nullptr; }
};

class ScreenFactory {
public:
    // Builds the tree under a new root and connects the outlets it made.
    using Builder = std::function<std::unique_ptr<QWidget>(Outlets &outlets)>;

    static ScreenFactory &shared();

    // Registers (or replaces) the builder of a screen, with the outlets it must connect.
    void add(std::string name, std::string identifier, std::vector<OutletSpec> outlets, Builder builder);
    bool contains(std::string_view name, std::string_view identifier) const;
    // Builds a registered screen. Refused (no root, and the reason) when the pair is not registered, the
    // builder makes no tree, or a declared outlet is missing, of another class, or outside the tree.
    BuiltScreen build(std::string_view name, std::string_view identifier) const;

private:
    struct Entry {
        std::vector<OutletSpec> outlets;
        Builder builder;
    };
    std::map<std::pair<std::string, std::string>, Entry, std::less<>> entries_;
};

}  // namespace hearthcore::desktop
