// Layer animations: a value of a layer's key path that changes over time, from a start to an end value along a
// curve (basic), through a list of values (key frames), or several of these at once (a group).
//
// An animation only changes what is shown (the layer's presentation), never the layer's model values. After
// its last repetition it either stays on the layer, holding its end value when its fill mode fills forwards,
// or is removed (removedOnCompletion, the default).
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Animation/Curve.h"
#include "Hearthcore/Desktop/Views/LayerValues.h"

namespace hearthcore::desktop {

enum class FillMode {
    removed,    // nothing shown outside the active time
    forwards,   // the end value is held after the active time
    backwards,  // the start value is shown during the delay
    both,
};

struct Animation {
    enum class Kind { basic, keyframes, group };

    Kind kind = Kind::basic;
    std::string keyPath;  // basic and key-frame animations
    // Basic: without `from` the animation starts from what the layer shows when it is added; without `to` it
    // ends at the layer's model value.
    std::optional<Value> from;
    std::optional<Value> to;
    // Key frames: the values at equal steps of the duration (or at keyTimes, fractions in [0, 1]); discrete key
    // frames show each value for its whole step, with no tweening.
    std::vector<Value> values;
    std::vector<double> keyTimes;
    bool discrete = false;
    // Group: animations that run together on the group's time line.
    std::vector<Animation> animations;

    double duration = 0.25;  // seconds of one repetition
    double delay = 0.0;      // seconds from being added to starting
    Curve curve = Curve::standard();
    FillMode fillMode = FillMode::removed;
    bool removedOnCompletion = true;
    double repeatCount = 1.0;  // Animation::infinite repeats for ever
    bool autoreverses = false;
    // Called once when the animation ends: finished true after its last repetition, false when it was removed
    // or replaced before that.
    std::function<void(bool finished)> onStop;

    static Animation basic(std::string keyPath, std::optional<Value> from, std::optional<Value> to, double duration,
                           Curve curve = Curve::standard());
    static Animation keyframes(std::string keyPath, std::vector<Value> values, double duration, bool discrete = false);
    static Animation group(std::vector<Animation> animations, double duration);
    // The usual form for end states that must stay: fill forwards, not removed on completion.
    Animation &holdingEnd() {
        fillMode = FillMode::forwards;
        removedOnCompletion = false;
        return *this;
    }

    static constexpr double infinite = std::numeric_limits<double>::infinity();

    // Seconds from the start of the first repetition to the end of the last (infinite when repeating for ever).
    double activeDuration() const;
    // Every key path the animation changes.
    std::vector<std::string> keyPaths() const;
};

}  // namespace hearthcore::desktop
