// The content screen's decisions without a display: the item questions by kind and item, the date footer's
// lines around the one-second rule, the share window's texts, what the note editor lets through, and the
// reason a failure is shown with.
#include <gtest/gtest.h>

#include <chrono>

#include "Quenlock/Screens/VaultContent/VaultContentRules.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace quenlock;
using A = ItemConfirmationAnswer;

namespace {

Date at(double seconds) {
    return Date(std::chrono::duration<double>(seconds));
}

}  // namespace

TEST(VaultContentRules, EachQuestionNamesTheItemByItsTypeAndOffersItsButtons) {
    const auto mail = screens_test::makeLogin("Mail");
    const auto card = screens_test::makeCard("Visa Gold");
    const auto memo = screens_test::makeNote("Memo");
    const auto bare = std::make_shared<LoginItem>("vault-1", "bare-item", "key-1", nullptr, nullptr, nullptr);
    struct Case {
        ItemConfirmationKind kind;
        const VaultItem *item;
        std::optional<QString> newName;
        std::optional<VaultItemType> newType;
        std::optional<QString> title;
        QString body;
        std::vector<A> buttons;
    };
    const Case cases[] = {
        {ItemConfirmationKind::trash,
         mail.get(),
         {},
         {},
         "Are you sure you want to delete the Mail login?",
         "This item will be moved to the Trash.",
         {A::cancel, A::deleteItem}},
        {ItemConfirmationKind::trash,
         card.get(),
         {},
         {},
         "Are you sure you want to delete the Visa Gold credit card?",
         "This item will be moved to the Trash.",
         {A::cancel, A::deleteItem}},
        {ItemConfirmationKind::trash,
         memo.get(),
         {},
         {},
         "Are you sure you want to delete the Memo note?",
         "This item will be moved to the Trash.",
         {A::cancel, A::deleteItem}},
        // Without metadata the name is empty and the item is an "item".
        {ItemConfirmationKind::trash,
         bare.get(),
         {},
         {},
         "Are you sure you want to delete the  item?",
         "This item will be moved to the Trash.",
         {A::cancel, A::deleteItem}},
        {ItemConfirmationKind::permanentDelete,
         mail.get(),
         {},
         {},
         "Are you sure you want to permanently delete the item:",
         "Mail",
         {A::cancel, A::deleteItem}},
        {ItemConfirmationKind::unsavedChanges,
         mail.get(),
         {},
         {},
         std::nullopt,
         "Would you like to save these changes?",
         {A::cancel, A::discard, A::save}},
        {ItemConfirmationKind::trash,
         nullptr,
         QString("Draft"),
         VaultItemType::noteItem,
         "Are you sure you want to delete the Draft note?",
         "This item will be moved to the Trash.",
         {A::cancel, A::deleteItem}},
    };
    for (const Case &c : cases) {
        const ItemConfirmation q = itemConfirmation(c.kind, c.item, c.newName, c.newType);
        EXPECT_EQ(q.title, c.title) << c.body.toStdString();
        EXPECT_EQ(q.body, c.body);
        EXPECT_EQ(q.buttons, c.buttons) << c.body.toStdString();
    }
    // Only discard goes on at once; save goes on once stored; everything else stays.
    EXPECT_EQ(leaveStep(A::discard), LeaveStep::discardAndGo);
    EXPECT_EQ(leaveStep(A::save), LeaveStep::saveThenGo);
    for (A stay : {A::cancel, A::error, A::deleteItem}) EXPECT_EQ(leaveStep(stay), LeaveStep::stay);
}

