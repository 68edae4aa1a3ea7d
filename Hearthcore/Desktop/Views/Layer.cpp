#include "Hearthcore/Desktop/Views/Layer.h"

#include <algorithm>
#include <cmath>

#include "Hearthcore/Desktop/Views/Geometry.h"

namespace hearthcore::desktop {

struct Layer::Running {
    std::string key;
    Animation animation;
    double begin;
    Transaction::Membership membership;
    bool ended = false;
};

namespace {

bool fillsForwards(FillMode mode) {
    return mode == FillMode::forwards || mode == FillMode::both;
}
bool fillsBackwards(FillMode mode) {
    return mode == FillMode::backwards || mode == FillMode::both;
}

// The fraction of one repetition that is shown `local` seconds after the animation's start (before its delay
// is taken off), or none when the animation shows nothing then. `hold` keeps the end shown (a group filling
// forwards holds its children).
std::optional<double> fractionAt(const Animation &a, double local, bool hold) {
    local -= a.delay;
    if (local < 0.0) return fillsBackwards(a.fillMode) ? std::optional<double>(0.0) : std::nullopt;
    const double span = a.activeDuration();
    if (local >= span - Ticker::kEndTolerance) {
        if (!hold && !fillsForwards(a.fillMode)) return std::nullopt;
        if (!(a.duration > 0.0)) return 1.0;
        if (a.autoreverses) return 0.0;
        const double part = a.repeatCount - std::floor(a.repeatCount);
        return part > 0.0 ? part : 1.0;
    }
    const double cycle = a.duration * (a.autoreverses ? 2.0 : 1.0);
    double f = std::fmod(local, cycle) / a.duration;
    if (f > 1.0) f = 2.0 - f;
    return f;
}

std::size_t segmentIndex(const std::vector<double> &times, std::size_t count, double f) {
    if (times.size() == count) {
        std::size_t i = 0;
        while (i + 1 < count && times[i + 1] <= f) ++i;
        return i;
    }
    return std::min(count - 1, static_cast<std::size_t>(std::floor(f * static_cast<double>(count))));
}

std::optional<Value> keyframeValue(const Animation &a, double f) {
    const std::size_t n = a.values.size();
    if (n == 0) return std::nullopt;
    if (n == 1) return a.values.front();
    if (a.discrete) return a.values[segmentIndex(a.keyTimes, n, f)];
    const double p = a.curve.valueAt(f);
    double start, end;
    std::size_t i;
    if (a.keyTimes.size() == n) {
        i = 0;
        while (i + 2 < n && a.keyTimes[i + 1] <= p) ++i;
        start = a.keyTimes[i];
        end = a.keyTimes[i + 1];
    } else {
        const double step = 1.0 / static_cast<double>(n - 1);
        i = std::min(n - 2, static_cast<std::size_t>(std::floor(p / step)));
        start = step * static_cast<double>(i);
        end = start + step;
    }
    const double within = end > start ? std::clamp((p - start) / (end - start), 0.0, 1.0) : 1.0;
    return interpolate(a.values[i], a.values[i + 1], within);
}

void apply(const Animation &a, double local, LayerProperties &shown, const LayerProperties &model, bool hold) {
    const auto f = fractionAt(a, local, hold);
    if (!f) return;
    switch (a.kind) {
        case Animation::Kind::basic: {
            const auto from = a.from ? a.from : valueForKeyPath(model, a.keyPath);
            const auto to = a.to ? a.to : valueForKeyPath(model, a.keyPath);
            if (from && to) setValueForKeyPath(shown, a.keyPath, interpolate(*from, *to, a.curve.valueAt(*f)));
            break;
        }
        case Animation::Kind::keyframes:
            if (auto v = keyframeValue(a, *f)) setValueForKeyPath(shown, a.keyPath, *v);
            break;
        case Animation::Kind::group: {
            const double groupLocal = a.curve.valueAt(*f) * a.duration;
            const bool atEnd = *f >= 1.0 && local - a.delay >= a.activeDuration() - Ticker::kEndTolerance;
            for (const auto &child : a.animations) apply(child, groupLocal, shown, model, atEnd);
            break;
        }
    }
}

// Children without a duration of their own last as long as their group; missing start values become what is
// shown when the animation is added.
void prepare(Animation &a, double groupDuration, const LayerProperties &shown) {
    if (!(a.duration > 0.0) && groupDuration > 0.0) a.duration = groupDuration;
    if (a.kind == Animation::Kind::basic && !a.from) a.from = valueForKeyPath(shown, a.keyPath);
    for (auto &child : a.animations) prepare(child, a.duration, shown);
}

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    Ticker::shared().unwatch(this);
    for (auto &running : running_) Transaction::leave(running.membership);
    for (auto &sublayer : sublayers_) sublayer->superlayer_ = nullptr;
    if (mask_) mask_->superlayer_ = nullptr;
}

bool Layer::add(Animation animation, std::string key) {
    for (const auto &keyPath : animation.keyPaths()) {
        if (!isAnimatableKeyPath(keyPath)) return false;
    }
    if (key.empty()) key = "\x01" + std::to_string(nextAutomaticKey_++);
    // What is shown now, before the animation it replaces goes: a missing start value starts from there.
    prepare(animation, 0.0, presentation());
    removeAnimation(key);
    running_.push_back({std::move(key), std::move(animation), Ticker::shared().now(), Transaction::join()});
    Ticker::shared().watch(this);
    setNeedsDisplay();
    return true;
}

const Animation *Layer::animation(std::string_view key) const {
    for (const auto &running : running_) {
        if (running.key == key) return &running.animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto &running : running_) {
        if (running.key.empty() || running.key.front() != '\x01') keys.push_back(running.key);
    }
    return keys;
}

void Layer::stop(std::vector<Running>::iterator it, bool finished, CompletionList *completions) {
    Running running = std::move(*it);
    running_.erase(it);
    if (!running.ended && running.animation.onStop) {
        auto callback = [onStop = std::move(running.animation.onStop), finished] { onStop(finished); };
        if (completions) {
            completions->add(Ticker::shared().now(), std::move(callback));
        } else {
            Ticker::shared().deliver(std::move(callback));
        }
    }
    if (!running.ended) Transaction::leave(running.membership);
    setNeedsDisplay();
}

void Layer::removeAnimation(std::string_view key) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running &r) { return r.key == key; });
    if (it != running_.end()) stop(it, false, nullptr);
}

