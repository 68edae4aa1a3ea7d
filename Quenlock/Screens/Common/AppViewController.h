// The base of the app's screens: the hooks the window controller and the transition animator call when a
// screen comes and goes, the animator to use when a screen is pushed over this one, whether the window may be
// resized while it shows, and the window's and the system's events. QLStoryboardFactory makes screens by
// storyboard and identifier, the identifier being the class's own name unless another is given.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace quenlock {

class ViewController : public hearthcore::desktop::QLViewController {
    Q_OBJECT

public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    // The part of the screen the appearance hooks show and hide; a screen without one is never hidden.
    QWidget *contentView() const { return contentView_; }
    void setContentView(QWidget *view) { contentView_ = view; }

    virtual bool allowsWindowResizing() const { return false; }
    // Shows the content view, then viewWillAppear().
    virtual void transitionWillAppear();
    virtual void transitionDidAppear();
    virtual void transitionWillDisappear();
    // Hides the content view, then viewDidDisappear().
    virtual void transitionDidDisappear();
    // The animator for a screen pushed over this one: a new slide by default.
    virtual std::shared_ptr<hearthcore::desktop::PresentationAnimator> transitionAnimator();
    virtual void hostWindowDidMiniaturize() {}
    virtual void hostWindowDidDeminiaturize() {}
    virtual void hostWindowWillClose() {}
    virtual void systemWillSleep() {}
    virtual void systemDidWake() {}

protected:
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

private:
    QPointer<QWidget> contentView_;
};

// The last component of a qualified class name ("quenlock::FeedbackViewController" → "FeedbackViewController").
std::string unqualifiedClassName(std::string_view name);

class QLStoryboardFactory {
public:
    // A new controller of class T from the storyboard `storyboard`, under `identifier` or, without one, T's
    // unqualified class name. None (logged) when the storyboard has no such controller or it is of another
    // class: a defect of the storyboard that is reported instead of ending the program.
    template <class T>
    static std::shared_ptr<T> instantiateController(std::optional<std::string> identifier,
                                                    std::string_view storyboard) {
        const std::string id = identifier ? *identifier : unqualifiedClassName(T::staticMetaObject.className());
        auto made =
            std::dynamic_pointer_cast<T>(hearthcore::desktop::Storyboard::named(storyboard).initiateController(id));
        if (!made) QL_LOG_ERROR("storyboard {} has no {} of the expected class", storyboard, id);
        return made;
    }
};

}  // namespace quenlock
