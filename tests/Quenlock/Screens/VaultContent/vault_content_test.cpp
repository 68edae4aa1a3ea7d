// The vault's content screen offscreen on the test time, beside a scripted list with fake item services and a
// recording asker in place of the confirmation sheet: leaving an edited item (cancel stays, discard drops the
// edits, save goes on only once stored), a refused save kept on screen with its reason, trash / restore /
// delete with their questions and failures, a new note typed and saved, and the share window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/VaultContent/VaultContentController.h"
#include "tests/Screens/detail_fakes.h"

using namespace hearthcore;
using namespace quenlock;
using hearthcore::desktop::ScriptedInteractor;
using hearthcore::desktop::TestTime;
using hearthcore::screens::ContextMenuAction;
using hearthcore::screens::DetailField;
using hearthcore::screens::VerbSource;
using A = ItemConfirmationAnswer;

namespace {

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
    Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &item) override {
        return Future<std::shared_ptr<LoginItemContent>>::succeeded(
            screens_test::loginContent("pw", "notes of " + item->metadata()->name()));
    }
};

class PendingSharing final : public ItemSharingService {
public:
    std::deque<Promise<std::string>> requests;
    Future<std::string> shareItem(const std::shared_ptr<VaultItem> &, bool destroyOnView) override {
        EXPECT_TRUE(destroyOnView);
        requests.emplace_back();
        return requests.back().future();
    }
};

struct Question {
    ItemConfirmation question;
    std::function<void(A)> answer;
};

class VaultContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::testApplication();
        interactor->answersAtOnce = true;
        interactor->show(
            {anchor, screens_test::makeLogin("Beacon"), trashed, screens_test::makeNote("Memo", "memo-item")});
        factory->answerAtOnce = true;
        container->registerInstance<LoginItemService>(std::make_shared<Logins>());
        container->registerInstance<VaultItemFactoryService>(factory);
        container->registerInstance<VaultService>(fakes.vault);
        container->registerInstance<NoteItemService>(fakes.notes);
        container->registerInstance<ClipboardService>(clipboard);
        container->registerInstance<ItemSharingService>(sharing);

        hearthcore::screens::VaultItemControllerServices listServices;
        listServices.interactor = interactor;
        list = hearthcore::screens::VaultItemController::create(std::move(listServices));
        list->visibleItems = hearthcore::screens::VisibleItems::all;

        VaultContentServices services;
        services.container = container;
        services.ask = [this](QWidget *, const ItemConfirmation &q, QWidget *favicon, std::function<void(A)> answer) {
            delete favicon;
            asked.push_back({q, std::move(answer)});
        };
        services.presentAchievements = [this](const std::vector<hearthcore::AchievementID> &ids) {
            celebrated.push_back(ids);
        };
        content = VaultContentController::create(std::move(services));
        content->setVaultItemController(list, 300);
        list->view()->setParent(&host);
        content->view()->setParent(&host);
        auto *row = new QHBoxLayout(&host);
        row->addWidget(list->view());
        row->addWidget(content->view(), 1);
        host.resize(900, 600);
        host.show();
        list->updateInteractor(list->cachedSortType(), std::nullopt);
        time.advance(0.2);
    }
    void TearDown() override {
        content.reset();
        list.reset();
        time.advance(0.2);
    }

    void open(const std::string &uuid, bool edit = false) {
        list->selectVaultItem(uuid, edit);
        ASSERT_TRUE(time.advanceUntil(
            [&] {
                const auto shown = content->shownItem();
                return shown && shown->itemUuid().view() == uuid && (!edit || content->detail()->isEditing());
            },
            3.0))
            << uuid << " is not shown";
    }
    // Leaves the item shown and returns the answer, once there is one.
    std::optional<bool> leave(std::optional<A> answer) {
        std::optional<bool> proceed;
        content->confirmLeavingCurrentItem([&](bool go) { proceed = go; });
        time.advance(0.05);
        if (answer) {
            EXPECT_FALSE(asked.empty());
            if (asked.empty()) return proceed;
            EXPECT_EQ(asked.back().question.body, "Would you like to save these changes?");
            auto reply = asked.back().answer;
            asked.clear();
            reply(*answer);
            time.advance(0.05);
        }
        return proceed;
    }

    screens_test::ProcessIs app = screens_test::ProcessIs::mainApp();
    TestTime time;
    // The application comes before the first widget.
    bool applicationMade = (desktop::testApplication(), true);
    QWidget host;
    std::shared_ptr<ScriptedInteractor> interactor = std::make_shared<ScriptedInteractor>();
    std::shared_ptr<screens_test::PendingSaveFactory> factory = std::make_shared<screens_test::PendingSaveFactory>();
    screens_test::ScreenServices fakes;
    std::shared_ptr<screens_test::RecordingClipboard> clipboard = std::make_shared<screens_test::RecordingClipboard>();
    std::shared_ptr<PendingSharing> sharing = std::make_shared<PendingSharing>();
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    std::shared_ptr<hearthcore::screens::VaultItemController> list;
    std::shared_ptr<VaultContentController> content;
    std::vector<Question> asked;
    std::vector<std::vector<hearthcore::AchievementID>> celebrated;
    LoginItemPtr anchor = screens_test::makeLogin("Anchor");
    LoginItemPtr trashed = screens_test::makeLogin("Trashed", true, true);
};

