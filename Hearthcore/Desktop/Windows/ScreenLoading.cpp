#include "Hearthcore/Desktop/Windows/ScreenLoading.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/TokenBag.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"

namespace hearthcore::desktop {

QLNibLoadable::~QLNibLoadable() = default;

bool loadNib(QWidget &owner, std::string_view name, std::string_view identifier, const ScreenFactory &factory,
             Outlets *outlets) {
    BuiltScreen built = factory.build(name, identifier);
    if (!built) {
        QL_LOG_ERROR("nib loading error: {} {}: {}", name, identifier, built.error);
        return false;
    }
    QWidget *root = built.root.release();
    if (!addAndConstrainSubview(owner, *root, 0)) {
        QL_LOG_ERROR("nib loading error: {} {}: the owner has a layout of another kind", name, identifier);
        delete root;
        return false;
    }
    if (auto *loadable = dynamic_cast<QLNibLoadable *>(&owner)) {
        if (auto *content = built.outlets.get<QWidget>("contentView")) loadable->contentView = content;
    }
    if (outlets) *outlets = std::move(built.outlets);
    return true;
}

void addDisposableToken(std::shared_ptr<ObserverToken> token, NoteObserverTokenBag &bag) {
    if (token) bag.addToken(std::move(token));
}

}  // namespace hearthcore::desktop
