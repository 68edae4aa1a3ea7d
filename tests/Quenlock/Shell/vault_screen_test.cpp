// The vault screen offscreen on the test time over a scripted list and fake item services: each sidebar row
// filters the list, a chosen login is shown once its content is read, edited and saved, unsaved edits are
// asked about before the sidebar or a link takes the pane away, and a link's item is opened when the list
// has it (at once or once it arrives). A search shows its results in a list of their own over the main list,
// keeps to the sidebar's filter, asks before leaving unsaved edits, and hands the chosen result back. The
// Achievements row shows its content in place of the list and the pane until a filter, a new item or an item
// opened from elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/VaultScreen.h"
#include "tests/Screens/detail_fakes.h"

using namespace hearthcore;
using namespace quenlock;
using hearthcore::desktop::ScriptedInteractor;
using hearthcore::desktop::TestTime;
using hearthcore::screens::DetailField;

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
        ++reads;
        return Future<std::shared_ptr<LoginItemContent>>::succeeded(
            screens_test::loginContent("pw-" + item->uuid().str(), "notes of " + item->metadata()->name()));
    }
    int reads = 0;
};

LoginItemPtr login(const std::string &name) {
    return screens_test::loginAt(name, name + ".example", Date{}, Date{});
}

class VaultScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::testApplication();
        interactor->answersAtOnce = true;
        interactor->show({login("Anchor"), login("Beacon"), login("Cedar")});
        factory->answerAtOnce = true;
        container->registerInstance<LoginItemService>(logins);
        container->registerInstance<VaultItemFactoryService>(factory);
        VaultScreenServices services;
        services.container = container;
        services.interactor = interactor;
        services.makeSearchInteractor = [this] {
            auto results = std::make_shared<ScriptedInteractor>();
            results->answersAtOnce = true;
            results->show({login("Beacon")});
            searches.push_back(results);
            return results;
        };
        screen = VaultScreen::create(std::move(services));
        screen->view()->resize(960, 600);
        screen->view()->show();
        time.advance(0.2);
    }
    void TearDown() override {
        if (ConfirmationSheetController::shared().isShown()) ConfirmationSheetController::shared().end(0);
        screen.reset();
        time.advance(0.2);
    }

    // Shows the item of the uuid and waits until the pane has it.
    void show(const std::string &uuid, bool edit = false) {
        bool answered = false;
        screen->openItem(uuid, edit, [&](bool) { answered = true; });
        ASSERT_TRUE(time.advanceUntil(
            [&] {
                const auto shown = screen->pane()->shownItem();
                const auto detail = screen->pane()->detail();
                return answered && shown && shown->itemUuid().view() == uuid &&
                       (!edit || (detail && detail->isEditing()));
            },
            3.0))
            << uuid << " is not shown";
    }

    // Types into the search field as the user does and lets the search wait pass.
    void search(const QString &text) {
        screen->searchBar()->startSearch();
        auto *field = screen->searchBar()->searchTextField();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        time.advance(hearthcore::screens::SearchBarController::kSearchDebounce + 0.05);
    }
    QWidget *listShown() const { return screen->view()->findChild<QStackedWidget *>("listArea")->currentWidget(); }

    screens_test::ProcessIs app = screens_test::ProcessIs::mainApp();
    std::vector<std::shared_ptr<ScriptedInteractor>> searches;
    TestTime time;
    std::shared_ptr<ScriptedInteractor> interactor = std::make_shared<ScriptedInteractor>();
    std::shared_ptr<Logins> logins = std::make_shared<Logins>();
    std::shared_ptr<screens_test::PendingSaveFactory> factory = std::make_shared<screens_test::PendingSaveFactory>();
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    std::shared_ptr<VaultScreen> screen;
};

TEST_F(VaultScreenTest, EachSidebarRowFiltersTheList) {
    struct Case {
        int row;
        std::optional<VaultItemType> type;
        bool trashed;
    };
    const Case cases[] = {
        {1, VaultItemType::loginItem, false},
        {2, VaultItemType::noteItem, false},
        {3, VaultItemType::creditCardItem, false},
        {4, std::nullopt, true},
        {0, std::nullopt, false},
    };
    for (const Case &c : cases) {
        screen->menu()->proposeSelection(c.row);
        time.advance(0.05);
        ASSERT_FALSE(interactor->queries.empty());
        const auto &query = interactor->queries.back();
        EXPECT_EQ(query.type, c.type) << "row " << c.row;
        EXPECT_EQ(query.trashed, c.trashed) << "row " << c.row;
        EXPECT_EQ(screen->list()->vaultItemType(), c.type) << "row " << c.row;
    }
    // The achievements are not a filter: the list keeps what it showed.
    const std::size_t before = interactor->queries.size();
    screen->menu()->proposeSelection(6);
    time.advance(0.05);
    EXPECT_EQ(screen->menu()->selectedMenuItemID(), MenuItemID::allItems);
    EXPECT_EQ(interactor->queries.size(), before);
}

