// The gallery's registry: every screen registers the named states it can be drawn in, each built over the
// recording fakes on the manual test time. quenlock-gallery draws each state in the light and the dark
// appearance, at scale 1 and at scale 2, into one PNG each, and checks every drawing from its widgets
// (Checks/ScreenChecks.h): no cut text, no zero-size widget holding text, enough contrast, every control
// reachable by Tab and named, and no Qt warning while the state is built and drawn. A failure names the state
// ("LockScreen-locked-dark@2x") and the widget.
//
// A screen registers its states from a source file of this folder; the checks then come with it:
//
//   static const GalleryRegistration registration("KitSample", {
//       {"shown", {320, 240}, [](GalleryStage &stage) { ... return GalleryShot{view, owner}; }},
//       {"half-way", {320, 240}, build, [](GalleryStage &stage, GalleryShot &) { stage.time.advance(0.2); },
//        {.inMotion = true}},
//   });
//
// A state is built after the appearance is set (desktop::isDarkMode() and stage.fakes.appearance tell which),
// so it builds the same way in both; a builder never sets the appearance itself. Every date a state shows is
// one of its own (items are made with fixed dates, never the machine's clock), so each run draws the same. `inMotion`
// marks a state caught in the middle of an animation, whose half-faded or half-slid text is not held to the contrast
// and clipping rules.
#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/ScreenFactory.h"
#include "tests/Gallery/Checks/ScreenChecks.h"

namespace hearthcore::gallery {

struct GalleryFakes {
    desktop::RecordingWindowSystem windows;
    desktop::RecordingAppearanceProvider appearance;
    desktop::RecordingUrlOpener urls;
};

// What a state is built with: fresh fakes, a fresh time and a factory with every screen registered.
struct GalleryStage {
    GalleryFakes &fakes;
    desktop::TestTime &time;
    desktop::ScreenFactory &factory;
};

// The drawn view and whatever keeps it working (its controller) while it is drawn.
struct GalleryShot {
    QWidget *view = nullptr;
    std::shared_ptr<void> owner;
};

struct GalleryState {
    std::string name;
    QSize size;  // the view is drawn at this size; the PNG has it too
    // Builds the screen in this state. The view is shown before `settle` runs, so a state may animate there.
    std::function<GalleryShot(GalleryStage &)> build;
    std::function<void(GalleryStage &, GalleryShot &)> settle;
    CheckOptions checks;
};

struct GalleryScreen {
    std::string name;
    std::vector<GalleryState> states;
};

class GalleryRegistry {
public:
    static GalleryRegistry &shared();
    void add(GalleryScreen screen) { screens_.push_back(std::move(screen)); }
    const std::vector<GalleryScreen> &screens() const { return screens_; }
    // Screen builders for the factory, added before any state is built.
    void addFactorySetup(std::function<void(desktop::ScreenFactory &)> setup) { setups_.push_back(std::move(setup)); }
    void setUp(desktop::ScreenFactory &factory) const {
        for (const auto &setup : setups_) setup(factory);
    }

private:
    std::vector<GalleryScreen> screens_;
    std::vector<std::function<void(desktop::ScreenFactory &)>> setups_;
};

struct GalleryRegistration {
    GalleryRegistration(std::string screen, std::vector<GalleryState> states,
                        std::function<void(desktop::ScreenFactory &)> factorySetup = {}) {
        if (factorySetup) GalleryRegistry::shared().addFactorySetup(std::move(factorySetup));
        GalleryRegistry::shared().add({std::move(screen), std::move(states)});
    }
};

}  // namespace hearthcore::gallery
