// The vault item list over a scripted interactor: the rows per program, item set and order; what it asks the
// interactor for; heights and the floating header; the selection kept by identity across reloads, changes and
// uploads; the arrows and Enter; the menus by state; new items; and the empty-vault placeholder.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/List/EmptyVaultItemController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"
#include "tests/Screens/screen_fakes.h"
#include "tests/support/fake_host_resolver.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using screens_test::makeCard;
using screens_test::makeLogin;
using screens_test::makeNote;
using screens_test::ProcessIs;

namespace {

using desktop::ScriptedInteractor;

class RecordingOwner final : public VaultItemControllerDetailsDelegate {
public:
    std::vector<std::string> calls;
    bool allowSelect = true, allowAdd = true;
    std::vector<ContextMenuAction> performed;

    void vaultItemControllerShouldSelect(const VaultItemPtr &item, std::function<void(bool)> done) override {
        calls.push_back("shouldSelect " + item->itemUuid());
        done(allowSelect);
    }
    void vaultItemControllerShouldAddItem(VaultItemType type, std::function<void(bool)> done) override {
        calls.push_back("shouldAdd " + std::string(vaultitemtype::rawValue(type)));
        done(allowAdd);
    }
    void vaultItemControllerShow(const VaultItemPtr &item) override { calls.push_back("show " + item->itemUuid()); }
    void vaultItemControllerEdit(const VaultItemPtr &item) override { calls.push_back("edit " + item->itemUuid()); }
    void vaultItemControllerOpen(const VaultItemPtr &) override {}
    void vaultItemControllerClearDetails() override { calls.push_back("clear"); }
    void vaultItemControllerShowNewItem(const NewVaultItemPtr &item) override {
        calls.push_back("showNew " + item->defaultText().toStdString());
    }
    void vaultItemControllerPerform(const VaultItemVerb &verb) override { performed.push_back(verb.type); }
    void vaultItemControllerUpdateEmptyState(bool isEmpty, std::optional<VaultItemType>, VisibleItems) override {
        calls.push_back(isEmpty ? "empty" : "notEmpty");
    }
    void vaultItemControllerDidNavigateLeft(VaultItemController &) override { calls.push_back("left"); }
    void vaultItemControllerDidBecomeActive(VaultItemController &) override {}
};

class RecordingBrowserAgent final : public BrowserAgentProtocol {
public:
    std::vector<std::string> fills;
    Future<Unit> fillVaultItem(const VaultItemRef &item, const std::optional<std::string> &query) override {
        fills.push_back(item->itemUuid() + " for " + query.value_or("none"));
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> fillPassword(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    Event<std::string> &browserExtensionInstalledEvent() override { return installed_; }
    void installSafari() override {}

private:
    Event<std::string> installed_;
};

class MemorySortOrder final : public SortOrderStore {
public:
    std::optional<std::string> stored;
    std::optional<std::string> read() const override { return stored; }
    void write(const std::string &raw) override { stored = raw; }
};

class RecordingSync final : public SyncService {
public:
    Future<Unit> sync() override { return Future<Unit>::succeeded(Unit{}); }
    void cancelSync() override {}
    Future<SyncStatusReport> getSyncStatus() override { return Future<SyncStatusReport>::succeeded({}); }
    Event<SyncStatusReport> &onSyncStatusChanged() override { return changed; }
    Event<SyncStatusReport> changed;
};

std::string kinds(const TableItems &items) {
    std::string text;
    for (const auto &item : items) {
        if (!text.empty()) text += ' ';
        switch (cellType(item)) {
            case CellType::header:
                text += "H:" + std::get<QString>(item).toStdString();
                break;
            case CellType::navigator:
                text += "N:" + std::string(vaultitemtype::rawValue(std::get<VaultItemType>(item)));
                break;
            case CellType::newVaultItem:
                text += "new";
                break;
            case CellType::vaultItem:
                text += itemOf(item)->metadata()->name();
                break;
            case CellType::divider:
                text += "div";
                break;
            case CellType::other:
                text += "?";
                break;
        }
    }
    return text;
}

class VaultItemListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }

    std::shared_ptr<VaultItemController> makeList(VisibleItems visible, std::optional<VaultItemType> type = {}) {
        VaultItemControllerServices services;
        services.interactor = interactor;
        services.syncService = sync;
        services.vaultService = vault;
        services.browserAgent = agent;
        services.sortOrder = sortOrder;
        services.urls = &urls;
        services.closePopup = [this] { ++closes; };
        services.opener.makeNote = [this](const NoteItemPtr &note, std::function<void()>) {
            details.push_back(note->itemUuid());
            return std::shared_ptr<desktop::QLViewController>();
        };
        auto list = VaultItemController::create(services);
        list->visibleItems = visible;
        if (type) list->setVaultItemType(type);
        list->setDelegate(owner);
        list->actions().showsMenus = false;
        list->view()->resize(320, 400);
        return list;
    }
    // Delivers the interactor's answer to the last query.
    void answer(std::vector<VaultItemPtr> items) {
        interactor->show(std::move(items));
        interactor->raise(VaultItemChange::Kind::query);
    }