TEST_F(VaultContentTest, LeavingAnEditedItemAsksAndEachAnswerDoesWhatItSays) {
    open("Anchor-item", true);
    auto detail = content->detail();
    EXPECT_EQ(content->pane(), ContentPane::login);

    // Editing without a change leaves without a question.
    EXPECT_EQ(leave(std::nullopt), std::optional<bool>(true));
    EXPECT_TRUE(asked.empty());

    detail->field(DetailField::notes)->setText("half typed");
    EXPECT_EQ(leave(A::cancel), std::optional<bool>(false));
    EXPECT_TRUE(detail->isEditing());
    EXPECT_EQ(detail->field(DetailField::notes)->text(), "half typed");

    EXPECT_EQ(leave(A::discard), std::optional<bool>(true));
    EXPECT_FALSE(detail->isEditing());
    EXPECT_EQ(detail->field(DetailField::notes)->text(), "notes of Anchor");
    EXPECT_TRUE(factory->logins.empty());

    content->edit();
    detail->field(DetailField::notes)->setText("kept");
    EXPECT_EQ(leave(A::save), std::optional<bool>(true));
    ASSERT_EQ(factory->logins.size(), 1u);
    EXPECT_EQ(factory->logins[0].notes, "kept");
    EXPECT_FALSE(detail->isEditing());
    EXPECT_TRUE(celebrated.empty());  // an edited item earns nothing
}

TEST_F(VaultContentTest, ARefusedSaveKeepsTheEditOnScreenWithItsReasonAndTheCallerStays) {
    factory->answerAtOnce = false;
    open("Beacon-item", true);
    auto detail = content->detail();
    detail->field(DetailField::notes)->setText("must not be lost");
    std::optional<bool> proceed;
    content->confirmLeavingCurrentItem([&](bool go) { proceed = go; });
    ASSERT_EQ(asked.size(), 1u);
    asked[0].answer(A::save);
    ASSERT_TRUE(time.advanceUntil([&] { return !factory->logins.empty(); }, 2.0));
    EXPECT_FALSE(content->controls()->saveButton()->isEnabled()) << "Save stays off while the save runs";
    factory->logins[0].promise.failure(SharedError::vaultError(VaultError::sqlQuery));
    time.advance(0.05);

    // The completion ran, and said stay.
    EXPECT_EQ(proceed, std::optional<bool>(false));
    EXPECT_TRUE(detail->isEditing());
    EXPECT_EQ(detail->field(DetailField::notes)->text(), "must not be lost");
    EXPECT_FALSE(content->errorLabel()->isHidden());
    EXPECT_EQ(content->errorLabel()->text(), "Saving failed: the vault could not be written");
    EXPECT_TRUE(content->controls()->saveButton()->isEnabled());
    EXPECT_FALSE(content->controls()->saveButton()->isHidden());
}

