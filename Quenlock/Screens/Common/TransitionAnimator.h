// The slide between two screens of a window's stack. A push slides the current screen out to the left while
// the new one comes in from the right; a pop does the reverse. The live views never move: both screens are
// pictured, the pictures slide over a cover for 0.3 s (ease in, ease out), and the cover goes at the end.
// Between the start and the end the controls of both screens are disabled.
#pragma once

#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>

#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace quenlock {

class ViewControllerNavigationTransitionAnimator : public hearthcore::desktop::PresentationAnimator {
public:
    static constexpr double kDuration = 0.3;

    void animatePresentation(hearthcore::desktop::ViewController &presented,
                             hearthcore::desktop::ViewController &presenting) override;
    void animateDismissal(hearthcore::desktop::ViewController &dismissed,
                          hearthcore::desktop::ViewController &presenting) override;

    // The cover and the two pictures while a transition runs (the leaving picture second), for tests.
    hearthcore::desktop::QLView *cover() const { return cover_; }
    hearthcore::desktop::QLView *firstImage() const { return first_; }
    hearthcore::desktop::QLView *secondImage() const { return second_; }

private:
    // Where the two pictures start and end, in widths of the stage.
    struct Positions {
        double firstFrom, firstTo, secondFrom, secondTo;
    };
    void setUpCover(QWidget &stage);
    // Slides the pictures over a cover on `stage` with the controls of `stage` and `other` disabled; at the end
    // the cover goes, then the stage's controls come back and `stageDone` runs, then the other's and
    // `otherDone`.
    void slide(hearthcore::desktop::QLView &stage, QWidget &other, const QImage &firstPicture,
               const QImage &secondPicture, Positions positions, std::function<void()> stageDone,
               std::function<void()> otherDone);

    QPointer<hearthcore::desktop::QLView> cover_;
    QPointer<hearthcore::desktop::QLView> first_;
    QPointer<hearthcore::desktop::QLView> second_;
};

// Embeds `child` in `parent`: its view fills the parent's view, pinned to its edges, without animation.
void embedChild(hearthcore::desktop::ViewController &parent,
                const std::shared_ptr<hearthcore::desktop::ViewController> &child);

}  // namespace quenlock
