// Views that fill themselves from a screen description, and observer tokens of screens kept in a bag.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string_view>

#include "Hearthcore/Desktop/Windows/ScreenFactory.h"

namespace hearthcore {
class NoteObserverTokenBag;
class ObserverToken;
}  // namespace hearthcore

namespace hearthcore::desktop {

// A view built from a screen description exposes the part it shows.
class QLNibLoadable {
public:
    virtual ~QLNibLoadable();
    QPointer<QWidget> contentView;
};

// Builds the screen `name` (its view `identifier`, or the first one when empty) into `owner`, pinned to the
// owner's four edges so it fills the owner at every size. The screen's outlet "contentView", when it has one,
// becomes the owner's contentView. Refused (false, logged, nothing added) when the factory refuses the screen.
bool loadNib(QWidget &owner, std::string_view name, std::string_view identifier = {},
             const ScreenFactory &factory = ScreenFactory::shared(), Outlets *outlets = nullptr);

// Puts an observer token into the bag, which removes all its observers at once later.
void addDisposableToken(std::shared_ptr<ObserverToken> token, NoteObserverTokenBag &bag);

}  // namespace hearthcore::desktop