    desktop::TestTime time;
    std::shared_ptr<ScriptedInteractor> interactor = std::make_shared<ScriptedInteractor>();
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    std::shared_ptr<screens_test::FakeVaultService> vault = std::make_shared<screens_test::FakeVaultService>();
    std::shared_ptr<RecordingBrowserAgent> agent = std::make_shared<RecordingBrowserAgent>();
    std::shared_ptr<MemorySortOrder> sortOrder = std::make_shared<MemorySortOrder>();
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    desktop::RecordingUrlOpener urls;
    int closes = 0;
    std::vector<std::string> details;
};

// ---- rows

TEST_F(VaultItemListTest, RowsFollowTheProgramTheItemSetAndTheOrder) {
    struct Case {
        bool mainApp;
        VisibleItems visible;
        SortType sort;
        bool withNewItem;
        std::string rows;
    };
    const Case cases[] = {
        // The main app moves a leading header into the floating header.
        {true, VisibleItems::all, SortType::alphabetical, false, "Bank Bolt H:C Cab"},
        {true, VisibleItems::all, SortType::recentlyUsed, false, "Bank Bolt Cab div"},
        {true, VisibleItems::trash, SortType::recentlyAdded, false, "Bank Bolt Cab div"},
        {true, VisibleItems::vaultItems, SortType::alphabetical, false, "Bank Bolt H:C Cab"},
        {true, VisibleItems::searchResults, SortType::mostRelevant, false, "Bank Bolt Cab"},
        // A new item comes first, and the header then stays a row.
        {true, VisibleItems::all, SortType::alphabetical, true, "new H:B Bank Bolt H:C Cab"},
        {false, VisibleItems::all, SortType::alphabetical, false,
         "H:B Bank Bolt H:C Cab N:loginItem N:noteItem N:creditCardItem N:other"},
        {false, VisibleItems::trash, SortType::mostRelevant, false,
         "Bank Bolt Cab div N:loginItem N:noteItem N:creditCardItem N:other"},
        {false, VisibleItems::widgetLogins, SortType::mostRelevant, false, "Bank Bolt Cab div N:other"},
        {false, VisibleItems::widgetCreditCards, SortType::alphabetical, false, "Bank Bolt Cab"},
        {false, VisibleItems::vaultItems, SortType::alphabetical, false, "H:B Bank Bolt H:C Cab"},
        {false, VisibleItems::searchResults, SortType::mostRelevant, false, "Bank Bolt Cab"},
    };
    for (const auto &c : cases) {
        auto flags = c.mainApp ? ProcessIs::mainApp() : ProcessIs::helper();
        auto list = makeList(c.visible, VaultItemType::loginItem);
        list->updateInteractor(c.sort, VaultItemType::loginItem);
        if (c.withNewItem) list->newVaultItem = std::make_shared<NewVaultItem>(VaultItemType::noteItem);
        answer({makeLogin("Bank"), makeLogin("Bolt"), makeLogin("Cab")});
        EXPECT_EQ(kinds(list->tableItems()), c.rows) << int(c.visible) << " main " << c.mainApp;
        // The table shows exactly the rows, each at its index.
        ASSERT_EQ(list->tableView()->model()->rowCount(), int(list->tableItems().size()));
        for (int row = 0; row < int(list->tableItems().size()); ++row)
            EXPECT_EQ(list->tableView()->rowHeight(row),
                      int(rowHeight(list->tableItems()[std::size_t(row)], c.visible)));
    }
}

TEST_F(VaultItemListTest, RowsAreMadeAsTheyComeIntoView) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    list->updateInteractor(SortType::recentlyAdded, std::nullopt);
    std::vector<VaultItemPtr> many;
    for (int i = 0; i < 3000; ++i) many.push_back(makeLogin("Item " + std::to_string(i)));
    answer(many);
    ASSERT_EQ(list->tableView()->model()->rowCount(), 3001);
    EXPECT_LT(list->hoverableViews().size(), 100u);
    EXPECT_EQ(list->view(many.back()), nullptr);
    // Selecting an item far down scrolls to it, makes its row and activates it.
    list->selectVaultItem(many.back()->itemUuid(), false);
    ASSERT_NE(list->view(many.back()), nullptr);
    EXPECT_TRUE(list->view(many.back())->active());
    EXPECT_LT(list->hoverableViews().size(), 200u);

    // Shown and scrolled down the whole list, the rows that went by give their views up; coming back makes them
    // again, the active one still active.
    list->view()->resize(320, 600);
    list->view()->show();
    auto *scroll = list->tableView()->verticalScrollBar();
    scroll->setValue(0);
    ASSERT_NE(list->view(many.front()), nullptr);
    for (int value = 0; value < scroll->maximum(); value += 3 * int(HeightConstants::vaultItem)) {
        scroll->setValue(value);
        EXPECT_LT(list->hoverableViews().size(), 60u) << "at " << value;
    }
    scroll->setValue(scroll->maximum());
    EXPECT_EQ(list->view(many.front()), nullptr);
    ASSERT_NE(list->view(many.back()), nullptr);
    EXPECT_TRUE(list->view(many.back())->active());
    scroll->setValue(0);
    EXPECT_EQ(list->view(many.back()), nullptr);
    ASSERT_NE(list->view(many.front()), nullptr);
    EXPECT_FALSE(list->view(many.front())->active());
}

// A reload gives each item still shown the view it had, at the item's new row, its title marked for the new
// query and its hover gone with its old place; an item's new revision and a new item get new views, and the
// views of the items gone go.
TEST_F(VaultItemListTest, AReloadGivesEachItemStillShownItsViewBackAtItsNewRow) {
    auto flags = ProcessIs::mainApp();
    const VaultItemPtr bank = makeLogin("Bank"), bolt = makeLogin("Bolt"), cab = makeLogin("Cab");
    const VaultItemPtr boltHut = std::make_shared<LoginItem>(
        *std::static_pointer_cast<LoginItem>(bolt),
        std::make_shared<LoginItemMetadata>("Bolt Hut", "ana", "example.org"), screens_test::someContent());
    struct Case {
        const char *what;
        std::vector<VaultItemPtr> before;
        std::string query;
        std::vector<VaultItemPtr> after;
        std::vector<VaultItemPtr> kept;
    };
    const Case cases[] = {
        {"a longer query marks less", {bank, bolt}, "ba", {bank, bolt}, {bank, bolt}},
        {"fewer results in another order", {bank, bolt, cab}, "a", {cab, bank}, {cab, bank}},
        {"a new revision", {bank, bolt}, "b", {bank, boltHut}, {bank}},
        {"a new item first", {bolt}, "b", {bank, bolt}, {bolt}},
    };
    for (const Case &c : cases) {
        auto list = makeList(VisibleItems::searchResults);
        list->view()->show();
        list->setVaultItemQuery("b");
        answer(c.before);
        std::map<const VaultItem *, QPointer<VaultItemPopupTableCellView>> before;
        for (auto *row : list->hoverableViews()) {
            row->setHighlighted(true);
            before[row->vaultItem().get()] = row;
        }
        list->setVaultItemQuery(c.query);
        answer(c.after);

        ASSERT_EQ(list->tableItems().size(), c.after.size()) << c.what;
        for (int i = 0; i < int(c.after.size()); ++i) {
            const VaultItemPtr &item = c.after[std::size_t(i)];
            auto *row = qobject_cast<VaultItemPopupTableCellView *>(list->rowView(i));
            ASSERT_TRUE(row) << c.what << " row " << i;
            EXPECT_EQ(row->vaultItem(), item) << c.what << " row " << i;
            EXPECT_EQ(list->tableView()->indexWidget(list->tableView()->model()->index(i, 0)), row) << c.what;
            EXPECT_FALSE(row->isHidden()) << c.what << " row " << i;
            EXPECT_FALSE(row->highlighted()) << c.what << " row " << i;
            const bool kept = std::find(c.kept.begin(), c.kept.end(), item) != c.kept.end();
            EXPECT_EQ(before.count(item.get()) && before[item.get()] == row, kept) << c.what << " row " << i;
            // It shows what a new row would.
            VaultItemPopupTableCellView fresh(nullptr, nullptr);
            fresh.setVaultItem(item);
            fresh.setSearchTerm(QString::fromStdString(c.query));
            EXPECT_EQ(row->titleLabel()->text(), fresh.titleLabel()->text()) << c.what << " row " << i;
            EXPECT_EQ(row->detailLabel()->text(), fresh.detailLabel()->text()) << c.what << " row " << i;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto &[item, view] : before) {
            const bool kept = std::find_if(c.kept.begin(), c.kept.end(),
                                           [&](const VaultItemPtr &k) { return k.get() == item; }) != c.kept.end();
            EXPECT_EQ(!view.isNull(), kept) << c.what;
        }
    }
}