TEST_F(VaultContentTest, TrashRestoreAndDeleteAskWhenTheyShouldAndShowTheirFailures) {
    open("Anchor-item");
    // The button moves to the Trash at once; a key command asks first, and cancel does nothing.
    content->trash(false);
    time.advance(0.05);
    EXPECT_TRUE(asked.empty());
    content->performVerb({ContextMenuAction::trash, VerbSource::keyDown});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].question.title, std::optional<QString>("Are you sure you want to delete the Anchor login?"));
    asked[0].answer(A::cancel);
    time.advance(0.05);
    EXPECT_EQ(fakes.vault->calls, (std::vector<std::string>{"trash " + anchor->uuid() + " notify"}));
    content->performVerb({ContextMenuAction::trash, VerbSource::keyDown});
    ASSERT_EQ(asked.size(), 2u);
    asked[1].answer(A::deleteItem);
    time.advance(0.05);
    EXPECT_EQ(fakes.vault->calls.size(), 2u);

    // An item in the Trash: Restore, and the trash action becomes deleting for good, which always asks.
    asked.clear();
    fakes.vault->calls.clear();
    open("Trashed-item");
    EXPECT_FALSE(content->controls()->restoreButton()->isHidden());
    EXPECT_FALSE(content->controls()->deleteButton()->isHidden());
    content->trash(false);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].question.title, std::optional<QString>("Are you sure you want to permanently delete the item:"));
    EXPECT_EQ(asked[0].question.body, "Trashed");
    fakes.vault->fail = true;
    asked[0].answer(A::deleteItem);
    time.advance(0.05);
    EXPECT_EQ(fakes.vault->calls, (std::vector<std::string>{"delete " + trashed->uuid() + " notify"}));
    EXPECT_EQ(content->errorLabel()->text(), "Deleting failed: the vault could not be written");
    EXPECT_FALSE(content->errorLabel()->isHidden());
    EXPECT_TRUE(content->controls()->deleteButton()->isEnabled());

    content->restore();
    time.advance(0.05);
    EXPECT_EQ(content->errorLabel()->text(), "Restoring failed: the vault could not be written");
    EXPECT_TRUE(content->controls()->restoreButton()->isEnabled());

    // A question that could not be shown changes nothing.
    fakes.vault->calls.clear();
    content->deletePermanently();
    ASSERT_FALSE(asked.empty());
    asked.back().answer(A::error);
    time.advance(0.05);
    EXPECT_TRUE(fakes.vault->calls.empty());
}

