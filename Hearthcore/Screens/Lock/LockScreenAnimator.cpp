#include "Hearthcore/Screens/Lock/LockScreenAnimator.h"

#include "Hearthcore/Screens/Lock/MascotFrames.h"

namespace hearthcore::screens {

using desktop::FrameAnimation2;
using desktop::QLView;

namespace {
FrameAnimation2 sequence(const MascotSequence &s) {
    return FrameAnimation2(nullptr, QString::fromLatin1(s.name), s.frames);
}
}  // namespace

QLLockScreenAnimator::QLLockScreenAnimator()
    : introAnimation((registerMascotFrames(), sequence(kMascotIntro))),
      outroAnimation1(sequence(kMascotFail1)),
      outroAnimation2(sequence(kMascotFail2)),
      outroAnimation3(sequence(kMascotFail3)),
      outroAnimationSuccess(sequence(kMascotSuccess)),
      checkmarkAnimation(nullptr, QStringLiteral("success_checkmark_"), desktop::kCheckmarkStrokeFrames),
      bromCursorAnimation(sequence(kMascotCursor)),
      bromCursorTransition(sequence(kMascotTransition)) {
    bromCursorAnimation.maxAnimationDuration = 0.3;
}

QLLockScreenAnimator::~QLLockScreenAnimator() {
    lifetime_.end();
}

void QLLockScreenAnimator::setTargetView(QLView *view) {
    targetView_ = view;
    if (!view) return;
    for (FrameAnimation2 *animation : {&introAnimation, &outroAnimation1, &outroAnimation2, &outroAnimation3,
                                       &outroAnimationSuccess, &bromCursorAnimation, &bromCursorTransition})
        animation->setTargetView(view);
}

void QLLockScreenAnimator::setTargetCheckView(QLView *view) {
    targetCheckView_ = view;
    if (view) checkmarkAnimation.setTargetView(view);
}

QString QLLockScreenAnimator::getErrorText() const {
    switch (failedCount_) {
        case 1:
            return QStringLiteral("Oops, please try again");
        case 2:
            return QStringLiteral("This is getting un-brom-able");
        default:
            return QStringLiteral("Paws and reflect for a moment");
    }
}

void QLLockScreenAnimator::playIntro() {
    stopAll();
    introAnimation.play(std::nullopt, introAnimation.maxImageCount(), false);
}

void QLLockScreenAnimator::playFailed() {
    stopAll();
    ++failedCount_;
    std::weak_ptr<bool> alive = lifetime_.token();
    bromCursorTransition.play(std::nullopt, bromCursorTransition.maxImageCount(), false, [this, alive] {
        if (alive.expired()) return;
        stopAll();
        FrameAnimation2 &outro = failedCount_ == 1   ? outroAnimation1
                                 : failedCount_ == 2 ? outroAnimation2
                                                     : outroAnimation3;
        outro.play(std::nullopt, outro.maxImageCount(), false);
        bromCursorAnimation.setLastIndex(processFrame_);
    });
}

void QLLockScreenAnimator::playProcessPassword() {
    processFrame_ = bromCursorAnimation.lastIndex();
    stopAll();
    bromCursorAnimation.play(1.0F, true);
}

void QLLockScreenAnimator::playToPercentage(float percentage, bool fastforward, std::function<void()> completion) {
    stopAll();
    bromCursorAnimation.play(percentage, fastforward, std::move(completion));
}

void QLLockScreenAnimator::playSuccess(std::function<void()> completion) {
    stopAll();
    bromCursorAnimation.setLastIndex(1);
    std::weak_ptr<bool> alive = lifetime_.token();
    bromCursorTransition.play(std::nullopt, bromCursorTransition.maxImageCount(), false,
                              [this, alive, completion = std::move(completion)]() mutable {
                                  if (alive.expired()) return;
                                  stopAll();
                                  checkmarkAnimation.play(std::nullopt, checkmarkAnimation.maxImageCount(), false);
                                  outroAnimationSuccess.play(std::nullopt, outroAnimationSuccess.maxImageCount(), false,
                                                             std::move(completion));
                              });
}

void QLLockScreenAnimator::stopAll() {
    for (FrameAnimation2 *animation : {&bromCursorAnimation, &bromCursorTransition, &introAnimation, &outroAnimation1,
                                       &outroAnimation2, &outroAnimation3, &outroAnimationSuccess})
        animation->stop();
}

}  // namespace hearthcore::screens
