// The vault's content pane in each of its states: a login, a card and a note read; a login whose save the
// vault refused; an item in the Trash with a failed restore; a note being typed near its limit; a new note;
// the empty Trash; the trash, delete-for-good and unsaved-note questions; the share window asking, failed and
// showing its link.
#include <QTest>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/VaultScreen.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Screens/detail_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

EncryptedContentPtr sealed() {
    return std::make_shared<const EncryptedContent>("sealed");
}
Date at(double seconds) {
    return Date{std::chrono::duration<double>(seconds)};
}

VaultItemPtr login(const std::string &name, bool trashed = false) {
    auto meta = std::make_shared<LoginItemMetadata>(name, "ana@mail.example", "harbor.example", std::nullopt, at(1.7e9),
                                                    at(1.71e9), std::nullopt);
    if (trashed) meta->setTrash(true);
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key-" + name, nullptr, meta, sealed());
}
VaultItemPtr card(const std::string &name) {
    return std::make_shared<CreditCardItem>(
        "vault-1", name + "-item", "key-" + name, nullptr,
        std::make_shared<CreditCardItemMetadata>(name, at(1.7e9), at(1.7e9), std::nullopt, false, "Visa",
                                                 "4111111111111111"),
        sealed());
}
VaultItemPtr note(const std::string &name) {
    return std::make_shared<NoteItem>("vault-1", name + "-item", "key-" + name, nullptr,
                                      std::make_shared<NoteItemMetadata>(name, at(1.7e9), at(1.7e9 + 86400), name),
                                      sealed());
}

