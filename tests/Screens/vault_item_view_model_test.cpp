// The item and note view models over recording fakes: following revisions in the helper, the item actions,
// recording a fill, late content loads, and the note's save, hint and copy.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace screens_test;
using screens::QLSecureNoteViewModel;
using screens::QLVaultItemViewModel;

namespace {

void runMain() {
    Queue::main()->runUntilIdle();
}

struct CountingDelegate final : screens::QLVaultItemViewModelDelegate {
    int updates = 0;
    void vaultItemDidUpdate() override { ++updates; }
};

std::string shownText(const QLSecureNoteViewModel &model) {
    const auto &content = model.noteItemContent();
    return content ? content->notes().value_or("") : "<none>";
}

}  // namespace

TEST(VaultItemViewModel, FollowsNewerRevisionsOfTheShownItemOnlyInTheHelper) {
    const auto shown = makeNote("Shopping", "item-A");
    const auto newer = revisionOf(shown, "Shopping list");
    const auto other = makeNote("Other", "item-B");
    struct Case {
        const char *name;
        bool helper;
        VaultItemChange change;
        bool replaced;
    };
    const Case cases[] = {
        {"helper, same item under a new uuid", true, {VaultItemChange::Kind::updateItem, shown, newer}, true},
        {"helper, another item", true, {VaultItemChange::Kind::updateItem, other, other}, false},
        {"main app, same item", false, {VaultItemChange::Kind::updateItem, shown, newer}, false},
        {"helper, new item", true, {VaultItemChange::Kind::newItem, newer, nullptr}, false},
        {"helper, removed item", true, {VaultItemChange::Kind::removeItem, shown, nullptr}, false},
        {"helper, everything removed", true, {VaultItemChange::Kind::removeAll, nullptr, nullptr}, false},
        {"helper, sorted", true, {VaultItemChange::Kind::sort, nullptr, nullptr}, false},
        {"helper, new query", true, {VaultItemChange::Kind::query, nullptr, nullptr}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessIs process = c.helper ? ProcessIs::helper() : ProcessIs::mainApp();
        ScreenServices fakes;
        auto model = QLVaultItemViewModel::make(fakes.services());
        auto delegate = std::make_shared<CountingDelegate>();
        model->setDelegate(delegate);
        model->setVaultItem(shown);
        fakes.interactor->onChange().raise(c.change);
        EXPECT_EQ(model->vaultItem(), c.replaced ? VaultItemPtr(newer) : VaultItemPtr(shown));
        EXPECT_EQ(delegate->updates, c.replaced ? 1 : 0);
    }
}

TEST(VaultItemViewModel, ReplacesTheItemForAReleasedDelegateAndIgnoresUpdatesWithoutAnItem) {
    const ProcessIs helper = ProcessIs::helper();
    ScreenServices fakes;
    auto model = QLVaultItemViewModel::make(fakes.services());
    const auto shown = makeNote("Shopping");
    const auto newer = revisionOf(shown, "Shopping list");
    fakes.interactor->onChange().raise({VaultItemChange::Kind::updateItem, shown, newer});
    EXPECT_EQ(model->vaultItem(), nullptr);

    model->setVaultItem(shown);
    model->setDelegate(std::make_shared<CountingDelegate>());  // released at once
    fakes.interactor->onChange().raise({VaultItemChange::Kind::updateItem, shown, newer});
    EXPECT_EQ(model->vaultItem(), newer);

    // A view model that is gone is not called.
    std::weak_ptr<QLVaultItemViewModel> gone = model;
    model.reset();
    EXPECT_TRUE(gone.expired());
    fakes.interactor->onChange().raise({VaultItemChange::Kind::updateItem, newer, newer});
}

TEST(VaultItemViewModel, ActionsGoToTheVaultWithNotificationAndLeaveTheShownItem) {
    ScreenServices fakes;
    auto model = QLVaultItemViewModel::make(fakes.services());
    const auto login = makeLogin("Bank");
    model->setVaultItem(login);
    const auto other = makeLogin("Mail");
    EXPECT_EQ(model->trash(other).result()->value(), other);
    EXPECT_TRUE(model->restore(other).result()->isSuccess());
    EXPECT_TRUE(model->deleteItem(other).result()->isSuccess());
    EXPECT_EQ(fakes.vault->calls,
              (std::vector<std::string>{"trash " + other->uuid() + " notify", "restore " + other->uuid() + " notify",
                                        "delete " + other->uuid() + " notify"}));
    EXPECT_EQ(model->vaultItem(), login);

    fakes.vault->fail = true;
    const auto failed = model->trash(other).result();
    runMain();
    ASSERT_FALSE(failed->isSuccess());
    EXPECT_EQ(failed->error(), SharedError::vaultError(VaultError::other));
}

TEST(VaultItemViewModel, UpdateFilledRecordsTheFillOfLoginsAndCardsInTheirVault) {
    ScreenServices fakes;
    auto model = QLVaultItemViewModel::make(fakes.services());
    const auto login = makeLogin("Bank");
    const auto card = makeCard("Visa");
    EXPECT_EQ(model->updateFilled(login).result()->value(), login);
    EXPECT_EQ(model->updateFilled(card).result()->value(), card);
    EXPECT_EQ(fakes.factory->fills, (std::vector<std::string>{"login " + login->uuid() + " in vault-1",
                                                              "card " + card->uuid() + " in vault-1"}));
    for (const VaultItemPtr &item : {VaultItemPtr(makeNote("Note")), VaultItemPtr()}) {
        const auto result = model->updateFilled(item).result();
        ASSERT_FALSE(result->isSuccess());
        EXPECT_EQ(result->error(), SharedError::expectedError());
    }
    EXPECT_EQ(fakes.factory->fills.size(), 2u);
}

TEST(SecureNoteViewModel, KeepsAContentLoadOnlyWhileItsNoteIsShown) {
    // Each case shows notes in turn, then lets their loads arrive in the given order.
    struct Case {
        const char *name;
        std::vector<std::string> shown;
        std::vector<std::string> arrivals;
        std::string expectedText;
        int expectedUpdates;
    };
    const Case cases[] = {
        {"the shown note's load", {"A"}, {"A"}, "text of A", 1},
        {"a late load for a note no longer shown", {"A", "B"}, {"A"}, "<none>", 0},
        {"the late load, then the shown one", {"A", "B"}, {"A", "B"}, "text of B", 1},
        {"the shown one, then the late load", {"A", "B"}, {"B", "A"}, "text of B", 1},
        {"back to the first note: both its loads count", {"A", "B", "A"}, {"A", "B"}, "text of A", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenServices fakes;
        auto model = QLSecureNoteViewModel::make(fakes.services());
        auto delegate = std::make_shared<CountingDelegate>();
        model->setDelegate(delegate);
        std::map<std::string, NoteItemPtr> notes;
        for (const std::string &name : c.shown) {
            if (!notes.count(name)) notes[name] = makeNote(name, "item-" + name);
            model->setNoteItem(notes[name]);
        }
        for (const std::string &name : c.arrivals) fakes.notes->deliver(name, "text of " + name);
        EXPECT_EQ(shownText(*model), c.expectedText);
        EXPECT_EQ(delegate->updates, c.expectedUpdates);
    }
}

TEST(SecureNoteViewModel, AnOlderRevisionsLoadDoesNotReplaceTheNewerOnesContent) {
    const ProcessIs helper = ProcessIs::helper();
    ScreenServices fakes;
    auto model = QLSecureNoteViewModel::make(fakes.services());
    const auto first = makeNote("Shopping");
    model->setNoteItem(first);
    const auto newer = revisionOf(first, "Shopping list");
    fakes.interactor->onChange().raise({VaultItemChange::Kind::updateItem, first, newer});
    ASSERT_EQ(fakes.notes->loads.size(), 2u);
    fakes.notes->deliver("Shopping list", "milk, eggs");
    fakes.notes->deliver("Shopping", "milk");
    EXPECT_EQ(shownText(*model), "milk, eggs");
}

TEST(SecureNoteViewModel, TheHintComesFromTheTitleNeverFromTheNoteText) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char *name;
        std::string title;
        std::string expectedHint;
    };
    const Case cases[] = {
        {"a plain title", "Shopping", "Shopping"},
        {"120 letters keep 100", std::string(120, 'a'), std::string(100, 'a')},
        {"exactly 100 stay whole", std::string(100, 'b'), std::string(100, 'b')},
        {"blank edges are not counted", "\n  " + std::string(100, 'c') + "  \n", std::string(100, 'c')},
        {"a character across the limit is left out", std::string(99, 'd') + emoji, std::string(99, 'd')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenServices fakes;
        auto model = QLSecureNoteViewModel::make(fakes.services());
        model->saveNote(c.title, "PIN 4711 for the safe");
        runMain();
        ASSERT_EQ(fakes.factory->noteSaves.size(), 1u);
        const auto &save = fakes.factory->noteSaves.front();
        EXPECT_EQ(save.meta->hint(), c.expectedHint);
        EXPECT_EQ(save.meta->name(), c.title);  // the title itself is stored as typed
        EXPECT_EQ(save.notes, "PIN 4711 for the safe");
        EXPECT_EQ(save.meta->hint()->find("4711"), std::string::npos);
    }
}

TEST(SecureNoteViewModel, SavesNewNotesAndRevisionsAndShowsTheSavedNote) {
    ScreenServices fakes;
    auto model = QLSecureNoteViewModel::make(fakes.services());
    model->saveNote("  Shopping ", "milk");
    runMain();
    ASSERT_EQ(fakes.factory->noteSaves.size(), 1u);
    EXPECT_EQ(fakes.factory->noteSaves[0].vaultUuid, std::nullopt);
    EXPECT_EQ(fakes.factory->noteSaves[0].oldItem, nullptr);
    EXPECT_TRUE(fakes.factory->noteSaves[0].notify);
    ASSERT_NE(model->noteItem(), nullptr);
    EXPECT_EQ(model->noteItem()->metadata()->name(), "  Shopping ");

    const auto existing = makeNote("Recipes");
    model->setNoteItem(existing);
    model->saveNote("Recipes", "flour");
    runMain();
    ASSERT_EQ(fakes.factory->noteSaves.size(), 2u);
    const auto &edit = fakes.factory->noteSaves[1];
    EXPECT_EQ(edit.oldItem, existing);
    EXPECT_EQ(edit.vaultUuid, "vault-1");
    EXPECT_EQ(edit.meta->dateCreated(), existing->metadata()->dateCreated());
    EXPECT_GT(edit.meta->dateUpdated(), existing->metadata()->dateUpdated());
    EXPECT_EQ(edit.meta->dateFilled(), std::nullopt);
    EXPECT_FALSE(edit.meta->trash());
    EXPECT_NE(model->noteItem(), existing);
    EXPECT_EQ(model->noteItem()->itemUuid(), existing->itemUuid());
}

TEST(SecureNoteViewModel, DuplicatesIntoTheMainVaultAndKeepsShowingTheOriginal) {
    ScreenServices fakes;
    auto model = QLSecureNoteViewModel::make(fakes.services());
    const auto note = makeNote("Shopping", "item-S", "Shopping");
    model->setNoteItem(note);
    auto copy = model->duplicateNote();
    fakes.notes->deliver("Shopping", "milk");
    ASSERT_TRUE(copy.result() && copy.result()->isSuccess());
    ASSERT_EQ(fakes.factory->noteSaves.size(), 1u);
    const auto &save = fakes.factory->noteSaves[0];
    EXPECT_EQ(save.meta->name(), "Shopping Copy");
    EXPECT_EQ(save.meta->hint(), "Shopping");
    EXPECT_EQ(save.notes, "milk");
    EXPECT_EQ(save.vaultUuid, std::nullopt);
    EXPECT_EQ(save.oldItem, nullptr);
    EXPECT_EQ(model->noteItem(), note);
}

TEST(SecureNoteViewModel, NoteOperationsWithoutANoteFailAtOnceAndCallNothing) {
    ScreenServices fakes;
    auto model = QLSecureNoteViewModel::make(fakes.services());
    model->setVaultItem(makeLogin("Bank"));
    EXPECT_EQ(model->trashNote().result()->error(), SharedError::expectedError());
    EXPECT_EQ(model->restoreNote().result()->error(), SharedError::expectedError());
    EXPECT_EQ(model->deleteNote().result()->error(), SharedError::expectedError());
    EXPECT_EQ(model->duplicateNote().result()->error(), SharedError::expectedError());
    EXPECT_EQ(model->getNoteItemContent().result()->error(), SharedError::expectedError());
    EXPECT_TRUE(fakes.vault->calls.empty());
    EXPECT_TRUE(fakes.notes->loads.empty());

    model->setNoteItem(makeNote("Shopping"));
    EXPECT_TRUE(model->trashNote().result()->isSuccess());
    EXPECT_EQ(fakes.vault->calls.size(), 1u);
}

TEST(NoteCharactersControl, CountsRemainingAndOverInOneUnit) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char *name;
        QString text;
        int remain;
        int over;
    };
    const Case cases[] = {
        {"empty", QString(), -1, 0},
        {"4,900 letters", QString(4900, 'a'), -1, 0},
        {"4,901 letters", QString(4901, 'a'), 99, 0},
        {"5,000 letters", QString(5000, 'a'), 0, 0},
        {"5,001 letters", QString(5001, 'a'), -1, 1},
        {"2,600 two-unit emoji", emoji.repeated(2600), -1, 200},
        // 4,850 letters and 100 emoji are 5,050 units: over by 50, nothing left.
        {"mixed text over the limit", QString(4850, 'a') + emoji.repeated(100), -1, 50},
        {"mixed text just under", QString(4800, 'a') + emoji.repeated(90), 20, 0},
    };
    ScreenServices fakes;
    auto model = QLVaultItemViewModel::make(fakes.services());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->numOfCharsRemain(c.text), c.remain);
        EXPECT_EQ(model->numOfCharsOverflown(c.text), c.over);
        EXPECT_FALSE(model->numOfCharsRemain(c.text) >= 0 && model->numOfCharsOverflown(c.text) > 0);
    }
}
