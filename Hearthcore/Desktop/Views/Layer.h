// A layer: the plain values a view is drawn from, sublayers, and the animations running on it.
//
// The public fields (LayerProperties) are the model. Animations added under a key change what is presented
// until they end; a second animation under the same key replaces the first. The presented values are computed
// from the model, the animations and the time of the one animation ticker, so tests read them at the times
// they choose. Layers, like every part of the kit, belong to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Animation/Ticker.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Views/LayerValues.h"

namespace hearthcore::desktop {

class Layer final : public LayerProperties, public TickClient {
public:
    Layer();
    ~Layer() override;
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;

    std::string name;  // for tests and logs only

    // --- animations
    // Adds the animation under `key` (an empty key makes a key of its own, so nothing is replaced), first
    // removing any animation under that key. False, and nothing added, when it names a key path no layer has.
    // An animation added while a Transaction is open counts towards that transaction.
    bool add(Animation animation, std::string key = {});
    const Animation *animation(std::string_view key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(std::string_view key);
    void removeAllAnimations();

    // The values shown at the ticker's current time.
    LayerProperties presentation() const;
    // Sets a model value by key path and redraws. Inside an AnimationGroup that allows implicit animation the
    // change animates from what is shown, under the key path as key.
    bool set(std::string_view keyPath, const Value &value);

    // --- tree
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>> &sublayers() const { return sublayers_; }
    Layer *superlayer() const { return superlayer_; }
    // A layer whose alpha masks this layer's drawing (in this layer's coordinates); its animations run like any
    // layer's.
    void setMask(std::shared_ptr<Layer> mask);
    const std::shared_ptr<Layer> &mask() const { return mask_; }

    // Asks the view that shows the tree to paint again.
    void setNeedsDisplay();
    // The root's link to its view (set by QLView).
    void setDisplayHook(std::function<void()> hook) { displayHook_ = std::move(hook); }

    // TickClient
    void tick(double now, CompletionList &completions) override;
    bool isAnimating() const override;

private:
    struct Running;
    void stop(std::vector<Running>::iterator it, bool finished, CompletionList *completions);

    std::vector<Running> running_;
    std::uint64_t nextAutomaticKey_ = 0;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::shared_ptr<Layer> mask_;
    Layer *superlayer_ = nullptr;
    std::function<void()> displayHook_;
};

// Moves the layer's anchor point without moving the layer on screen: the position moves by the bounds' size
// times the change of the anchor point, then the anchor point is set.
void setAnchorPoint(Layer &layer, QPointF anchorPoint);

}  // namespace hearthcore::desktop