TEST_F(VaultItemListTest, TheFirstLoadAsksTheInteractorForTheItemSetsQuery) {
    struct Case {
        bool mainApp;
        VisibleItems visible;
        std::optional<VaultItemType> type;
        std::optional<std::string> stored;
        SortType sort;
        std::optional<VaultItemType> askedType;
        bool trashed;
    };
    const Case cases[] = {
        {true, VisibleItems::all, std::nullopt, "Recently Added", SortType::recentlyAdded, std::nullopt, false},
        {true, VisibleItems::all, std::nullopt, "no such order", SortType::alphabetical, std::nullopt, false},
        {true, VisibleItems::trash, std::nullopt, std::nullopt, SortType::alphabetical, std::nullopt, true},
        {false, VisibleItems::all, std::nullopt, "Recently Added", SortType::mostRelevant, VaultItemType::loginItem,
         false},
        {false, VisibleItems::widgetLogins, std::nullopt, std::nullopt, SortType::mostRelevant,
         VaultItemType::loginItem, false},
        {false, VisibleItems::widgetCreditCards, std::nullopt, std::nullopt, SortType::alphabetical,
         VaultItemType::creditCardItem, false},
    };
    for (const auto &c : cases) {
        auto flags = c.mainApp ? ProcessIs::mainApp() : ProcessIs::helper();
        sortOrder->stored = c.stored;
        interactor->queries.clear();
        auto list = makeList(c.visible, c.type);
        ASSERT_EQ(interactor->queries.size(), 1u);
        const auto &query = interactor->queries.back();
        EXPECT_EQ(query.sort, c.sort);
        EXPECT_EQ(query.type, c.askedType);
        EXPECT_EQ(query.trashed, c.trashed);
        EXPECT_EQ(query.userInitiated, c.mainApp);
        EXPECT_EQ(list->addNewButtonContainer()->isHidden(), c.visible == VisibleItems::trash);
    }
    // The search list waits for its query.
    auto flags = ProcessIs::mainApp();
    interactor->queries.clear();
    auto search = makeList(VisibleItems::searchResults);
    EXPECT_TRUE(interactor->queries.empty());
    search->setVaultItemQuery("ban");
    ASSERT_EQ(interactor->queries.size(), 1u);
    EXPECT_EQ(interactor->queries.back().text, "ban");
    EXPECT_EQ(interactor->queries.back().sort, SortType::mostRelevant);
}

TEST(VaultItemListRules, TheHelpersEmptyQueryAsksForThePagesSuggestionsExceptForCards) {
    EXPECT_EQ(interactorQueryText(true, VisibleItems::all, std::nullopt, std::string()), "chrome://");
    EXPECT_EQ(interactorQueryText(true, VisibleItems::widgetLogins, VaultItemType::loginItem, std::string()),
              "chrome://");
    EXPECT_EQ(interactorQueryText(true, VisibleItems::widgetCreditCards, VaultItemType::creditCardItem, std::string()),
              "");
    EXPECT_EQ(interactorQueryText(true, VisibleItems::searchResults, std::nullopt, std::string()), "");
    EXPECT_EQ(interactorQueryText(false, VisibleItems::all, std::nullopt, std::string()), "");
    EXPECT_EQ(interactorQueryText(true, VisibleItems::all, std::nullopt, std::nullopt), "");
    EXPECT_EQ(interactorQueryText(true, VisibleItems::all, std::nullopt, std::string("bank")), "bank");
}

TEST(VaultItemListRules, HeightsAreSummedAndCapped) {
    EXPECT_EQ(controllerHeight({}, VisibleItems::all, 493), 291);
    TableItems rows = {QString("A"),
                       VaultItemPtr(makeLogin("A")),
                       DividerRow{},
                       VaultItemType::other,
                       std::make_shared<NewVaultItem>(VaultItemType::loginItem),
                       OtherRow{}};
    EXPECT_EQ(controllerHeight(rows, VisibleItems::all, 493), 26 + 54 + 1 + 42 + 60 + 60);
    EXPECT_EQ(controllerHeight(rows, VisibleItems::widgetLogins, 493), 26 + 54 + 1 + 54 + 60 + 60);
    TableItems many;
    for (int i = 0; i < 40; ++i) many.emplace_back(VaultItemPtr(makeLogin("L" + std::to_string(i))));
    const double cap = desktop::extensionContentMaxHeightFor(900);
    EXPECT_EQ(controllerHeight(many, VisibleItems::all, cap), 493);
    EXPECT_EQ(controllerHeight(many, VisibleItems::widgetLogins, cap), 432);
}

