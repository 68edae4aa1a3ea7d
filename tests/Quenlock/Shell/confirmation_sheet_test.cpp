// The one confirmation sheet over a window, offscreen: each set of buttons in its slots with its titles and
// tags and what Return, Escape and a press answer; a second question reusing the window without the first
// one's favicon; a question from a view in no window; an open question answered `error` by a new one and by
// the vault's lock; a return code outside the buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "tests/support/fake_account_service.h"

using namespace quenlock;
using B = ConfirmationSheetButton;

namespace {

class ConfirmationSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    ConfirmationSheetTest() {
        owner.resize(600, 400);
        owner.show();
    }
    ~ConfirmationSheetTest() override {
        if (sheet.isShown()) sheet.end(0);
        sheet.followVaultStatus(nullptr);
    }

    void ask(const std::vector<B> &buttons, QWidget *favicon = nullptr, std::optional<QString> title = std::nullopt) {
        answers.clear();
        sheet.showConfirmation(&owner, title, "Delete \"Anchor Bank\"?", favicon, buttons,
                               [this](B answer) { answers.push_back(answer); });
    }
    void key(Qt::Key key) { QTest::keyClick(sheet.window(), key); }

    hearthcore::desktop::TestTime time;
    QWidget owner;
    ConfirmationSheetController &sheet = ConfirmationSheetController::shared();
    std::vector<B> answers;
};

TEST_F(ConfirmationSheetTest, EachSetOfButtonsFillsItsSlotsAndAnswersReturnEscapeAndPresses) {
    struct Case {
        std::vector<B> buttons;
        std::array<const char *, 3> titles;  // "" for a hidden slot
        std::optional<B> onReturn;           // none: Return leaves the question open
        const char *focused;                 // the button the keyboard starts on ("" for none)
    } cases[] = {
        {{B::cancel, B::deleteItem}, {"", "Cancel", "Delete"}, std::nullopt, "Cancel"},
        {{B::save}, {"", "", "Save"}, B::save, "Save"},
        {{B::cancel, B::discard}, {"", "Cancel", "Discard"}, std::nullopt, "Cancel"},
        {{B::discard, B::cancel, B::save}, {"Discard", "Cancel", "Save"}, B::save, "Save"},
        {{}, {"", "", ""}, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const std::string label = std::to_string(c.buttons.size()) + " buttons, last " +
                                  (c.buttons.empty() ? "none" : titleOf(c.buttons.back()).toStdString());
        ask(c.buttons);
        ASSERT_TRUE(sheet.isShown()) << label;
        for (int slot = 0; slot < 3; ++slot) {
            auto *button = sheet.buttonViews()[slot].data();
            EXPECT_EQ(button->isVisibleTo(sheet.window()), *c.titles[slot] != '\0') << label << " slot " << slot;
            if (*c.titles[slot] == '\0') continue;
            EXPECT_EQ(button->text(), QString(c.titles[slot])) << label;
            EXPECT_EQ(button->accessibleName(), QString(c.titles[slot])) << label;
            EXPECT_TRUE(button->isEnabled());
            // No button is the window's default: Return is decided by the sheet alone.
            EXPECT_FALSE(button->isDefault()) << label;
            EXPECT_FALSE(button->autoDefault()) << label;
        }
        // Never a destructive button: a Space would press it.
        const auto *focus = qobject_cast<QPushButton *>(sheet.window()->focusWidget());
        EXPECT_EQ(focus ? focus->text() : QString(), QString(c.focused)) << label;
        key(Qt::Key_Return);
        if (c.onReturn) {
            EXPECT_EQ(answers, std::vector<B>{*c.onReturn}) << label;
            EXPECT_FALSE(sheet.isShown()) << label;
            ask(c.buttons);
        } else {
            EXPECT_TRUE(answers.empty()) << label;
            EXPECT_TRUE(sheet.isShown()) << label;
        }
        key(Qt::Key_Escape);
        EXPECT_EQ(answers, std::vector<B>{B::cancel}) << label;
        EXPECT_FALSE(sheet.isShown()) << label;
        // A press answers with the button's own value.
        if (!c.buttons.empty()) {
            ask(c.buttons);
            QTest::mouseClick(sheet.buttonViews()[2].data(), Qt::LeftButton);
            EXPECT_EQ(answers, std::vector<B>{c.buttons.back()}) << label;
            EXPECT_FALSE(sheet.isShown()) << label;
        }
    }
}

TEST_F(ConfirmationSheetTest, TheLayoutsTextsAndAFaviconGoWithTheirQuestion) {
    auto *favicon = new QLabel("A");
    QPointer<QLabel> first(favicon);
    ask({B::cancel, B::deleteItem}, favicon, QStringLiteral("Delete this item?"));
    EXPECT_TRUE(sheet.titleLabel()->isVisibleTo(sheet.window()));
    EXPECT_TRUE(sheet.bodyLabel()->isVisibleTo(sheet.window()));
    EXPECT_FALSE(sheet.singleBodyLabel()->isVisibleTo(sheet.window()));
    EXPECT_EQ(sheet.titleLabel()->text(), "Delete this item?");
    EXPECT_EQ(favicon->parentWidget(), sheet.faviconArea());
    auto *placeholder = sheet.faviconArea()->findChild<QLabel *>("faviconPlaceholder");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->isVisibleTo(sheet.window()));
    QWidget *window = sheet.window();
    sheet.end(1);
    EXPECT_TRUE(first.isNull());  // the first question's favicon went with it

    ask({B::save});
    EXPECT_EQ(sheet.window(), window);  // one window, reused
    EXPECT_TRUE(placeholder->isVisibleTo(sheet.window()));
    EXPECT_FALSE(sheet.titleLabel()->isVisibleTo(sheet.window()));
    EXPECT_TRUE(sheet.singleBodyLabel()->isVisibleTo(sheet.window()));
    EXPECT_TRUE(sheet.titleLabel()->text().isEmpty());
    EXPECT_EQ(sheet.singleBodyLabel()->text(), "Delete \"Anchor Bank\"?");
}