TEST(VaultContentRules, TheFooterShowsTheLastChangeOnlyASecondOrMoreAfterTheCreation) {
    const Date created = at(1.7e9);
    const QString createdLine = "Created: " + QString::fromStdString(formatAsDateAtTime(created));
    struct Case {
        std::optional<Date> created, updated;
        bool createdHidden, updatedHidden;
    };
    const Case cases[] = {
        {created, created, false, true},          {created, at(1.7e9 + 0.999), false, true},
        {created, at(1.7e9 + 1.0), false, false}, {created, at(1.7e9 - 5.0), false, false},
        {std::nullopt, std::nullopt, true, true}, {std::nullopt, at(1.7e9 + 60), true, true},
    };
    for (const Case &c : cases) {
        const DateFooterLines lines = dateFooterLines(c.created, c.updated);
        EXPECT_EQ(lines.createdHidden, c.createdHidden);
        EXPECT_EQ(lines.updatedHidden, c.updatedHidden);
        EXPECT_EQ(lines.created, c.created ? createdLine : QString("Created: "));
        EXPECT_EQ(lines.updated, c.updatedHidden
                                     ? QString("Last Modified: ")
                                     : "Last Modified: " + QString::fromStdString(formatAsDateAtTime(*c.updated)));
    }
    // The time reads on the twelve-hour clock with its marker: "hh:mm AM/PM", never "14:07 PM".
    const std::string text = formatAsDateAtTime(at(1.7e9));
    EXPECT_TRUE(text.find(" AM") != std::string::npos || text.find(" PM") != std::string::npos) << text;
    const auto colon = text.rfind(':');
    ASSERT_NE(colon, std::string::npos);
    const int hour = std::stoi(text.substr(text.rfind(' ', colon) + 1));
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);
}

TEST(VaultContentRules, TheShareWindowSpeaksOfTheItemByItsTypeWord) {
    const auto card = screens_test::makeCard("Visa Gold");
    const auto texts = shareTexts(card.get());
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->windowTitle, "Share this credit card");
    EXPECT_EQ(texts->question, "Are you sure you want to generate a shareable link for this credit card?");
    EXPECT_EQ(texts->linkLine, "Below is the shareable link for Visa Gold credit card");
    EXPECT_EQ(shareTexts(screens_test::makeLogin("Mail").get())->windowTitle, "Share this login");
    const auto bare = std::make_shared<LoginItem>("vault-1", "bare-item", "key-1", nullptr, nullptr, nullptr);
    EXPECT_FALSE(shareTexts(bare.get()));
}

TEST(VaultContentRules, TheNoteEditorSavesATitledNoteWithinItsLimitAndSeesWhatChanged) {
    const QString full(5000, 'x'), over(5001, 'x');
    struct Case {
        QString title, text;
        bool savable;
    };
    const Case cases[] = {
        {"Title", full, true},
        {"Title", over, false},
        {"", "text", false},
        {" ", "text", true},
        {QString(201, 't'), "text", false},
        // A surrogate pair counts as two units, as the field counts it.
        {"Title", QString(4999, 'x') + QString::fromUtf8("\xF0\x9F\x94\x91"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(noteSaveEnabled(c.title, c.text), c.savable) << c.title.size() << " / " << c.text.size();

    EXPECT_FALSE(noteHasUnsavedChanges("Memo", "text", "Memo", "text"));
    EXPECT_TRUE(noteHasUnsavedChanges("Memo", "text", "Memo!", "text"));
    EXPECT_TRUE(noteHasUnsavedChanges("Memo", "text", "Memo", "text\n"));
    // Nothing stored (a new note, or content not read yet): nothing to lose.
    EXPECT_FALSE(noteHasUnsavedChanges(std::nullopt, std::nullopt, "Memo", "typed"));
}

TEST(VaultContentRules, AFailureIsShownWithItsReason) {
    EXPECT_EQ(failureText("Saving", SharedError::vaultError(VaultError::sqlQuery)),
              "Saving failed: the vault could not be written");
    EXPECT_EQ(failureText("Making the link", SharedError::apiError(ApiError::cantReachApi)),
              "Making the link failed: the web service cannot be reached");
    EXPECT_EQ(failureText("Deleting", SharedError::generalError("the disk is full")),
              "Deleting failed: the disk is full");
    EXPECT_EQ(failureText("Restoring", SharedError::agentError(AgentError::serviceNotStarted)),
              "Restoring failed: the helper did not answer");
}