TEST_F(VaultScreenTest, TheAchievementsRowShowsItsContentInPlaceOfTheListAndPaneUntilTheItemsAreWantedAgain) {
    int made = 0;
    std::weak_ptr<ViewController> lastMade;
    VaultScreenServices services;
    services.container = container;
    services.interactor = interactor;
    services.makeAchievementsContent = [&] {
        ++made;
        auto content = std::make_shared<ViewController>();
        lastMade = content;
        return content;
    };
    screen = VaultScreen::create(std::move(services));
    screen->view()->resize(960, 600);
    screen->view()->show();
    time.advance(0.2);
    QWidget *listColumn = screen->view()->findChild<QWidget *>("listColumn");
    ASSERT_TRUE(listColumn);

    struct Case {
        const char *back;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a filter row", [&] { screen->menu()->proposeSelection(1); }},
        {"an item opened from elsewhere", [&] { screen->openItem("Beacon-item", false); }},
        // Last: the new item's form is left only after a question.
        {"a new item", [&] { screen->addNewItem(VaultItemType::noteItem); }},
    };
    for (const Case &c : cases) {
        screen->menu()->proposeSelection(6);
        time.advance(0.05);
        ASSERT_TRUE(screen->achievementsContent()) << c.back;
        EXPECT_EQ(screen->menu()->selectedMenuItemID(), MenuItemID::achievements);
        EXPECT_TRUE(screen->achievementsContent()->view()->isVisible());
        EXPECT_FALSE(listColumn->isVisible());
        EXPECT_FALSE(screen->pane()->view()->isVisible());

        c.act();
        time.advance(0.05);
        EXPECT_FALSE(screen->achievementsContent()) << c.back;
        EXPECT_TRUE(listColumn->isVisible()) << c.back;
        EXPECT_TRUE(screen->pane()->view()->isVisible()) << c.back;
        EXPECT_TRUE(lastMade.expired()) << c.back;
    }
    EXPECT_EQ(made, 3);
}

TEST_F(VaultScreenTest, TheShareRowAndTheAchievementsRowWithoutContentOpenTheGalleryAndLeaveTheFilterChosen) {
    int galleries = 0;
    VaultScreenServices services;
    services.container = container;
    services.interactor = interactor;
    services.showAchievements = [&] { ++galleries; };
    screen = VaultScreen::create(std::move(services));
    screen->view()->resize(960, 600);
    screen->view()->show();
    time.advance(0.2);
    screen->menu()->proposeSelection(1);
    time.advance(0.05);
    for (const MenuItemID id : {MenuItemID::shareYourBrom, MenuItemID::achievements}) {
        const int before = galleries;
        screen->menuItemSelected(id);
        time.advance(0.05);
        EXPECT_EQ(galleries, before + 1) << static_cast<int>(id);
        EXPECT_EQ(screen->menu()->selectedMenuItemID(), MenuItemID::logins) << static_cast<int>(id);
    }
}

TEST_F(VaultScreenTest, AChosenLoginIsShownEditedAndSaved) {
    ASSERT_EQ(screen->list()->tableItems().empty(), false);
    show("Beacon-item");
    auto detail = screen->pane()->detail();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->field(DetailField::notes)->text(), "notes of Beacon");
    EXPECT_FALSE(screen->pane()->controls()->editButton()->isHidden());

    screen->pane()->edit();
    EXPECT_TRUE(detail->isEditing());
    EXPECT_FALSE(screen->pane()->controls()->saveButton()->isHidden());
    detail->field(DetailField::notes)->setText("new notes");
    bool stored = false;
    screen->pane()->save([&](bool ok) { stored = ok; });
    ASSERT_TRUE(time.advanceUntil([&] { return stored; }, 3.0));
    ASSERT_EQ(factory->logins.size(), 1u);
    EXPECT_EQ(factory->logins[0].notes, "new notes");
    EXPECT_EQ(factory->logins[0].oldItem->itemUuid().view(), "Beacon-item");
    EXPECT_FALSE(detail->isEditing());
    EXPECT_FALSE(screen->pane()->controls()->editButton()->isHidden());
}