TEST_F(ConfirmationSheetTest, AQuestionWithoutAWindowANewQuestionAndTheLockAnswerError) {
    std::vector<B> early;
    auto *favicon = new QLabel("A");
    QPointer<QLabel> kept(favicon);
    sheet.showConfirmation(nullptr, std::nullopt, "Leave?", favicon, {B::save}, [&](B b) { early.push_back(b); });
    EXPECT_EQ(early, std::vector<B>{B::error});
    EXPECT_TRUE(kept.isNull());
    EXPECT_FALSE(sheet.isShown());

    std::vector<B> firstAnswers;
    sheet.showConfirmation(&owner, std::nullopt, "First?", nullptr, {B::cancel, B::save},
                           [&](B b) { firstAnswers.push_back(b); });
    ask({B::cancel, B::deleteItem});
    EXPECT_EQ(firstAnswers, std::vector<B>{B::error});
    EXPECT_TRUE(sheet.isShown());

    // The lock may be told on any thread; the sheet ends on the main queue.
    auto account = std::make_shared<hearthcore::testing::FakeAccountService>();
    sheet.followVaultStatus(account);
    account->lockEvent.raise(hearthcore::VaultStatus::unlocked);
    time.settle();
    EXPECT_TRUE(sheet.isShown());
    account->lockEvent.raise(hearthcore::VaultStatus::locked);
    EXPECT_TRUE(answers.empty());
    time.settle();
    EXPECT_EQ(answers, std::vector<B>{B::error});
    EXPECT_FALSE(sheet.isShown());
    account->lockEvent.raise(hearthcore::VaultStatus::locked);  // nothing open: no effect
    time.settle();
    EXPECT_EQ(answers, std::vector<B>{B::error});

    ask({B::cancel, B::deleteItem});
    sheet.end(7);  // a code no button has
    EXPECT_EQ(answers, std::vector<B>{B::error});
    EXPECT_EQ(firstAnswers.size(), 1u);
}

}  // namespace
