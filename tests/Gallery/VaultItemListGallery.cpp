// The vault item list: empty vault placeholders, a list of logins, cards and notes with favicons and letter
// tiles and a selection, the helper's popup with its highlight, a search with highlights, a search that finds
// nothing (the no-results video's first frame, light and dark), the context menu, and a row dragged over the
// trash row.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Screens/List/DragTrashRows.h"
#include "Hearthcore/Screens/List/EmptyVaultItemController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Gallery/GalleryFavicons.h"

namespace hearthcore::gallery {
namespace {

using namespace screens;

EncryptedContentPtr sealed() {
    return std::make_shared<const EncryptedContent>("sealed");
}

VaultItemPtr login(const std::string &name, const std::string &user, const std::string &site) {
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key-" + name, nullptr,
                                       std::make_shared<LoginItemMetadata>(name, user, site), sealed());
}
VaultItemPtr card(const std::string &name) {
    return std::make_shared<CreditCardItem>(
        "vault-1", name + "-item", "key-" + name, nullptr,
        std::make_shared<CreditCardItemMetadata>(name, std::nullopt, std::nullopt, std::nullopt, false, "Visa",
                                                 "4111111111111111"),
        sealed());
}
VaultItemPtr note(const std::string &name) {
    return std::make_shared<NoteItem>("vault-1", name + "-item", "key-" + name, nullptr,
                                      std::make_shared<NoteItemMetadata>(name, std::nullopt, std::nullopt, ""),
                                      sealed());
}

std::vector<VaultItemPtr> sampleItems() {
    return {login("Anchor Bank", "ana@mail.example", "harbor.example"),
            note("Boiler codes"),
            card("Bright Visa"),
            login("Cedar Forum", "ana", "cedar.example"),
            login("Maple Market", "ana.m", "maple.example"),
            note("Wifi at home")};
}

// Builds as the main app or the helper, and leaves the process flags as they were.
struct AsProgram {
    explicit AsProgram(bool mainApp) : main_(MAINAPP), ext_(EXTENSION) {
        MAINAPP = mainApp;
        EXTENSION = !mainApp;
    }
    ~AsProgram() {
        MAINAPP = main_;
        EXTENSION = ext_;
    }
    bool main_, ext_;
};

struct ListOwner {
    std::shared_ptr<VaultItemController> list;
};

std::shared_ptr<VaultItemController> makeList(GalleryStage &stage, VisibleItems visible,
                                              std::vector<VaultItemPtr> items,
                                              std::optional<VaultItemType> type = std::nullopt) {
    VaultItemControllerServices services;
    auto interactor = std::make_shared<desktop::ScriptedInteractor>(std::move(items));
    interactor->answersAtOnce = true;
    services.interactor = interactor;
    services.favicons = galleryFavicons();
    services.windows = &stage.fakes.windows;
    services.urls = &stage.fakes.urls;
    auto list = VaultItemController::create(std::move(services));
    list->visibleItems = visible;
    list->actions().showsMenus = false;
    if (type) list->setVaultItemType(type);
    list->view();
    return list;
}

GalleryShot shotOf(std::shared_ptr<VaultItemController> list) {
    auto owner = std::make_shared<ListOwner>();
    owner->list = std::move(list);
    return GalleryShot{owner->list->view(), owner};
}

const GalleryRegistration registration(
    "VaultItemList",
    {
        {"empty-logins-popup",
         {320, 291},
         [](GalleryStage &stage) {
             AsProgram helper(false);
             return shotOf(makeList(stage, VisibleItems::vaultItems, {}, VaultItemType::loginItem));
         }},
        {"empty-trash",
         {420, 320},
         [](GalleryStage &stage) {
             AsProgram app(true);
             auto placeholder = EmptyVaultItemController::create(&stage.fakes.urls);
             placeholder->setVisibleItems(VisibleItems::trash);
             return GalleryShot{placeholder->view(), placeholder};
         }},
        {"items-with-selection",
         {320, 420},
         [](GalleryStage &stage) {
             AsProgram app(true);
             auto list = makeList(stage, VisibleItems::all, sampleItems());
             list->selectVaultItem("Cedar Forum-item", false);
             list->setTableFocused(true);
             return shotOf(list);
         }},
        {"popup-highlight",
         {320, 493},
         [](GalleryStage &stage) {
             AsProgram helper(false);
             auto list = makeList(stage, VisibleItems::all, sampleItems());
             list->navigatableViewControllerEvent(desktop::NavigationEvent::didPresent);
             list->received(desktop::KeyEvent::arrowDown);
             list->received(desktop::KeyEvent::arrowDown);
             return shotOf(list);
         }},
        {"search-highlights",
         {320, 260},
         [](GalleryStage &stage) {
             AsProgram app(true);
             auto list =
                 makeList(stage, VisibleItems::searchResults,
                          {login("Anchor Bank", "ana", "harbor.example"), card("Bank card"), note("Bank letters")});
             list->setVaultItemQuery("bank");
             return shotOf(list);
         }},
        {"no-results",
         {320, 320},
         [](GalleryStage &stage) {
             AsProgram helper(false);
             auto list = makeList(stage, VisibleItems::searchResults, {});
             list->setVaultItemQuery("zebra");
             return shotOf(list);  // the video's first frame, its dark twin in the dark appearance
         }},
        {"context-menu",
         {200, 200},
         [](GalleryStage &stage) {
             AsProgram app(true);
             auto list = makeList(stage, VisibleItems::all, sampleItems());
             list->selectVaultItem("Anchor Bank-item", false);
             list->actions().openItemContextMenu(QPoint(0, 0));
             auto owner = std::make_shared<ListOwner>();
             owner->list = list;
             return GalleryShot{list->actions().contextMenu(), owner};
         }},
        {"drag-over-trash",
         {320, 140},
         [](GalleryStage &) {
             auto *column = new QWidget;
             auto *layout = new QVBoxLayout(column);
             auto *dragged = new VaultItemDragDeleteTableViewRow(column);
             auto *label = new QLabel("Anchor Bank", dragged);
             label->move(14, 18);
             dragged->setFixedHeight(54);
             auto *trash = new VaultItemDropTableViewRow(column);
             auto *trashLabel = new QLabel("Trash", trash);
             trashLabel->move(14, 12);
             trash->setFixedHeight(42);
             trash->setupDestination();
             layout->addWidget(dragged);
             layout->addWidget(trash);
             auto data = std::make_shared<QMimeData>();
             data->setData(VaultItemDragDeleteTableViewRow::type(), "Anchor Bank-item");
             QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(trash, &enter);
             return GalleryShot{column, std::shared_ptr<QWidget>(column)};
         }},
    });

}  // namespace
}  // namespace hearthcore::gallery
