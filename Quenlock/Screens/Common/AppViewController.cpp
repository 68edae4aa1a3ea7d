#include "Quenlock/Screens/Common/AppViewController.h"

#include "Quenlock/Screens/Common/TransitionAnimator.h"

namespace quenlock {

ViewController::ViewController(QObject *parent) : QLViewController(parent) {}

ViewController::~ViewController() = default;

void ViewController::transitionWillAppear() {
    if (contentView_) contentView_->setVisible(true);
    viewWillAppear();
}

void ViewController::transitionDidAppear() {
    viewDidAppear();
}

void ViewController::transitionWillDisappear() {
    viewWillDisappear();
}

void ViewController::transitionDidDisappear() {
    if (contentView_) contentView_->setVisible(false);
    viewDidDisappear();
}

std::shared_ptr<hearthcore::desktop::PresentationAnimator> ViewController::transitionAnimator() {
    return std::make_shared<ViewControllerNavigationTransitionAnimator>();
}

std::string unqualifiedClassName(std::string_view name) {
    const size_t colon = name.rfind(':');
    const size_t dot = name.rfind('.');
    size_t start = 0;
    if (colon != std::string_view::npos) start = colon + 1;
    if (dot != std::string_view::npos && dot + 1 > start) start = dot + 1;
    return std::string(name.substr(start));
}

}  // namespace quenlock