TEST_F(VaultItemListTest, TheFloatingHeaderShowsTheGroupAboveTheFirstVisibleRow) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    answer({makeLogin("Bank"), makeLogin("Bolt"), makeLogin("Cab")});
    EXPECT_EQ(list->firstAlphabeticalHeader(), "B");
    EXPECT_EQ(list->fixedHeaderLabel()->text(), "B");
    EXPECT_FALSE(list->fixedHeaderContainer()->isHidden());
    const TableItems &rows = list->tableItems();
    EXPECT_EQ(floatingHeaderText(SortType::alphabetical, rows, false, 3, "B"), "C");
    EXPECT_EQ(floatingHeaderText(SortType::alphabetical, rows, false, 2, "B"), "B");
    EXPECT_EQ(floatingHeaderText(SortType::alphabetical, rows, true, 3, "B"), "");
    EXPECT_EQ(floatingHeaderText(SortType::recentlyAdded, rows, false, 3, "B"), "Recently Added");
    answer({});
    EXPECT_TRUE(list->fixedHeaderContainer()->isHidden());
}

TEST_F(VaultItemListTest, InThePopupTheListHoldsItsPresentationUntilItsRowsGiveItsHeight) {
    auto flags = ProcessIs::helper();
    auto screens = std::make_shared<desktop::FakeScreenInfo>();
    auto navigation = std::make_shared<desktop::NavigationController>(320, screens);
    navigation->view()->resize(320, 400);
    navigation->push(std::make_shared<desktop::QLViewController>(), false, desktop::NavigationAction::push);
    time.settle();
    auto list = makeList(VisibleItems::widgetLogins);
    navigation->push(list, true, desktop::NavigationAction::push);
    time.advance(0.5);
    EXPECT_TRUE(navigation->isPresentationStalled());

    std::vector<VaultItemPtr> logins;
    for (int i = 0; i < 3; ++i) logins.push_back(makeLogin("Login " + std::to_string(i)));
    answer(logins);
    EXPECT_FALSE(navigation->isPresentationStalled());
    EXPECT_EQ(kinds(list->tableItems()), "Login 0 Login 1 Login 2 div N:other");
    EXPECT_EQ(list->contentSize()->height(), 3 * 54 + 1 + 54);
    EXPECT_FALSE(list->isVerticalScrollerShown());
    time.settle();
    // Many rows fill the widget list's 432 points and show the scroller.
    for (int i = 3; i < 40; ++i) logins.push_back(makeLogin("Login " + std::to_string(i)));
    answer(logins);
    EXPECT_EQ(list->contentSize()->height(), 432);
    EXPECT_TRUE(list->isVerticalScrollerShown());
}

// ---- selection by identity

TEST_F(VaultItemListTest, TheSelectionFollowsTheItemAcrossReloadsRevisionsRemovalsAndUploads) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), b = makeLogin("Beta"), c = makeLogin("Gamma");
    answer({a, b, c});
    // A manual reload with nothing selected selects the first item and shows it.
    interactor->raise(VaultItemChange::Kind::newItem, a);
    EXPECT_EQ(list->selectedVaultItemIdentifier(), a->itemUuid());
    EXPECT_TRUE(list->view(a)->active());

    list->selectVaultItem(c->itemUuid(), false);
    EXPECT_EQ(list->selectedVaultItem(), c);
    // A new revision keeps the selection on the item.
    auto c2 = std::make_shared<LoginItem>(*c, std::make_shared<LoginItemMetadata>("Gamma", "ana", "example.org"),
                                          screens_test::someContent());
    interactor->show({a, b, c2});
    interactor->raise(VaultItemChange::Kind::updateItem, c, c2);
    EXPECT_EQ(list->selectedVaultItem(), c2);
    EXPECT_TRUE(list->view(c2)->active());
    EXPECT_FALSE(list->view(a)->active());
    // A change of order alone leaves the rows as they are.
    const std::string before = kinds(list->tableItems());
    interactor->show({c2, b, a});
    interactor->raise(VaultItemChange::Kind::sort);
    EXPECT_EQ(kinds(list->tableItems()), before);

    // Removing the selected third item selects the second.
    interactor->show({a, b});
    interactor->raise(VaultItemChange::Kind::removeItem, c2);
    EXPECT_EQ(list->selectedVaultItem(), b);
    // Its upload gives it a new identifier: the selection follows.
    auto uploaded = std::make_shared<LoginItem>("vault-1", "uploaded-beta", "key-2", nullptr,
                                                std::make_shared<LoginItemMetadata>("Beta", "ana", "example.org"),
                                                screens_test::someContent());
    vault->vaultItemSyncedEvent().raise({uploaded, b->itemUuid()});
    EXPECT_EQ(list->selectedVaultItemIdentifier(), "uploaded-beta");
    // Removing the selected first item leaves nothing selected, then the reload selects the new first item.
    list->selectVaultItem(a->itemUuid(), false);
    interactor->show({b});
    interactor->raise(VaultItemChange::Kind::removeItem, a);
    EXPECT_EQ(list->selectedVaultItem(), b);
}

TEST_F(VaultItemListTest, TheSelectedRowShowsItsTitleAndSubtitleInTheSelectionsTextColour) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), b = makeLogin("Beta");
    answer({a, b});
    list->view()->show();
    list->selectVaultItem(b->itemUuid(), false);
    list->setTableFocused(true);
    list->view()->grab();
    VaultItemPopupTableCellView *selected = list->view(b);
    ASSERT_TRUE(selected && selected->active());
    // What a label paints with: in the table its foreground is read through the role it inherits there.
    const auto shown = [](QLabel *label) { return label->palette().color(label->foregroundRole()); };
    EXPECT_EQ(shown(selected->titleLabel()), selected->colors.pressedFontColor);
    EXPECT_EQ(shown(selected->detailLabel()), selected->colors.pressedFontColor);
    VaultItemPopupTableCellView *other = list->view(a);
    EXPECT_EQ(shown(other->titleLabel()), other->colors.titleFontColor);
}