class Logins final : public LoginItemService {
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

class Cards final : public CreditCardItemService {
public:
    Future<CreditCardItemPtr> newCreditCardItem(const std::string &, const std::string &, const std::string &, int64_t,
                                                int64_t, const std::string &, const std::string &, const std::string &,
                                                std::shared_ptr<CreditCardItemMetadata>, const std::string &,
                                                const CreditCardItemPtr &) override {
        return Future<CreditCardItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createCreditCardContent(const std::string &, const std::string &, const std::string &,
                                                        int64_t, int64_t, const std::string &, const std::string &,
                                                        const std::string &, const std::string &,
                                                        const CreditCardItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<CreditCardItemContent>> getCreditCardItemContent(const CreditCardItemPtr &) override {
        return Future<std::shared_ptr<CreditCardItemContent>>::succeeded(screens_test::cardContent("4111111111111111"));
    }
};

class Notes final : public NoteItemService {
public:
    Future<NoteItemPtr> newNoteItem(const std::string &, std::shared_ptr<NoteItemMetadata>, const std::string &,
                                    const NoteItemPtr &) override {
        return Future<NoteItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createNoteContent(const std::string &, const std::string &,
                                                  const NoteItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<NoteItemContent>> getNoteItemContent(const NoteItemPtr &) override {
        return Future<std::shared_ptr<NoteItemContent>>::succeeded(
            std::make_shared<NoteItemContent>(Json{{"notes", "Boiler: 1234\nAlarm: 9876\nGate: 2468"}}));
    }
};

class Sharing final : public ItemSharingService {
public:
    std::optional<Result<std::string>> answer;
    Future<std::string> shareItem(const std::shared_ptr<VaultItem> &, bool) override {
        if (!answer) return Promise<std::string>().future();
        return answer->isSuccess() ? Future<std::string>::succeeded(answer->value())
                                   : Future<std::string>::failed(answer->error());
    }
};

struct ContentStage {
    ContentStage() : mainApp(MAINAPP) { MAINAPP = true; }
    ~ContentStage() {
        if (ConfirmationSheetController::shared().isShown()) ConfirmationSheetController::shared().end(0);
        screen.reset();
        MAINAPP = mainApp;
    }
    bool mainApp;
    std::shared_ptr<desktop::ScriptedInteractor> interactor;
    std::shared_ptr<screens_test::FakeVaultService> vault = std::make_shared<screens_test::FakeVaultService>();
    std::shared_ptr<screens_test::PendingSaveFactory> factory = std::make_shared<screens_test::PendingSaveFactory>();
    std::shared_ptr<Sharing> sharing = std::make_shared<Sharing>();
    std::shared_ptr<VaultScreen> screen;
};

std::vector<VaultItemPtr> sampleItems() {
    return {login("Anchor Bank"), note("Boiler codes"), card("Bright Visa"), login("Old Forum", true)};
}

std::shared_ptr<ContentStage> makeStage(GalleryStage &stage, std::vector<VaultItemPtr> items) {
    auto shot = std::make_shared<ContentStage>();
    shot->interactor = std::make_shared<desktop::ScriptedInteractor>(std::move(items));
    shot->interactor->answersAtOnce = true;
    auto container = std::make_shared<ServiceContainer>();
    container->registerInstance<LoginItemService>(std::make_shared<Logins>());
    container->registerInstance<CreditCardItemService>(std::make_shared<Cards>());
    container->registerInstance<NoteItemService>(std::make_shared<Notes>());
    container->registerInstance<VaultService>(shot->vault);
    container->registerInstance<VaultItemFactoryService>(shot->factory);
    container->registerInstance<ItemSharingService>(shot->sharing);
    VaultScreenServices services;
    services.container = container;
    services.interactor = shot->interactor;
    services.windows = &stage.fakes.windows;
    services.urls = &stage.fakes.urls;
    shot->screen = VaultScreen::create(std::move(services));
    shot->screen->list()->actions().showsMenus = false;
    shot->screen->view();
    return shot;
}

using Step = std::function<QWidget *(GalleryStage &, ContentStage &)>;

// The vault screen with the item of `uuid` shown (none: nothing chosen), then `step` on it; the step may
// give another view to draw (a sheet, the share window).
std::function<GalleryShot(GalleryStage &)> shown(std::string uuid, bool edit = false, Step step = {},
                                                 std::vector<VaultItemPtr> items = sampleItems()) {
    return [=](GalleryStage &stage) {
        auto shot = makeStage(stage, items);
        if (!uuid.empty()) shot->screen->openItem(uuid, edit);
        stage.time.advance(0.2);
        QWidget *view = shot->screen->view();
        if (step)
            if (QWidget *other = step(stage, *shot)) view = other;
        stage.time.advance(0.2);
        return GalleryShot{view, shot};
    };
}

QWidget *sheet() {
    auto *window = ConfirmationSheetController::shared().window();
    return window && window->isVisible() ? static_cast<QWidget *>(window) : nullptr;
}

QWidget *refusedSave(GalleryStage &stage, ContentStage &shot) {
    auto pane = shot.screen->pane();
    pane->detail()->field(screens::DetailField::notes)->setText("Branch moved to Dock Rd.");
    pane->save();
    stage.time.advance(0.1);
    if (!shot.factory->logins.empty())
        shot.factory->logins.back().promise.failure(SharedError::vaultError(VaultError::sqlQuery));
    return nullptr;
}

QWidget *failedRestore(GalleryStage &stage, ContentStage &shot) {
    shot.vault->fail = true;
    shot.screen->pane()->restore();
    stage.time.advance(0.1);
    return nullptr;
}

QWidget *noteNearItsLimit(GalleryStage &stage, ContentStage &shot) {
    auto note = shot.screen->pane()->note();
    if (!note) return nullptr;
    note->beginEditing();
    stage.time.advance(0.1);
    note->editView()->noteTextview()->setPlainText(QString(4960, 'x'));
    return nullptr;
}

QWidget *newNote(GalleryStage &stage, ContentStage &shot) {
    shot.screen->list()->actions().addNewItem(VaultItemType::noteItem);
    stage.time.advance(0.1);
    if (auto note = shot.screen->pane()->note()) QTest::keyClicks(note->editView()->titleTextfield(), "Garage");
    return nullptr;
}

QWidget *askTrash(GalleryStage &stage, ContentStage &shot) {
    shot.screen->pane()->performVerb({screens::ContextMenuAction::trash, screens::VerbSource::keyDown});
    stage.time.advance(0.2);
    return sheet();
}

QWidget *askDelete(GalleryStage &stage, ContentStage &shot) {
    shot.screen->pane()->deletePermanently();
    stage.time.advance(0.2);
    return sheet();
}

QWidget *askUnsavedNote(GalleryStage &stage, ContentStage &shot) {
    newNote(stage, shot);
    shot.screen->pane()->confirmLeavingCurrentItem([](bool) {});
    stage.time.advance(0.2);
    return sheet();
}

Step shareWindow(std::optional<Result<std::string>> answer, bool generate) {
    return [=](GalleryStage &stage, ContentStage &shot) -> QWidget * {
        shot.sharing->answer = answer;
        shot.screen->pane()->share();
        auto share = shot.screen->pane()->shareWindow();
        if (!share) return nullptr;
        if (generate) share->generateLink();
        stage.time.advance(0.2);
        return share->window();
    };
}

const QSize kSize{1120, 600};

std::vector<GalleryState> states() {
    return {
        {"login", kSize, shown("Anchor Bank-item")},
        {"login-save-refused", kSize, shown("Anchor Bank-item", true, refusedSave)},
        {"card", kSize, shown("Bright Visa-item")},
        {"note", kSize, shown("Boiler codes-item")},
        {"note-near-limit", kSize, shown("Boiler codes-item", false, noteNearItsLimit)},
        {"new-note", kSize, shown("", false, newNote)},
        {"trashed-restore-failed", kSize, shown("Old Forum-item", false, failedRestore)},
        {"empty", kSize, shown("", false, {}, {})},
        {"confirm-trash", {460, 170}, shown("Anchor Bank-item", false, askTrash)},
        {"confirm-delete", {460, 170}, shown("Old Forum-item", false, askDelete)},
        {"confirm-unsaved-note", {460, 150}, shown("", false, askUnsavedNote)},
        {"share-asking", {380, 96}, shown("Anchor Bank-item", false, shareWindow(std::nullopt, false))},
        {"share-failed",
         {380, 134},
         shown("Anchor Bank-item", false,
               shareWindow(Result<std::string>(SharedError::apiError(ApiError::cantReachApi)), true))},
        {"share-link",
         {426, 110},
         shown("Anchor Bank-item", false,
               shareWindow(Result<std::string>(std::string("https://share.example/s/q7Zr#k3y")), true))},
    };
}

const GalleryRegistration registration("VaultContent", states());

}  // namespace
}  // namespace hearthcore::gallery