TEST_F(VaultContentTest, ANewNoteIsTypedAndSavedWithItsHintFromItsTitleAndAskedAboutWhenLeft) {
    auto notes = fakes.factory;
    container->registerInstance<VaultItemFactoryService>(notes);
    list->actions().addNewItem(VaultItemType::noteItem);
    ASSERT_TRUE(time.advanceUntil([&] { return content->note() != nullptr; }, 2.0));
    auto note = content->note();
    EXPECT_EQ(note->mode, QLSecureNoteViewControllerMode::isCreatingNew);
    EXPECT_TRUE(note->controlsView()->saveButton()->isVisibleTo(&host));
    EXPECT_FALSE(note->controlsView()->saveButton()->isEnabled()) << "no title yet";

    // Text without a title is not dropped silently.
    QTest::keyClicks(note->editView()->noteTextview(), "door code 4711");
    EXPECT_EQ(leave(A::cancel), std::optional<bool>(false));
    EXPECT_EQ(content->note(), note);

    QTest::keyClicks(note->editView()->titleTextfield(), "Garage");
    EXPECT_TRUE(note->controlsView()->saveButton()->isEnabled());
    QTest::mouseClick(note->controlsView()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(time.advanceUntil([&] { return !notes->noteSaves.empty(); }, 2.0));
    time.advance(0.05);
    EXPECT_EQ(notes->noteSaves[0].notes, "door code 4711");
    EXPECT_EQ(notes->noteSaves[0].meta->name(), "Garage");
    EXPECT_EQ(notes->noteSaves[0].meta->hint(), std::optional<std::string>("Garage"));
    EXPECT_EQ(note->mode, QLSecureNoteViewControllerMode::isReading);
    EXPECT_FALSE(list->newVaultItem);
    // A first note is celebrated.
    EXPECT_EQ(celebrated,
              (std::vector<std::vector<hearthcore::AchievementID>>{{hearthcore::AchievementID::secureNoteAdded}}));
}

TEST_F(VaultContentTest, TheNoteEditorKeepsItsLimitAndKnowsWhatChanged) {
    open("memo-item");
    auto note = content->note();
    ASSERT_TRUE(note);
    fakes.notes->deliver("Memo", "line one\nline two");
    EXPECT_EQ(note->readView()->noteTextview()->toPlainText(), "line one\nline two");
    QTest::mouseClick(note->readView()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->copied, (std::vector<std::string>{"line one\nline two"}));

    note->beginEditing();
    time.advance(0.05);
    EXPECT_FALSE(note->hasUnsavedChanges());
    EXPECT_EQ(leave(std::nullopt), std::optional<bool>(true));
    auto *title = note->editView()->titleTextfield();
    QTest::keyClicks(title, "!");
    EXPECT_TRUE(note->hasUnsavedChanges());
    EXPECT_EQ(leave(A::discard), std::optional<bool>(true));
    EXPECT_EQ(note->mode, QLSecureNoteViewControllerMode::isReading);
    EXPECT_EQ(note->readView()->titleLabel()->text(), "Memo");

    note->beginEditing();
    auto *text = note->editView()->noteTextview();
    auto *save = note->controlsView()->saveButton();
    text->setPlainText(QString(5000, 'x'));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(note->charLimitWarningLabel()->text(), "Approaching character limit (0 remaining)");
    QTest::keyClicks(text, "y");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(note->charLimitWarningLabel()->text(), "Character limit reached (1 over)");
    title->clear();
    text->setPlainText("short");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(title->maxLength(), 200);
}

TEST_F(VaultContentTest, TheShareWindowMakesALinkOnceAtATimeShowsAFailureAndCopiesTheLink) {
    open("Anchor-item");
    content->share();
    auto share = content->shareWindow();
    ASSERT_TRUE(share && share->window()->isVisible());
    EXPECT_EQ(share->window()->windowTitle(), "Share this login");
    EXPECT_TRUE(share->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(share->window()->windowFlags() & Qt::WindowMinimizeButtonHint);

    QTest::mouseClick(share->generateButton(), Qt::LeftButton);
    EXPECT_FALSE(share->generateButton()->isEnabled());
    share->generateLink();
    EXPECT_EQ(sharing->requests.size(), 1u) << "one request at a time";
    sharing->requests[0].failure(SharedError::apiError(ApiError::cantReachApi));
    time.advance(0.05);
    EXPECT_TRUE(share->generateButton()->isEnabled());
    EXPECT_FALSE(share->errorLabel()->isHidden());
    EXPECT_EQ(share->errorLabel()->text(), "Making the link failed: the web service cannot be reached");
    EXPECT_FALSE(share->generatePanel()->isHidden());

    QTest::mouseClick(share->generateButton(), Qt::LeftButton);
    ASSERT_EQ(sharing->requests.size(), 2u);
    sharing->requests[1].success("https://share.example/s/abc#key");
    time.advance(0.05);
    EXPECT_TRUE(share->generatePanel()->isHidden());
    EXPECT_FALSE(share->copyPanel()->isHidden());
    EXPECT_EQ(share->linkField()->text(), "https://share.example/s/abc#key");
    QTest::mouseClick(share->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->copied, (std::vector<std::string>{"https://share.example/s/abc#key"}));

    QTest::mouseClick(share->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(share->window()->isVisible());
    time.advance(0.05);
    EXPECT_FALSE(content->shareWindow());
}

}  // namespace