TEST_F(VaultScreenTest, UnsavedEditsAreAskedAboutBeforeTheSidebarTakesThePane) {
    show("Anchor-item", true);
    auto detail = screen->pane()->detail();
    ASSERT_TRUE(detail && detail->isEditing());
    detail->field(DetailField::notes)->setText("half typed");
    auto &sheet = ConfirmationSheetController::shared();

    // Cancel: the user stays on the item and the sidebar on its row.
    screen->menu()->proposeSelection(1);
    ASSERT_TRUE(time.advanceUntil([&] { return sheet.isShown(); }, 2.0));
    EXPECT_EQ(sheet.singleBodyLabel()->text(), "Would you like to save these changes?");
    sheet.end(std::int64_t(ConfirmationSheetButton::cancel));
    time.advance(0.05);
    EXPECT_EQ(screen->menu()->selectedMenuItemID(), MenuItemID::allItems);
    EXPECT_TRUE(detail->isEditing());
    EXPECT_EQ(detail->field(DetailField::notes)->text(), "half typed");
    EXPECT_TRUE(factory->logins.empty());

    // Save: stored, then the filter applies.
    screen->menu()->proposeSelection(1);
    ASSERT_TRUE(time.advanceUntil([&] { return sheet.isShown(); }, 2.0));
    sheet.end(std::int64_t(ConfirmationSheetButton::save));
    ASSERT_TRUE(time.advanceUntil([&] { return screen->menu()->selectedMenuItemID() == MenuItemID::logins; }, 2.0));
    ASSERT_EQ(factory->logins.size(), 1u);
    EXPECT_EQ(factory->logins[0].notes, "half typed");
}

TEST_F(VaultScreenTest, ALinkAsksFirstAndOpensItsItemForEditing) {
    show("Anchor-item", true);
    screen->pane()->detail()->field(DetailField::notes)->setText("unsaved");
    auto &sheet = ConfirmationSheetController::shared();
    std::optional<bool> opened;
    screen->openItem("Cedar-item", true, [&](bool found) { opened = found; });
    ASSERT_TRUE(time.advanceUntil([&] { return sheet.isShown(); }, 2.0)) << "the link asks before leaving edits";
    sheet.end(std::int64_t(ConfirmationSheetButton::discard));
    ASSERT_TRUE(time.advanceUntil([&] { return opened.has_value(); }, 2.0));
    EXPECT_TRUE(*opened);
    ASSERT_TRUE(time.advanceUntil(
        [&] { return screen->pane()->shownItem() && screen->pane()->shownItem()->itemUuid().view() == "Cedar-item"; },
        3.0));
    EXPECT_TRUE(screen->pane()->detail()->isEditing());
    EXPECT_TRUE(factory->logins.empty()) << "discarded edits are not stored";

    // An item the list has not loaded yet opens once it arrives.
    std::optional<bool> later;
    screen->openItem("Delta-item", true, [&](bool found) { later = found; });
    ASSERT_TRUE(time.advanceUntil([&] { return later.has_value(); }, 2.0));
    EXPECT_FALSE(*later);
    interactor->show({login("Anchor"), login("Beacon"), login("Cedar"), login("Delta")});
    interactor->raise(VaultItemChange::Kind::query);
    ASSERT_TRUE(time.advanceUntil(
        [&] { return screen->pane()->shownItem() && screen->pane()->shownItem()->itemUuid().view() == "Delta-item"; },
        3.0));
}

TEST_F(VaultScreenTest, TheMenuBarFollowsTheSidebarAndTheItemShown) {
    auto *bar = screen->menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isNativeMenuBar());
    const auto enabled = [&](AppMenuItem item) {
        bar->validate();
        return bar->action(item)->isEnabled();
    };
    EXPECT_TRUE(enabled(AppMenuItem::lock));
    EXPECT_FALSE(enabled(AppMenuItem::addNewDevice)) << "an entry that nothing carries out stays disabled";
    EXPECT_FALSE(bar->action(AppMenuItem::newItem)->isVisible());
    screen->menu()->proposeSelection(1);
    time.advance(0.05);
    bar->validate();
    EXPECT_TRUE(bar->action(AppMenuItem::newItem)->isVisible());
    EXPECT_EQ(bar->action(AppMenuItem::newItem)->text(), "New Login");

    // Send Feedback opens the feedback form over the window, once however often it is chosen.
    ASSERT_TRUE(enabled(AppMenuItem::sendDiagnostics));
    bar->action(AppMenuItem::sendDiagnostics)->trigger();
    bar->action(AppMenuItem::sendDiagnostics)->trigger();
    time.advance(0.05);
    ASSERT_EQ(screen->feedbackWindows()->openWindows().size(), 1u);
    screen->feedbackWindows()->closeAll();
    time.advance(0.05);

    screen->menu()->proposeSelection(0);
    show("Beacon-item");
    screen->view()->window()->activateWindow();
    time.advance(0.05);
    const AppMenuState state = screen->menuState();
    EXPECT_EQ(state.hasSelectedItem, screen->view()->window()->isActiveWindow());
    if (state.hasSelectedItem) {
        EXPECT_TRUE(state.selectedItemIsLogin);
        EXPECT_TRUE(enabled(AppMenuItem::editItem));
        bar->action(AppMenuItem::editItem)->trigger();
        time.advance(0.05);
        EXPECT_TRUE(screen->pane()->detail()->isEditing());
    }
}