void Layer::removeAllAnimations() {
    while (!running_.empty()) stop(running_.begin(), false, nullptr);
}

LayerProperties Layer::presentation() const {
    LayerProperties shown = *this;
    const double now = Ticker::shared().now();
    for (const auto &running : running_) apply(running.animation, now - running.begin, shown, *this, false);
    return shown;
}

bool Layer::set(std::string_view keyPath, const Value &value) {
    if (!isAnimatableKeyPath(keyPath)) return false;
    const AnimationGroup::Context *group = AnimationGroup::current();
    if (group && group->allowsImplicitAnimation && group->duration > 0.0) {
        add(Animation::basic(std::string(keyPath), std::nullopt, std::nullopt, group->duration, group->curve),
            std::string(keyPath));
    }
    const bool stored = setValueForKeyPath(*this, keyPath, value);
    setNeedsDisplay();
    return stored;
}

void Layer::tick(double now, CompletionList &completions) {
    if (running_.empty()) return;
    for (auto it = running_.begin(); it != running_.end();) {
        const double end = it->begin + it->animation.delay + it->animation.activeDuration();
        if (it->ended || now < end - Ticker::kEndTolerance) {
            ++it;
            continue;
        }
        it->ended = true;
        if (it->animation.onStop) {
            completions.add(std::min(end, now), [onStop = it->animation.onStop] { onStop(true); });
        }
        Transaction::leave(it->membership);
        it->membership.clear();
        it = it->animation.removedOnCompletion ? running_.erase(it) : it + 1;
    }
    setNeedsDisplay();
}

bool Layer::isAnimating() const {
    return std::any_of(running_.begin(), running_.end(), [](const Running &r) { return !r.ended; });
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())),
                      std::move(layer));
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
    Layer *parent = superlayer_;
    if (!parent) return;
    superlayer_ = nullptr;
    if (parent->mask_.get() == this) {
        // Keep ourselves alive while the owner lets go.
        auto self = std::move(parent->mask_);
        parent->setNeedsDisplay();
        return;
    }
    auto &siblings = parent->sublayers_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto &l) { return l.get() == this; });
    if (it != siblings.end()) {
        auto self = std::move(*it);
        siblings.erase(it);
        parent->setNeedsDisplay();
    }
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask_) mask_->superlayer_ = nullptr;
    if (mask) {
        mask->removeFromSuperlayer();
        mask->superlayer_ = this;
    }
    mask_ = std::move(mask);
    setNeedsDisplay();
}

void Layer::setNeedsDisplay() {
    Layer *root = this;
    while (root->superlayer_) root = root->superlayer_;
    if (root->displayHook_) root->displayHook_();
}

void setAnchorPoint(Layer &layer, QPointF anchorPoint) {
    layer.position = geom::positionKeepingFrame(layer.bounds.size(), layer.position, layer.anchorPoint, anchorPoint);
    layer.anchorPoint = anchorPoint;
    layer.setNeedsDisplay();
}

}  // namespace hearthcore::desktop
