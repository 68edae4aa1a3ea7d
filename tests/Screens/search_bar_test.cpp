// The search bar on the manual test time: the debounce, the owner's refusal in the app, the result list pushed
// and popped in the helper, Escape, the keys the bar keeps, and the report of broken autofill; the compound
// search field's caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Screens/Common/FeedbackWindowController.h"
#include "Hearthcore/Screens/List/SearchBarController.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using screens_test::ProcessIs;

namespace {

class RecordingList final : public SearchResultList {
public:
    explicit RecordingList(std::vector<std::string> &log) : log_(log) {}
    std::shared_ptr<desktop::ViewController> viewController() override { return controller_; }
    void setVaultItemQuery(const QString &query) override { log_.push_back("query " + query.toStdString()); }

private:
    std::vector<std::string> &log_;
    std::shared_ptr<desktop::ViewController> controller_ = std::make_shared<desktop::QLViewController>();
};

class RecordingOwner final : public SearchBarControllerDelegate {
public:
    explicit RecordingOwner(std::vector<std::string> &log) : log_(log) {}
    void searchBarControllerShouldUpdateSearch(std::function<void(bool)> completion) override {
        log_.push_back("ask");
        completion(allow);
    }
    void searchBarControllerFocusDidChange(SearchBarController &, SearchResultList *) override {}
    void searchBarControllerDidPressDownArrow(SearchBarController &) override { log_.push_back("down"); }
    void searchBarControllerShowSearchResults(const std::shared_ptr<SearchResultList> &) override {
        log_.push_back("show");
    }
    void searchBarControllerHideSearchResults() override { log_.push_back("hide"); }
    bool allow = true;

private:
    std::vector<std::string> &log_;
};

struct SearchBarTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    std::vector<std::string> log;
    desktop::RecordingUrlOpener urls;

    std::shared_ptr<SearchBarController> makeBar() {
        SearchBarServices services;
        services.makeResultList = [this] {
            log.push_back("new list");
            return std::make_shared<RecordingList>(log);
        };
        services.urls = &urls;
        auto bar = SearchBarController::create(std::move(services));
        bar->view()->show();
        return bar;
    }
    void type(SearchBarController &bar, const QString &text) {
        bar.searchTextField()->setText(text);
        bar.controlTextDidChange();
    }
};

TEST_F(SearchBarTest, QuickKeystrokesRunOneSearchForTheWholeTextAfterTheLastKey) {
    ProcessIs app = ProcessIs::mainApp();
    auto bar = makeBar();
    auto owner = std::make_shared<RecordingOwner>(log);
    bar->setDelegate(owner);
    bar->searchFieldDidBecomeFirstResponder(*bar->searchTextField());
    type(*bar, "a");
    time.advance(0.2);
    type(*bar, "ab");
    time.advance(0.2);
    type(*bar, "abc");
    time.advance(0.25);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(bar->isSearchPending());
    time.advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"ask", "new list", "show", "query abc"}));
    EXPECT_EQ(bar->lastSearchTerm(), "abc");
    EXPECT_TRUE(bar->searchClearButton()->isVisibleTo(bar->view()));
}

TEST_F(SearchBarTest, InTheAppARefusedChangeBringsBackThePreviousSearch) {
    ProcessIs app = ProcessIs::mainApp();
    auto bar = makeBar();
    auto owner = std::make_shared<RecordingOwner>(log);
    bar->setDelegate(owner);
    bar->searchFieldDidBecomeFirstResponder(*bar->searchTextField());
    type(*bar, "mail");
    time.advance(0.4);
    owner->allow = false;
    type(*bar, "mailx");
    time.advance(0.4);
    EXPECT_EQ(bar->searchTextField()->text(), "mail");
    EXPECT_EQ(bar->lastSearchTerm(), "mail");
    EXPECT_EQ(log.back(), "ask");
}