TEST_F(VaultScreenTest, ASearchShowsItsResultsOverTheListWithinTheSidebarsFilter) {
    struct Case {
        int row;
        std::optional<VaultItemType> type;
        bool trashed;
    };
    const Case cases[] = {
        {0, std::nullopt, false},
        {1, VaultItemType::loginItem, false},
        {2, VaultItemType::noteItem, false},
        {4, std::nullopt, true},
    };
    for (const Case &c : cases) {
        screen->menu()->proposeSelection(c.row);
        time.advance(0.05);
        ASSERT_EQ(screen->searchList(), nullptr) << "row " << c.row << ": a filter ends the search";
        search("bea");
        auto results = screen->searchList();
        ASSERT_NE(results, nullptr) << "row " << c.row;
        ASSERT_FALSE(searches.empty());
        const auto &query = searches.back()->queries.back();
        EXPECT_EQ(query.text, "bea") << "row " << c.row;
        EXPECT_EQ(query.type, c.type) << "row " << c.row;
        EXPECT_EQ(query.trashed, c.trashed) << "row " << c.row;
        EXPECT_EQ(listShown(), results->view()) << "the results cover the main list";
        EXPECT_EQ(screen->pane()->vaultItemController(), results) << "the pane follows the results";
    }

    // Each keystroke after the first searches the same result list again.
    auto results = screen->searchList();
    search("beac");
    EXPECT_EQ(screen->searchList(), results);
    EXPECT_EQ(searches.back()->queries.back().text, "beac");
}

TEST_F(VaultScreenTest, TheResultChosenStaysChosenWhenTheSearchEnds) {
    search("bea");
    auto results = screen->searchList();
    ASSERT_NE(results, nullptr);
    results->selectVaultItem("Beacon-item", false);
    ASSERT_TRUE(time.advanceUntil(
        [&] { return screen->pane()->shownItem() && screen->pane()->shownItem()->itemUuid().view() == "Beacon-item"; },
        3.0));

    search("");
    EXPECT_EQ(screen->searchList(), nullptr);
    EXPECT_EQ(listShown(), screen->list()->view());
    EXPECT_EQ(screen->pane()->vaultItemController(), screen->list());
    ASSERT_NE(screen->list()->selectedVaultItem(), nullptr);
    EXPECT_EQ(screen->list()->selectedVaultItem()->itemUuid().view(), "Beacon-item");
}

TEST_F(VaultScreenTest, ASearchAsksFirstAboutUnsavedEditsAndIsUndoneOnCancel) {
    show("Anchor-item", true);
    screen->pane()->detail()->field(DetailField::notes)->setText("half typed");
    auto &sheet = ConfirmationSheetController::shared();
    search("bea");
    ASSERT_TRUE(time.advanceUntil([&] { return sheet.isShown(); }, 2.0));
    EXPECT_EQ(sheet.singleBodyLabel()->text(), "Would you like to save these changes?");
    sheet.end(std::int64_t(ConfirmationSheetButton::cancel));
    time.advance(0.05);
    EXPECT_EQ(screen->searchList(), nullptr);
    EXPECT_EQ(screen->searchBar()->searchTextField()->text(), "") << "the refused search is taken back";
    EXPECT_EQ(screen->pane()->detail()->field(DetailField::notes)->text(), "half typed");

    search("bea");
    ASSERT_TRUE(time.advanceUntil([&] { return sheet.isShown(); }, 2.0));
    sheet.end(std::int64_t(ConfirmationSheetButton::discard));
    ASSERT_TRUE(time.advanceUntil([&] { return screen->searchList() != nullptr; }, 2.0));
    EXPECT_TRUE(factory->logins.empty());
}

}  // namespace
