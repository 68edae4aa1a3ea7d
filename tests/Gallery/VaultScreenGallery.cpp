// The vault screen: an empty vault, a vault of logins, cards and notes with a login shown, each sidebar row
// selected (the achievements gallery in place of the list and the pane for its row), a login being edited, a
// search's results over the list, the share banner slid in and the question before unsaved edits are left.
#include <QPainter>

#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Quenlock/Screens/Achievements/AchievementsGallery.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/VaultScreen.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/Achievements/achievement_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

EncryptedContentPtr sealed() {
    return std::make_shared<const EncryptedContent>("sealed");
}

VaultItemPtr login(const std::string &name, const std::string &user, const std::string &site) {
    auto meta =
        std::make_shared<LoginItemMetadata>(name, user, site, std::nullopt, Date{std::chrono::duration<double>(1.7e9)},
                                            Date{std::chrono::duration<double>(1.71e9)}, std::nullopt);
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key-" + name, nullptr, meta, sealed());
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

class GalleryLogins final : public LoginItemService {
public:
    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &, const std::optional<std::string> &,
                                      const std::optional<std::string> &, std::shared_ptr<LoginItemMetadata>,
                                      const std::string &, const LoginItemPtr &) override {
        return Future<LoginItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createLoginContent(const std::optional<std::string> &,
                                                   const std::optional<std::string> &,
                                                   const std::optional<std::string> &, const std::string &,
                                                   const LoginItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &) override {
        return Future<std::shared_ptr<LoginItemContent>>::succeeded(
            std::make_shared<LoginItemContent>(Json{{"password", "correct horse"}, {"notes", "Branch on Quay St."}}));
    }
};

// The screen over a scripted list; the process flags are put back when the shot is let go.
struct VaultStage {
    VaultStage() : mainApp(MAINAPP) { MAINAPP = true; }
    ~VaultStage() {
        if (ConfirmationSheetController::shared().isShown()) ConfirmationSheetController::shared().end(0);
        screen.reset();
        MAINAPP = mainApp;
    }
    bool mainApp;
    std::shared_ptr<desktop::ScriptedInteractor> interactor;
    std::shared_ptr<VaultScreen> screen;
};

std::vector<VaultItemPtr> sampleItems() {
    return {login("Anchor Bank", "ana@mail.example", "harbor.example"),
            note("Boiler codes"),
            card("Bright Visa"),
            login("Cedar Forum", "ana", "cedar.example"),
            login("Maple Market", "ana.m", "maple.example"),
            note("Wifi at home")};
}

// The in-app message service with the share prompt due.
class GallerySharePrompt final : public InAppMessageService {
public:
    std::string getName() const override { return "gallery"; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(true);
    }
    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext, std::optional<bool>) override {
        return Future<InAppMessagePtr>::succeeded(InAppMessageCatalog::tweetPromptPaid());
    }
    void postAction(const InAppMessageActionPtr &, const InAppMessagePtr &) override {}
    void registerMessage(InAppMessagePtr) override {}
    void registerMessages(const std::vector<InAppMessagePtr> &) override {}
};

std::shared_ptr<VaultStage> makeStage(GalleryStage &stage, std::vector<VaultItemPtr> items,
                                      std::shared_ptr<InAppMessageService> messages = nullptr) {
    auto shot = std::make_shared<VaultStage>();
    auto interactor = std::make_shared<desktop::ScriptedInteractor>(std::move(items));
    interactor->answersAtOnce = true;
    shot->interactor = interactor;
    auto container = std::make_shared<ServiceContainer>();
    container->registerInstance<LoginItemService>(std::make_shared<GalleryLogins>());
    if (messages) container->registerInstance<InAppMessageService>(messages);
    VaultScreenServices services;
    services.container = container;
    services.interactor = interactor;
    // A search finds the logins whose name or username holds "an".
    services.makeSearchInteractor = [] {
        auto found = std::make_shared<desktop::ScriptedInteractor>(std::vector<VaultItemPtr>{
            login("Anchor Bank", "ana@mail.example", "harbor.example"), login("Cedar Forum", "ana", "cedar.example"),
            login("Maple Market", "ana.m", "maple.example")});
        found->answersAtOnce = true;
        return found;
    };
    services.windows = &stage.fakes.windows;
    services.urls = &stage.fakes.urls;
    // The gallery for the Achievements row, a first card's achievement earned.
    services.makeAchievementsContent = []() -> std::shared_ptr<ViewController> {
        AchievementsGalleryServices gallery;
        gallery.achievementService = std::make_shared<quenlock::testing::KeptAchievements>(
            std::set<AchievementID>{AchievementID::creditCardAdded});
        return AchievementsGalleryController::create(std::move(gallery));
    };
    shot->screen = VaultScreen::create(std::move(services));
    shot->screen->list()->actions().showsMenus = false;
    shot->screen->view();
    return shot;
}

