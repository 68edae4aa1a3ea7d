// The item detail pane: a login and a card shown, a new login in edit mode after Save refused its empty name,
// the website suggestions, and a card being created.
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Screens/Detail/SecureNoteViewController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Gallery/GalleryFavicons.h"
#include "tests/Screens/detail_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace screens;
using namespace screens_test;

struct DetailOwner {
    DetailFakes fakes;
    std::shared_ptr<VaultItemDetailController> pane;
    bool wasMainApp = MAINAPP.load();
    DetailOwner() { MAINAPP = true; }
    ~DetailOwner() { MAINAPP = wasMainApp; }
    DetailOwner(const DetailOwner &) = delete;
    DetailOwner &operator=(const DetailOwner &) = delete;
};

Date day(int d) {
    return Date(std::chrono::hours(24 * d) + std::chrono::hours(24 * 365 * 56));
}

// A card with dates of its own: an item made without them would carry the machine's clock into the picture.
CreditCardItemPtr cardAt(const std::string &name, Date created, Date updated) {
    auto meta = std::make_shared<CreditCardItemMetadata>(name, created, updated, std::nullopt, false, "Visa",
                                                         "4111111111111111");
    return std::make_shared<CreditCardItem>("vault-1", name + "-item", "key-3", nullptr, meta, someContent());
}

GalleryState detailState(const char *name, std::function<void(DetailOwner &)> fill) {
    return {name, {540, 640}, [fill](GalleryStage &) {
                auto owner = std::make_shared<DetailOwner>();
                VaultItemDetailServices services = owner->fakes.services();
                services.favicons = galleryFavicons();
                owner->pane = VaultItemDetailController::make(
                    services, QLVaultItemViewModel::make(owner->fakes.screens.services()));
                fill(*owner);
                return GalleryShot{owner->pane->view(), owner};
            }};
}

const GalleryRegistration registration(
    "ItemDetail",
    {
        detailState("login",
                    [](DetailOwner &o) {
                        o.pane->setVaultItem(loginAt("Example Mail", "mail.example.org", day(0), day(40)));
                        o.pane->loginItemContent = loginContent("correct horse", "Recovery codes are in the drawer.");
                        o.pane->vaultItemType = VaultItemType::loginItem;
                        o.pane->view();
                    }),
        detailState("card",
                    [](DetailOwner &o) {
                        o.pane->setVaultItem(cardAt("Travel card", day(3), day(3)));
                        o.pane->creditCardItemContent = cardContent("4111111111111111");
                        o.pane->vaultItemType = VaultItemType::creditCardItem;
                        o.pane->view();
                    }),
        detailState("new-card",
                    [](DetailOwner &o) {
                        o.pane->newVaultItem = NewItemPlaceholder{VaultItemType::creditCardItem};
                        o.pane->vaultItemType = VaultItemType::creditCardItem;
                        o.pane->view();
                        o.pane->setEditing(true);
                    }),
        detailState("edit-empty-name",
                    [](DetailOwner &o) {
                        o.pane->newVaultItem = NewItemPlaceholder{VaultItemType::loginItem};
                        o.pane->vaultItemType = VaultItemType::loginItem;
                        o.pane->view();
                        o.pane->setEditing(true);
                        o.pane->field(DetailField::password)->setText("s3cret");
                        o.pane->save([](bool, bool) {});
                    }),
    });

// The suggestion list as the popover shows it, the second row highlighted from the keyboard.
const GalleryRegistration suggestions(
    "AutoComplete",
    {{"five-matches", {320, 280}, [](GalleryStage &) {
          auto owner = std::make_shared<DetailOwner>();
          auto list = std::make_shared<AutoCompleteViewController>(galleryFavicons());
          list->autoComplete("exam");
          list->showController();
          list->highlightNext();
          list->highlightNext();
          return GalleryShot{
              list->view(),
              std::make_shared<std::pair<std::shared_ptr<DetailOwner>, std::shared_ptr<AutoCompleteViewController>>>(
                  owner, list)};
      }}});

struct NoteOwner {
    ScreenServices services;
    std::shared_ptr<QLSecureNoteViewModel> model;
    std::shared_ptr<QXSecureNoteViewController> controller;
};

// The helper's read-only secure note.
const GalleryRegistration secureNote("SecureNote",
                                     {{"note", {360, 240}, [](GalleryStage &stage) {
                                           auto owner = std::make_shared<NoteOwner>();
                                           owner->model = QLSecureNoteViewModel::make(owner->services.services());
                                           owner->model->setNoteItem(makeNote("Door codes"));
                                           owner->services.notes->deliver(
                                               "Door codes",
                                               "Front door: 4711\nGarage: 0815\nAsk the neighbour for the spare key.");
                                           owner->controller = QXSecureNoteViewController::make(
                                               owner->model, std::make_shared<RecordingClipboard>(), nullptr);
                                           stage.time.settle();
                                           return GalleryShot{owner->controller->view(), owner};
                                       }}});

}  // namespace
}  // namespace hearthcore::gallery
