// The lock screen's mascot: its entrance, the way it follows the typing, its reaction to a wrong password
// and the success sequence with the check mark. It also chooses the failure text, which changes with the
// number of failures. Eight layer frame animations draw into the two views the lock screen hands over.
//
// Main thread only. A play without a start frame begins where that animation's previous play ended, so an
// animation played to its end shows only its last frame the next time.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::screens {

class QLLockScreenAnimator {
public:
    QLLockScreenAnimator();
    ~QLLockScreenAnimator();
    QLLockScreenAnimator(const QLLockScreenAnimator &) = delete;
    QLLockScreenAnimator &operator=(const QLLockScreenAnimator &) = delete;

    desktop::QLView *targetView() const { return targetView_; }
    // Hands the view to every animation but the check mark and loads their frames. None changes nothing, so the
    // animations keep drawing into the previous view.
    void setTargetView(desktop::QLView *view);
    desktop::QLView *targetCheckView() const { return targetCheckView_; }
    void setTargetCheckView(desktop::QLView *view);

    // The text after a failure: one for the first, one for the second, one for every later failure.
    QString getErrorText() const;

    void playIntro();
    // Counts the failure, then plays the cursor transition and, after it, the outro of this count.
    void playFailed();
    // Remembers where the cursor animation stands and runs it fast to its end.
    void playProcessPassword();
    void playToPercentage(float percentage, bool fastforward, std::function<void()> completion = {});
    // Cursor transition, then the check mark and the success outro; `completion` when the outro ends.
    void playSuccess(std::function<void()> completion);
    // Stops everything but the check mark.
    void stopAll();

    int failedCount() const { return failedCount_; }

    desktop::FrameAnimation2 introAnimation, outroAnimation1, outroAnimation2, outroAnimation3, outroAnimationSuccess,
        checkmarkAnimation, bromCursorAnimation, bromCursorTransition;

private:
    int failedCount_ = 0;
    int processFrame_ = 1;  // the cursor frame recorded at submit
    QPointer<desktop::QLView> targetView_, targetCheckView_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace hearthcore::screens