TEST_F(VaultItemListTest, ChangesAreLoggedByIdentifierNeverByNameOrUsername) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto secret = std::make_shared<LoginItem>(
        "vault-1", "uuid-41", "key-2", nullptr,
        std::make_shared<LoginItemMetadata>("Hidden Clinic", "dr.who", "x.example"), screens_test::someContent());
    std::ostringstream lines;
    auto previous = hearthcore::log();
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
    logger->set_level(spdlog::level::trace);
    hearthcore::setLog(logger);
    answer({secret});
    interactor->raise(VaultItemChange::Kind::newItem, secret);
    interactor->raise(VaultItemChange::Kind::updateItem, secret, secret);
    interactor->raise(VaultItemChange::Kind::removeItem, secret);
    hearthcore::setLog(previous);
    const std::string text = lines.str();
    EXPECT_NE(text.find("uuid-41"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden Clinic"), std::string::npos) << text;
    EXPECT_EQ(text.find("dr.who"), std::string::npos) << text;
}

TEST_F(VaultItemListTest, PendingSearchAndSyncReloadsSettleTheSelectionEachInTheirWay) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), b = makeLogin("Beta");
    answer({a, b});
    owner->calls.clear();
    // A pending identifier selects in edit mode and is then cleared, whatever the trigger.
    list->pendingVaultItemIdentifier = b->itemUuid();
    list->reloadData(VaultReloadTriggerType::sync);
    EXPECT_EQ(owner->calls.front(), "edit " + b->itemUuid());
    EXPECT_FALSE(list->pendingVaultItemIdentifier);
    EXPECT_EQ(list->selectedVaultItem(), b);
    // With a query, the results show their first item and reselect nothing.
    owner->calls.clear();
    list->setVaultItemQuery("a");
    interactor->show({b, a});
    interactor->raise(VaultItemChange::Kind::query);
    EXPECT_EQ(owner->calls, std::vector<std::string>({"show " + b->itemUuid()}));
    // A finished sync reloads on the main queue; a running one does not.
    EXPECT_EQ(kinds(list->tableItems()), "Beta Alpha div");
    interactor->show({a, b, makeLogin("Cab")});
    sync->changed.raise({SyncStatus::syncing, std::nullopt});
    time.advance(0.1);
    EXPECT_EQ(kinds(list->tableItems()), "Beta Alpha div");
    sync->changed.raise({SyncStatus::success, std::nullopt});
    time.advance(0.1);
    EXPECT_EQ(kinds(list->tableItems()), "Alpha Beta Cab div");
}

// ---- keys

TEST_F(VaultItemListTest, InThePopupTheArrowsMoveTheHighlightAndEnterFillsThatRow) {
    auto flags = ProcessIs::helper();
    interactor->pageQuery = "example.org";
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), b = makeLogin("Beta");
    auto card = makeCard("Card");
    answer({a, b, card});
    list->navigatableViewControllerEvent(desktop::NavigationEvent::didPresent);
    // Rows: H:A Alpha H:B Beta H:C Card and four navigators; the headers are no rows to highlight.
    list->received(desktop::KeyEvent::arrowDown);
    EXPECT_EQ(list->highlightedView()->vaultItem(), b);
    list->received(desktop::KeyEvent::arrowDown);
    EXPECT_EQ(list->highlightedView()->vaultItem(), card);
    list->received(desktop::KeyEvent::arrowUp);
    list->received(desktop::KeyEvent::enter);
    EXPECT_EQ(agent->fills, std::vector<std::string>({b->itemUuid() + " for example.org"}));
    EXPECT_EQ(closes, 1);
    int highlighted = 0;
    for (auto *row : list->hoverableViews()) highlighted += row->highlighted();
    EXPECT_EQ(highlighted, 1);
    // Down past the last row stays there: the password generator entry.
    for (int i = 0; i < 10; ++i) list->received(desktop::KeyEvent::arrowDown);
    auto *last = qobject_cast<VaultItemTypeTableCellView *>(list->highlightedView());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->itemType, VaultItemType::other);
}

TEST_F(VaultItemListTest, InThePopupEnterOnANoteOpensItsDetailAndOneRowKeepsTheHighlight) {
    auto flags = ProcessIs::helper();
    auto list = makeList(VisibleItems::searchResults);
    auto note = makeNote("Diary", "diary-item");
    list->setVaultItemQuery("di");
    answer({note});
    list->received(desktop::KeyEvent::arrowDown);
    EXPECT_EQ(list->highlightedView()->vaultItem(), note);
    list->received(desktop::KeyEvent::enter);
    EXPECT_TRUE(agent->fills.empty());
    EXPECT_EQ(details, std::vector<std::string>({"diary-item"}));
    EXPECT_EQ(list->view(note)->searchTerm(), QString("di"));
}

TEST_F(VaultItemListTest, InTheMainAppTheArrowsStepBetweenItemsAndNeverSelectAHeader) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), a2 = makeLogin("Arc"), b = makeLogin("Beta");
    answer({a, a2, b});
    interactor->raise(VaultItemChange::Kind::newItem, a);
    list->setTableFocused(true);
    EXPECT_EQ(list->selectedRow(), 0);  // the leading header went into the floating header
    auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return list->tableViewDidReceiveKey(*list->tableView(), event);
    };
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));  // over the header "B"
    EXPECT_EQ(list->selectedRow(), 3);
    EXPECT_EQ(list->selectedVaultItem(), b);
    EXPECT_TRUE(press(Qt::Key_Down));  // nothing further down
    EXPECT_EQ(list->selectedRow(), 3);
    for (int row = 0; row < int(list->tableItems().size()); ++row)
        EXPECT_EQ(list->shouldSelectRow(row), cellType(list->tableItems()[std::size_t(row)]) == CellType::vaultItem);
    // A click on the header row leaves the selection where it is.
    ASSERT_EQ(cellType(list->tableItems()[2]), CellType::header);
    list->view()->show();
    QTest::mouseClick(list->rowView(2), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(list->selectedRow(), 3);
    // Enter acts on the active row; left hands the focus back.
    owner->calls.clear();
    list->received(desktop::KeyEvent::enter);
    EXPECT_EQ(owner->calls.front(), "shouldSelect " + b->itemUuid());
    list->received(desktop::KeyEvent::arrowLeft);
    EXPECT_EQ(owner->calls.back(), "left");
    EXPECT_FALSE(list->tableFocused());
}

TEST_F(VaultItemListTest, AFocusedListWithANewItemSelectsItsRowAndNoItem) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    answer({makeLogin("Alpha")});
    list->actions().addNewItem(VaultItemType::creditCardItem);
    list->setTableFocused(true);
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(list->selectedVaultItem(), nullptr);
    EXPECT_EQ(cellType(list->tableItems().front()), CellType::newVaultItem);
    // Without a new item and nothing active, no row at all is selected, least of all a header.
    EXPECT_EQ(selectedRowFor({QString("A"), VaultItemPtr(makeLogin("Alpha"))}, nullptr), std::nullopt);
}

