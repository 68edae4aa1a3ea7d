// The presentation animator of screens that replace each other in one window: the presented controller takes
// the presenting one's place as the window's content, in two stages (the old view slides out to the left, then
// the new one in from the right; dismissal the other way). The controls of both views stay disabled from the
// first stage to the end of the second.
#pragma once

#include <QPoint>

#include "Hearthcore/Desktop/Windows/ViewController.h"

class QWidget;

namespace hearthcore::desktop {

class QLViewControllerPresentationAnimator final : public PresentationAnimator {
public:
    // A presenting controller whose view is in no QLWindow presents nothing.
    void animatePresentation(ViewController &presented, ViewController &presenting) override;
    void animateDismissal(ViewController &dismissed, ViewController &presenting) override;

private:
    void run(ViewController &leaving, ViewController &arriving, bool forwards);
};

// Moves a widget's origin (in its parent, y down) to `origin`: animated inside an AnimationGroup with a duration,
// at once outside one.
void moveOrigin(QWidget &widget, QPoint origin);

}  // namespace hearthcore::desktop
