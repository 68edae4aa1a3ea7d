// The helper's read-only note: its height, the text it shows once loaded and after an update, copying exactly
// what is shown, and the edit link handed to the main app.
#include <gtest/gtest.h>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Detail/SecureNoteViewController.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using namespace screens_test;

TEST(SecureNoteViewHeight, KeepsBetweenAHundredAndTwoThirdsOfTheScreen) {
    EXPECT_EQ(secureNoteViewHeight(10, 900), 100);
    EXPECT_EQ(secureNoteViewHeight(100, 900), 182);
    EXPECT_EQ(secureNoteViewHeight(1000, 900), 600);
}

TEST(SecureNoteView, ShowsTheLoadedNoteCopiesWhatIsShownAndHandsItOverForEditing) {
    desktop::testApplication();
    desktop::TestTime time;
    const ProcessIs helper = ProcessIs::helper();
    ScreenServices fakes;
    auto model = QLSecureNoteViewModel::make(fakes.services());
    auto clipboard = std::make_shared<RecordingClipboard>();
    auto urls = std::make_shared<desktop::RecordingUrlOpener>();
    auto note = makeNote("Door codes", "door&item");
    model->setNoteItem(note);
    fakes.notes->deliver("Door codes", "front 1234");
    auto controller = QXSecureNoteViewController::make(model, clipboard, urls);
    controller->view();
    EXPECT_EQ(controller->titleLabel()->text(), "Door codes");
    EXPECT_EQ(controller->noteTextView()->toPlainText(), "front 1234");
    EXPECT_TRUE(controller->noteTextView()->isReadOnly());
    EXPECT_EQ(controller->recalculatedHeight(), 100);

    controller->copyButtonTapped();
    // An update of the same note refreshes the view; copying takes the text as shown then.
    model->setNoteItem(revisionOf(note, "Door codes (new)"));
    fakes.notes->deliver("Door codes (new)", "front 9876");
    controller->refresh();
    EXPECT_EQ(controller->titleLabel()->text(), "Door codes (new)");
    controller->tooltipClicked(desktop::TooltipType::copy);
    EXPECT_EQ(clipboard->copied, (std::vector<std::string>{"front 1234", "front 9876"}));

    controller->navigatableViewControllerAccessoryButtonPressed();
    ASSERT_EQ(urls->opened.size(), 1u);
    EXPECT_EQ(urls->opened[0], "Quenlock://edit?item=" + model->vaultItem()->uuid());
    EXPECT_EQ(controller->navigatableViewControllerAccessoryButtonTitle(), QString("Edit"));

    // Without a note: empty texts and "Edit" does nothing.
    auto empty = QXSecureNoteViewController::make(QLSecureNoteViewModel::make(fakes.services()), clipboard, urls);
    empty->view();
    EXPECT_EQ(empty->titleLabel()->text(), "");
    empty->navigatableViewControllerAccessoryButtonPressed();
    EXPECT_EQ(urls->opened.size(), 1u);
}