// ---- menus

std::vector<std::string> visibleTitles(const QMenu &menu) {
    std::vector<std::string> titles;
    for (QAction *action : menu.actions())
        if (action->isVisible()) titles.push_back(action->text().toStdString());
    return titles;
}

std::vector<std::string> enabledTitles(const QMenu &menu) {
    std::vector<std::string> titles;
    for (QAction *action : menu.actions())
        if (action->isVisible() && action->isEnabled()) titles.push_back(action->text().toStdString());
    return titles;
}

TEST_F(VaultItemListTest, TheContextMenuOffersWhatSuitsTheItemAndTheList) {
    auto flags = ProcessIs::mainApp();
    struct Case {
        VisibleItems visible;
        bool searchTrash;
        VaultItemPtr item;
        std::vector<std::string> titles;
        bool enabled;  // every entry shown is enabled; else none is
    };
    const Case cases[] = {
        {VisibleItems::all,
         false,
         makeLogin("Alpha"),
         {"Edit", "Duplicate", "Copy Password", "Log In", "Move to Trash"},
         true},
        {VisibleItems::all, false, makeCard("Card"), {"Edit", "Duplicate", "Move to Trash"}, true},
        {VisibleItems::trash, false, makeLogin("Alpha"), {"Restore", "Delete Permanently"}, true},
        {VisibleItems::searchResults, true, makeCard("Card"), {"Restore", "Delete Permanently"}, true},
        // An item whose content has not come is offered nothing to do.
        {VisibleItems::all,
         false,
         makeLogin("Alpha", false),
         {"Edit", "Duplicate", "Copy Password", "Log In", "Move to Trash"},
         false},
    };
    for (const auto &c : cases) {
        auto list = makeList(c.visible);
        list->searchTrash = c.searchTrash;
        list->updateInteractor(SortType::recentlyAdded, std::nullopt);
        answer({c.item});
        list->selectVaultItem(c.item->itemUuid(), false);
        ASSERT_TRUE(list->actions().openItemContextMenu(QPoint(4, 4)));
        EXPECT_EQ(visibleTitles(*list->actions().contextMenu()), c.titles);
        EXPECT_EQ(enabledTitles(*list->actions().contextMenu()), c.enabled ? c.titles : std::vector<std::string>{});
        list->actions().handleContextMenuAction("Move to Trash");
        list->actions().handleContextMenuAction("Not an action");
    }
    EXPECT_EQ(owner->performed.size(), std::size(cases));
    // Not while a new item is shown.
    auto list = makeList(VisibleItems::all);
    answer({makeLogin("Alpha")});
    list->actions().addNewItem(VaultItemType::loginItem);
    EXPECT_FALSE(list->actions().openItemContextMenu(QPoint(4, 4)));
}

TEST_F(VaultItemListTest, ARightClickTheOwnerDeclinesNeitherSelectsNorOpensTheMenu) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto a = makeLogin("Alpha"), b = makeLogin("Beta");
    answer({a, b});
    interactor->raise(VaultItemChange::Kind::newItem, a);
    owner->allowSelect = false;
    list->tableCellViewRightButtonDown(*list->view(b));
    EXPECT_EQ(list->selectedVaultItem(), a);
    owner->allowSelect = true;
    list->tableCellViewRightButtonDown(*list->view(b));
    EXPECT_EQ(list->selectedVaultItem(), b);
}

TEST_F(VaultItemListTest, TheSortMenuTicksTheChoiceAndKeepsIt) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::all);
    auto checked = [&] {
        std::vector<std::string> titles;
        for (QAction *action : list->actions().sortMenu()->actions())
            if (action->isChecked()) titles.push_back(action->text().toStdString());
        return titles;
    };
    EXPECT_EQ(checked(), std::vector<std::string>({"Alphabetical"}));
    list->actions().updateSortType("Recently Used");
    EXPECT_EQ(checked(), std::vector<std::string>({"Recently Used"}));
    EXPECT_EQ(sortOrder->stored, "Recently Used");
    EXPECT_EQ(interactor->queries.back().sort, SortType::recentlyUsed);
    const auto asked = interactor->queries.size();
    list->actions().updateSortType("Sideways");
    EXPECT_EQ(interactor->queries.size(), asked);
    EXPECT_EQ(sortOrder->stored, "Recently Used");
}

TEST(VaultItemListRules, TheAddNewMenuPutsTheListsOwnTypeLast) {
    const std::vector<QString> titles = {"Login", "Credit Card", "Secure Note", "separator", "Import"};
    EXPECT_EQ(addNewMenuOrder(titles, VaultItemType::creditCardItem),
              std::vector<QString>({"Import", "Login", "Secure Note", "separator", "Credit Card"}));
    EXPECT_EQ(addNewMenuOrder(titles, VaultItemType::other),
              std::vector<QString>({"Import", "Credit Card", "Secure Note", "separator", "Login"}));
}

TEST_F(VaultItemListTest, ANewItemStartsOnlyWhenTheOwnerAgreesAndEndsWhenSaved) {
    auto flags = ProcessIs::mainApp();
    auto list = makeList(VisibleItems::vaultItems, VaultItemType::creditCardItem);
    auto card = makeCard("Card");
    answer({card});
    list->actions().addNewPressed(list->addNewButtonContainer());
    std::vector<std::string> order;
    for (QAction *action : list->actions().addNewMenu()->actions()) order.push_back(action->text().toStdString());
    EXPECT_EQ(order, std::vector<std::string>({"Login", "Secure Note", "separator", "Credit Card"}));

    owner->allowAdd = false;
    const std::string before = kinds(list->tableItems());
    list->actions().addNewItem(VaultItemType::creditCardItem);
    EXPECT_EQ(kinds(list->tableItems()), before);
    EXPECT_FALSE(list->newVaultItem);

    owner->allowAdd = true;
    list->actions().addNewItem(VaultItemType::creditCardItem);
    EXPECT_EQ(owner->calls.back(), "showNew New Credit Card");
    ASSERT_EQ(cellType(list->tableItems().front()), CellType::newVaultItem);
    auto *row = qobject_cast<VaultItemPopupTableCellView *>(list->rowView(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), "New Credit Card");
    EXPECT_TRUE(row->active());
    // Saved: the list shows and selects the new item by its identifier.
    auto saved = makeCard("Cash");
    interactor->show({saved, card});
    list->actions().addedNewItem(saved);
    EXPECT_FALSE(list->newVaultItem);
    EXPECT_EQ(list->selectedVaultItemIdentifier(), saved->uuid());
}