TEST_F(SearchBarTest, TheHelperPushesAndPopsItsResultListAndSearchesOnlyWhileFocused) {
    ProcessIs helper = ProcessIs::helper();
    auto navigation = std::make_shared<desktop::NavigationController>();
    navigation->setRootViewController(std::make_shared<desktop::QLViewController>());
    navigation->view()->show();
    time.settle();
    auto bar = makeBar();
    bar->setNavigationController(navigation.get());

    type(*bar, "bank");  // not focused: no search
    time.advance(0.5);
    EXPECT_TRUE(log.empty());

    bar->setSearchBarFocused(true);
    bar->searchFieldDidBecomeFirstResponder(*bar->searchTextField());
    type(*bar, "bank");
    time.advance(0.4);
    EXPECT_EQ(log, (std::vector<std::string>{"new list", "query bank"}));
    ASSERT_NE(bar->searchViewController(), nullptr);
    time.settle();
    EXPECT_EQ(navigation->topViewController(), bar->searchViewController()->viewController().get());

    EXPECT_FALSE(bar->keyUp(53));  // Escape clears, pops the list and passes the key on
    time.settle();
    EXPECT_EQ(bar->searchViewController(), nullptr);
    EXPECT_EQ(bar->lastSearchTerm(), "bank");
    EXPECT_NE(navigation->topViewController(), nullptr);
    log.clear();
    bar->keyUp(53);  // an empty field: nothing
    EXPECT_TRUE(log.empty());

    type(*bar, "x");  // typing again brings a fresh list
    time.advance(0.4);
    EXPECT_EQ(log.front(), "new list");
}

TEST_F(SearchBarTest, TheBarKeepsDeleteKeysAndInTheAppTheSideArrowsOfItsFocusedField) {
    ProcessIs app = ProcessIs::mainApp();
    auto bar = makeBar();
    auto owner = std::make_shared<RecordingOwner>(log);
    bar->setDelegate(owner);
    EXPECT_TRUE(bar->keyUp(51));
    EXPECT_TRUE(bar->keyUp(117));
    EXPECT_FALSE(bar->keyUp(123));
    bar->searchFieldDidBecomeFirstResponder(*bar->searchTextField());
    EXPECT_TRUE(bar->keyUp(123));
    EXPECT_TRUE(bar->keyUp(124));
    EXPECT_FALSE(bar->keyUp(125));
    QTest::keyRelease(bar->searchTextField(), Qt::Key_Down);  // a real release is heard once
    EXPECT_EQ(log, (std::vector<std::string>{"down", "down"}));
}

TEST_F(SearchBarTest, ReportingBrokenAutofillShowsThePageQueryInTheFeedbackWindow) {
    auto bar = makeBar();
    bar->lastQuery = "https://shop.example/login?next=cart";
    bar->reportBrokenAutofill();
    ASSERT_NE(bar->feedbackWindow(), nullptr);
    EXPECT_TRUE(bar->feedbackWindow()->window()->isVisible());
    EXPECT_EQ(bar->feedbackWindow()->populatedTextView()->toPlainText(), "https://shop.example/login?next=cart");
    bar->feedbackWindow()->window()->close();

    bar->openQuenlock();
    bar->preferences();
    EXPECT_EQ(urls.opened, (std::vector<std::string>{"Quenlock://open", "Quenlock://settings"}));
}

TEST_F(SearchBarTest, TheCompoundFieldPutsTheCaretAfterTheTextAndLaysOutItsSquareImage) {
    SearchTextField field;
    field.resize(200, 30);
    field.show();
    field.setStringValue("hello");
    field.textField()->selectAll();
    field.becomeFirstResponder();
    EXPECT_FALSE(field.textField()->hasSelectedText());
    EXPECT_EQ(field.textField()->cursorPosition(), 5);
    EXPECT_EQ(field.imageView()->geometry(), QRect(8, 8, 14, 14));
    EXPECT_EQ(field.textField()->x(), 30);
    EXPECT_EQ(field.textField()->geometry().center().y(), field.rect().center().y());
}

}  // namespace
