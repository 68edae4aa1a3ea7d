// Controllers by name: a storyboard is a named registry of controller makers, each under an identifier (the
// stand-in for the programs' storyboards). The screen trees themselves come from the ScreenFactory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace hearthcore::desktop {

class ViewController;

class Storyboard {
public:
    using Maker = std::function<std::shared_ptr<ViewController>()>;

    // The process's storyboard of that name (made empty on first use).
    static Storyboard &named(std::string_view name);

    // Registers (or replaces) the maker of an identifier.
    void add(std::string identifier, Maker maker);
    bool contains(std::string_view identifier) const;
    void remove(std::string_view identifier);
    // A new controller of that identifier; none when the identifier is not registered or its maker made none.
    std::shared_ptr<ViewController> initiateController(std::string_view identifier) const;

private:
    std::map<std::string, Maker, std::less<>> makers_;
};

}  // namespace hearthcore::desktop