TEST_F(VaultItemListTest, NavigatorRowsOpenAListOfTheirTypeInsideThePopup) {
    auto flags = ProcessIs::helper();
    auto storyboardInteractor = std::make_shared<ScriptedInteractor>();
    VaultItemControllerServices services;
    VaultItemController::registerIn(desktop::Storyboard::named(desktop::kMainStoryboard), services,
                                    [storyboardInteractor] { return storyboardInteractor; });
    auto list = makeList(VisibleItems::all);
    list->actions().tableCellViewDidSelectType(VaultItemType::noteItem);
    ASSERT_EQ(storyboardInteractor->queries.size(), 1u);
    EXPECT_EQ(storyboardInteractor->queries.back().type, VaultItemType::noteItem);
    EXPECT_EQ(stylesFor(VisibleItems::vaultItems).rawValue,
              desktop::NavigationStyles::showsTopBar | desktop::NavigationStyles::showsNavigationBar |
                  desktop::NavigationStyles::showsBottomBar | desktop::NavigationStyles::coordinatesTransition);
}

TEST_F(VaultItemListTest, TheGeneratorsNavigatorRowOpensAGeneratorThatTellsTheList) {
    auto flags = ProcessIs::helper();
    auto opened = std::make_shared<std::shared_ptr<PasswordGeneratorController>>();
    desktop::Storyboard::named(desktop::kMainStoryboard)
        .add(VaultItemController::kPasswordGeneratorIdentifier, [opened] {
            *opened = PasswordGeneratorController::create({});
            return *opened;
        });
    auto list = makeList(VisibleItems::all);
    list->actions().tableCellViewDidSelectType(VaultItemType::other);
    ASSERT_TRUE(*opened);
    EXPECT_EQ((*opened)->delegate(), std::static_pointer_cast<PasswordGeneratorControllerDelegate>(list));
}

TEST_F(VaultItemListTest, AnEmptySearchPlaysTheNoResultsVideoInTheKitsAppearance) {
    auto flags = ProcessIs::helper();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        desktop::setDarkMode(dark);
        auto list = makeList(VisibleItems::searchResults);
        list->setVaultItemQuery("zz");
        answer({});
        EXPECT_FALSE(list->noResultsContainer()->isHidden());
        VideoView *video = list->noResultsVideoView();
        ASSERT_TRUE(video->currentItem());
        EXPECT_EQ(video->currentItem()->name, dark ? "no_results_brom_dark" : "no_results_brom");
        EXPECT_TRUE(video->isPlaying());
        EXPECT_EQ(video->currentFrameIndex(), 0);
        time.advance(video->currentItem()->duration() + 0.5);
        EXPECT_FALSE(video->isPlaying());  // once, to its last frame
        answer({makeLogin("Zed")});
        EXPECT_TRUE(list->noResultsContainer()->isHidden());
    }
    desktop::setDarkMode(false);
}

TEST_F(VaultItemListTest, AGeneratedPasswordForAPageIsSavedAsALoginThenFilled) {
    auto flags = ProcessIs::helper();
    const Date when = Date(std::chrono::seconds(1704467220));  // 5 January 2024, 15:07 UTC
    struct NamingHosts final : fakes::FakeHostResolver {
        std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &address) override {
            if (address && address->find("shop.example.com") != std::string::npos) return "example";
            return std::nullopt;
        }
    };
    struct Case {
        const char *name;
        std::optional<std::string> query;
        std::vector<std::string> saves, fills;
    };
    const std::string dated = "Generated password \u2013 " + DateHelpers::stringMMMddyyyy(when);
    const Case cases[] = {
        {"no page", std::nullopt, {}, {}},
        {"a site with a registrable name",
         "https://shop.example.com/cart",
         {"example / Tr4il-m1x"},
         {"generated-item for https://shop.example.com/cart"}},
        {"a site without one",
         "https://10.0.0.1/login",
         {dated + " / Tr4il-m1x"},
         {"generated-item for https://10.0.0.1/login"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto factory = std::make_shared<screens_test::FakeItemFactory>();
        agent->fills.clear();
        VaultItemControllerServices services;
        services.interactor = interactor;
        services.browserAgent = agent;
        services.itemFactory = factory;
        services.hostResolver = std::make_shared<NamingHosts>();
        services.now = [when] { return when; };
        auto list = VaultItemController::create(services);
        list->setVaultItemQuery(c.query);
        list->passwordGeneratorControllerDidFillStringPassword("Tr4il-m1x");
        time.advance(0.1);
        EXPECT_EQ(factory->loginSaves, c.saves);
        EXPECT_EQ(agent->fills, c.fills);
    }
}

// ---- the empty state

TEST(EmptyVaultContent, FollowsTheItemSetTheTypeAndTheProgram) {
    struct Case {
        VisibleItems visible;
        std::optional<VaultItemType> type;
        bool mainApp;
        std::string picture;
        double infoWidth, buttonWidth;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {VisibleItems::trash, std::nullopt, true, "trashBrom", 367, 0, std::nullopt},
        {VisibleItems::all, std::nullopt, true, "allItemsBrom", 263, 0, std::nullopt},
        {VisibleItems::vaultItems, VaultItemType::loginItem, false, "loginsBrom_ext", 225, 123, "Quenlock://import"},
        {VisibleItems::vaultItems, VaultItemType::loginItem, true, "loginsBrom", 255, 152, "Quenlock://import"},
        {VisibleItems::widgetCreditCards, VaultItemType::creditCardItem, false, "creditCardsBrom_ext", 267, 143,
         "Quenlock://new?type=creditCardItem"},
        {VisibleItems::vaultItems, VaultItemType::noteItem, true, "secureNotesBrom", 281, 186,
         "Quenlock://new?type=noteItem"},
    };
    for (const auto &c : cases) {
        const auto content = emptyVaultContent(c.visible, c.type, c.mainApp, !c.mainApp);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->picture.toStdString(), c.picture);
        EXPECT_EQ(content->infoWidth, c.infoWidth);
        EXPECT_EQ(content->buttonWidth, c.buttonWidth);
        if (c.buttonWidth > 0) {
            EXPECT_EQ(content->url, c.url);
        }
    }
    EXPECT_FALSE(emptyVaultContent(VisibleItems::vaultItems, VaultItemType::other, true, false));
    EXPECT_FALSE(emptyVaultContent(VisibleItems::searchResults, std::nullopt, true, false));
}