GalleryShot shotOf(const std::shared_ptr<VaultStage> &stage) {
    return GalleryShot{stage->screen->view(), stage};
}

GalleryShot emptyVault(GalleryStage &stage) {
    return shotOf(makeStage(stage, {}));
}

std::function<GalleryShot(GalleryStage &)> itemShown(bool editing) {
    return [editing](GalleryStage &stage) {
        auto shot = makeStage(stage, sampleItems());
        shot->screen->openItem("Anchor Bank-item", editing);
        stage.time.advance(0.2);
        return shotOf(shot);
    };
}

GalleryShot rowSelected(GalleryStage &stage) {
    return shotOf(makeStage(stage, sampleItems()));
}

// The sidebar goes back to All Items as it is shown: the row is chosen once the screen is up.
std::function<void(GalleryStage &, GalleryShot &)> choose(int row) {
    return [row](GalleryStage &stage, GalleryShot &shot) {
        auto vault = std::static_pointer_cast<VaultStage>(shot.owner);
        // The scripted list answers every query with what it holds: it is given what the row's filter finds.
        const auto type = vaultItemTypeOf(menuItems()[std::size_t(row)]);
        std::vector<VaultItemPtr> found;
        if (row != 4)
            for (const auto &item : sampleItems())
                if (!type || item->metadata()->type() == *type) found.push_back(item);
        vault->interactor->show(found);
        vault->screen->menu()->proposeSelection(row);
        vault->screen->focusMenu();
        stage.time.advance(0.2);
    };
}

std::function<GalleryShot(GalleryStage &)> unsavedQuestion() {
    return [](GalleryStage &stage) {
        auto shot = makeStage(stage, sampleItems());
        shot->screen->openItem("Anchor Bank-item", true);
        stage.time.advance(0.2);
        if (auto detail = shot->screen->pane()->detail())
            detail->field(screens::DetailField::notes)->setText("Branch moved");
        shot->screen->menu()->proposeSelection(1);
        stage.time.advance(0.2);
        auto *sheet = ConfirmationSheetController::shared().window();
        return GalleryShot{sheet ? static_cast<QWidget *>(sheet) : shot->screen->view(), shot};
    };
}

// The share prompt is due as the screen appears: the banner has slid in.
GalleryShot shareBanner(GalleryStage &stage) {
    auto shot = makeStage(stage, sampleItems(), std::make_shared<GallerySharePrompt>());
    shot->screen->openItem("Anchor Bank-item", false);
    shot->screen->transitionWillAppear();
    stage.time.advance(0.6);
    return shotOf(shot);
}

GalleryShot searching(GalleryStage &stage) {
    auto shot = makeStage(stage, sampleItems());
    auto bar = shot->screen->searchBar();
    bar->startSearch();
    bar->searchTextField()->setText("an");
    bar->controlTextDidChange();
    stage.time.advance(screens::SearchBarController::kSearchDebounce + 0.2);
    return shotOf(shot);
}

const QSize kSize{1120, 600};

std::vector<GalleryState> states() {
    std::vector<GalleryState> all = {
        {"empty", kSize, emptyVault},
        {"items", kSize, itemShown(false)},
        {"editing", kSize, itemShown(true)},
        {"search", kSize, searching},
        {"unsaved-question", {420, 150}, unsavedQuestion()},
    };
    all.push_back({"share-banner", kSize, shareBanner});
    const char *rows[] = {"all-items", "logins", "secure-notes", "credit-cards", "trash"};
    for (int row = 0; row < 5; ++row) all.push_back({std::string("row-") + rows[row], kSize, rowSelected, choose(row)});
    all.push_back({"row-achievements", kSize, rowSelected, choose(6)});
    return all;
}

const GalleryRegistration registration("VaultScreen", states());

}  // namespace
}  // namespace hearthcore::gallery
