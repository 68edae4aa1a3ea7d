#include "Hearthcore/Desktop/Animation/Animation.h"

#include <cmath>

namespace hearthcore::desktop {

Animation Animation::basic(std::string keyPath, std::optional<Value> from, std::optional<Value> to, double duration,
                           Curve curve) {
    Animation a;
    a.kind = Kind::basic;
    a.keyPath = std::move(keyPath);
    a.from = std::move(from);
    a.to = std::move(to);
    a.duration = duration;
    a.curve = curve;
    return a;
}

Animation Animation::keyframes(std::string keyPath, std::vector<Value> values, double duration, bool discrete) {
    Animation a;
    a.kind = Kind::keyframes;
    a.keyPath = std::move(keyPath);
    a.values = std::move(values);
    a.duration = duration;
    a.discrete = discrete;
    a.curve = Curve::linear();
    return a;
}

Animation Animation::group(std::vector<Animation> animations, double duration) {
    Animation a;
    a.kind = Kind::group;
    a.animations = std::move(animations);
    a.duration = duration;
    a.curve = Curve::linear();
    return a;
}

double Animation::activeDuration() const {
    if (!(duration > 0.0) || !(repeatCount > 0.0)) return 0.0;
    return duration * repeatCount * (autoreverses ? 2.0 : 1.0);
}

std::vector<std::string> Animation::keyPaths() const {
    if (kind != Kind::group) return {keyPath};
    std::vector<std::string> paths;
    for (const auto &child : animations) {
        for (auto &path : child.keyPaths()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace hearthcore::desktop