TEST_F(VaultItemListTest, ThePlaceholderBuildsWhenItsViewLoadsAndItsButtonOpensTheLink) {
    auto flags = ProcessIs::helper();
    auto placeholder = EmptyVaultItemController::create(&urls);
    placeholder->vaultItemType = VaultItemType::loginItem;
    placeholder->setVisibleItems(VisibleItems::vaultItems);
    EXPECT_TRUE(placeholder->pictureName().isEmpty());  // nothing before the view loads
    placeholder->view();
    EXPECT_EQ(placeholder->pictureName(), "loginsBrom_ext");
    EXPECT_EQ(placeholder->actionButton()->text(), "Import Logins");
    EXPECT_EQ(placeholder->actionButtonWidth(), 123);
    EXPECT_EQ(placeholder->titleHeight(), 30);
    // The type alone changes nothing until the item set is set again.
    placeholder->vaultItemType = VaultItemType::noteItem;
    EXPECT_EQ(placeholder->pictureName(), "loginsBrom_ext");
    placeholder->didPressActionButton();
    EXPECT_EQ(urls.opened, std::vector<std::string>({"Quenlock://new?type=noteItem"}));
    placeholder->setVisibleItems(VisibleItems::all);
    EXPECT_EQ(placeholder->titleHeight(), 0);
    EXPECT_TRUE(placeholder->actionButton()->isHidden());
}

TEST_F(VaultItemListTest, AnEmptyListOfOneTypeInThePopupShowsThePlaceholderUntilItemsArrive) {
    auto flags = ProcessIs::helper();
    auto list = makeList(VisibleItems::vaultItems, VaultItemType::creditCardItem);
    answer({});
    ASSERT_NE(list->emptyVaultItemController(), nullptr);
    EXPECT_EQ(list->emptyVaultItemController()->pictureName(), "creditCardsBrom_ext");
    EXPECT_EQ(list->emptyVaultItemController()->viewIfLoaded()->parentWidget(), list->view());
    EXPECT_EQ(list->recalculateControllerHeight(), 291);
    EXPECT_TRUE(list->navigatableViewControllerNavigationBarBackgroundColor().has_value());
    answer({makeCard("Card")});
    EXPECT_EQ(list->emptyVaultItemController(), nullptr);
}

TEST_F(VaultItemListTest, AnEmptyMainAppListTellsItsOwnerOnlyWhenTheVaultIsUnlocked) {
    auto flags = ProcessIs::mainApp();
    class Account final : public AccountService {
    public:
        VaultStatus status = VaultStatus::unlocked;
        int asked = 0;
        std::optional<Promise<VaultStatus>> held;  // set: the answer waits for the test
        void lockVault() override {}
        Future<VaultStatus> getVaultStatus() override {
            ++asked;
            if (held) return held->future();
            return Future<VaultStatus>::succeeded(status);
        }
        void setLockTimeout(std::int32_t, bool) override {}
        Event<VaultStatus> &vaultLockEvent() override { return event; }
        Event<VaultStatus> event;
    };
    auto account = std::make_shared<Account>();
    VaultItemControllerServices services;
    services.interactor = interactor;
    services.accountService = account;
    auto list = VaultItemController::create(services);
    list->visibleItems = VisibleItems::vaultItems;
    list->setVaultItemType(VaultItemType::loginItem);
    list->setDelegate(owner);
    list->view();
    // The status is asked for once; later reloads go by it and by its change notices.
    struct Step {
        const char *name;
        std::optional<VaultStatus> notice;
        std::vector<VaultItemPtr> items;
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {"first reload, empty", std::nullopt, {}, {"empty"}},
        {"an item came", std::nullopt, {makeLogin("Alpha")}, {"notEmpty"}},
        {"locked, emptied", VaultStatus::locked, {}, {}},
        {"unlocked again", VaultStatus::unlocked, {}, {"empty"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        owner->calls.clear();
        if (step.notice) {
            account->status = *step.notice;
            // Raised off the main thread, as the account raises it on its own queue.
            std::thread([&] { account->event.raise(*step.notice); }).join();
        }
        answer(step.items);
        time.advance(0.1);
        std::vector<std::string> told;
        for (const std::string &call : owner->calls)
            if (call == "empty" || call == "notEmpty") told.push_back(call);
        EXPECT_EQ(told, step.told);
        EXPECT_EQ(account->asked, 1);
    }
    EXPECT_FALSE(list->instructionalView()->isHidden());
    EXPECT_EQ(list->instructionalLabel()->text(), "Click the + icon below to add a login");

    // Reloads while the first question is out ask no more; the answer tells the latest state, once.
    auto slow = std::make_shared<Account>();
    slow->held.emplace();
    services.accountService = slow;
    auto ownInteractor = std::make_shared<ScriptedInteractor>();
    services.interactor = ownInteractor;
    auto second = VaultItemController::create(services);
    second->visibleItems = VisibleItems::vaultItems;
    second->setDelegate(owner);
    second->view();
    owner->calls.clear();
    for (const std::vector<VaultItemPtr> &items : {std::vector<VaultItemPtr>{}, {makeLogin("Alpha")}}) {
        ownInteractor->show(items);
        ownInteractor->raise(VaultItemChange::Kind::query);
    }
    time.advance(0.1);
    EXPECT_EQ(slow->asked, 1);
    EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "notEmpty"), 0);
    slow->held->success(VaultStatus::unlocked);
    time.advance(0.1);
    EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "notEmpty"), 1);
    EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "empty"), 0);
}

}  // namespace
