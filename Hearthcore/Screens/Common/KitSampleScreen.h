// A small screen that shows the kit's parts together: a layer-drawn card with border, corner radius and shadow,
// a progress ring drawn by a shape layer's stroke, a title and a button. The gallery draws it; later screens
// follow its pattern (a builder registered in the screen factory, a controller over the checked outlets).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>

#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/ScreenFactory.h"

namespace hearthcore::screens {

class KitSampleScreen {
public:
    static constexpr const char *kName = "KitSample";
    static constexpr const char *kIdentifier = "kitSampleView";
    static constexpr const char *kProgressKey = "progress";
    static constexpr double kProgressDuration = 0.6;

    // Registers the screen's builder and outlets ("card", "ring", "titleLabel", "actionButton").
    static void registerIn(desktop::ScreenFactory &factory);

    // Builds the screen from the factory; none when the factory refuses it. The button opens `helpUrl` through
    // `urls`, which must outlive the screen.
    static std::unique_ptr<KitSampleScreen> make(const desktop::ScreenFactory &factory, desktop::UrlOpener &urls,
                                                 std::string helpUrl);

    QWidget *view() const { return screen_.root.get(); }
    desktop::QLView *card() const { return screen_.outlets.get<desktop::QLView>("card"); }
    desktop::QLView *ring() const { return screen_.outlets.get<desktop::QLView>("ring"); }
    QLabel *titleLabel() const { return screen_.outlets.get<QLabel>("titleLabel"); }
    QPushButton *actionButton() const { return screen_.outlets.get<QPushButton>("actionButton"); }

    void setDarkMode(bool dark);
    // Draws the ring from empty to full; the end state stays.
    void showProgress();

private:
    explicit KitSampleScreen(desktop::BuiltScreen screen) : screen_(std::move(screen)) {}
    desktop::BuiltScreen screen_;
};

}  // namespace hearthcore::screens
