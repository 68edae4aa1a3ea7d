#include "Hearthcore/Desktop/Windows/Storyboard.h"

#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace hearthcore::desktop {

Storyboard &Storyboard::named(std::string_view name) {
    static std::map<std::string, Storyboard, std::less<>> boards;
    auto it = boards.find(name);
    if (it == boards.end()) it = boards.emplace(std::string(name), Storyboard()).first;
    return it->second;
}

void Storyboard::add(std::string identifier, Maker maker) {
    makers_[std::move(identifier)] = std::move(maker);
}

bool Storyboard::contains(std::string_view identifier) const {
    return makers_.find(identifier) != makers_.end();
}

void Storyboard::remove(std::string_view identifier) {
    if (const auto it = makers_.find(identifier); it != makers_.end()) makers_.erase(it);
}

std::shared_ptr<ViewController> Storyboard::initiateController(std::string_view identifier) const {
    const auto it = makers_.find(identifier);
    if (it == makers_.end() || !it->second) return nullptr;
    return it->second();
}

}  // namespace hearthcore::desktop
