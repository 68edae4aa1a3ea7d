// The vault screen's sidebar: its rules as tables (rows, selection over dividers, types and rows, keys), the
// confirmation sheet's buttons, every icon drawn from our own drawings, and the sidebar offscreen on the test
// time: a filter row chosen, a choice the content refuses put back, action rows leaving the selection where it
// was, a dot shown by a notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/MainContent.h"
#include "Quenlock/Shell/MenuController.h"
#include "Quenlock/Shell/SidebarIcons.h"

using namespace quenlock;
using hearthcore::VaultItemType;
using hearthcore::desktop::TestTime;

namespace {

constexpr int kLeft = 123, kRight = 124, kDown = 125, kUp = 126, kReturn = 36;

TEST(SidebarRules, RowsFiltersAndTheirTypes) {
    const auto &rows = menuItems();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[5], MenuItemID::divider);
    EXPECT_EQ(rows[7], MenuItemID::divider);
    EXPECT_EQ(menuRowHeight(MenuItemID::divider), 12.0);
    EXPECT_EQ(menuRowHeight(MenuItemID::trash), 36.0);
    // Every type's row is the row of its filter, both ways.
    for (const VaultItemType type :
         {VaultItemType::loginItem, VaultItemType::noteItem, VaultItemType::creditCardItem}) {
        const auto row = rowOf(type);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(vaultItemTypeOf(rows[std::size_t(*row)]), type);
    }
    for (const MenuItemID id : {MenuItemID::allItems, MenuItemID::trash, MenuItemID::achievements, MenuItemID::divider})
        EXPECT_FALSE(vaultItemTypeOf(id).has_value());
    EXPECT_FALSE(vaultItemTypeOf(std::nullopt).has_value());
    // Every row but the divider has a title and both icons.
    for (const auto &[id, item] : makeMenuItemInfo()) {
        if (id == MenuItemID::divider) continue;
        EXPECT_TRUE(item.name && !item.name->isEmpty());
        EXPECT_TRUE(item.iconPath && item.iconActivePath);
        EXPECT_EQ(isActionRow(id), id == MenuItemID::addNewDevice || id == MenuItemID::shareYourBrom);
    }
}

TEST(SidebarRules, ASelectionNeverLandsOnADividerOrOutside) {
    const auto &rows = menuItems();
    struct Case {
        std::optional<int> current;
        int proposed;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {0, 1, 1}, {0, 5, 0}, {6, 7, 6}, {std::nullopt, 5, std::nullopt}, {2, -1, 2}, {2, 10, 2}, {4, 9, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(allowedSelection(rows, c.current, c.proposed), c.expected)
            << "from " << c.current.value_or(-1) << " to " << c.proposed;
}

TEST(SidebarRules, KeysInTheSidebar) {
    struct Case {
        int key;
        bool delegate;
        std::optional<MenuItemID> selected;
        MenuKeyOutcome expected;
    };
    const Case cases[] = {
        {kLeft, true, MenuItemID::logins, MenuKeyOutcome::swallowed},
        {kLeft, false, MenuItemID::logins, MenuKeyOutcome::notHandled},
        {kRight, true, MenuItemID::logins, MenuKeyOutcome::moveFocusToList},
        {kRight, false, MenuItemID::logins, MenuKeyOutcome::notHandled},
        {kDown, true, MenuItemID::achievements, MenuKeyOutcome::swallowed},
        {kDown, true, MenuItemID::trash, MenuKeyOutcome::moveSelection},
        {kUp, true, MenuItemID::achievements, MenuKeyOutcome::moveSelection},
        {kUp, false, std::nullopt, MenuKeyOutcome::moveSelection},
        {kReturn, true, MenuItemID::logins, MenuKeyOutcome::notHandled},
    };
    for (const Case &c : cases) EXPECT_EQ(menuKeyOutcome(c.key, c.delegate, c.selected), c.expected) << "key " << c.key;
}

TEST(ConfirmationSheetRules, ButtonsFillFromTheRightAndReturnNeverDestroys) {
    using B = ConfirmationSheetButton;
    using Slots = std::array<std::optional<B>, 3>;
    EXPECT_EQ(buttonSlots({}), (Slots{}));
    EXPECT_EQ(buttonSlots({B::save}), (Slots{std::nullopt, std::nullopt, B::save}));
    EXPECT_EQ(buttonSlots({B::cancel, B::save}), (Slots{std::nullopt, B::cancel, B::save}));
    EXPECT_EQ(buttonSlots({B::discard, B::cancel, B::save}), (Slots{B::discard, B::cancel, B::save}));
    // A fourth button has no slot.
    EXPECT_EQ(buttonSlots({B::discard, B::cancel, B::save, B::deleteItem}), (Slots{B::discard, B::cancel, B::save}));

    EXPECT_EQ(returnKeyAnswer({B::discard, B::cancel, B::save}), B::save);
    EXPECT_EQ(returnKeyAnswer({B::cancel, B::deleteItem}), std::nullopt);
    EXPECT_EQ(returnKeyAnswer({B::cancel, B::discard}), std::nullopt);
    EXPECT_EQ(returnKeyAnswer({}), std::nullopt);

    EXPECT_EQ(confirmationSheetButton(4), B::save);
    EXPECT_EQ(confirmationSheetButton(5), std::nullopt);
    EXPECT_EQ(confirmationSheetButton(-1), std::nullopt);
    EXPECT_TRUE(titleOf(B::error).isEmpty());
    EXPECT_EQ(titleOf(B::deleteItem), QStringLiteral("Delete"));
}

TEST(SidebarIcons, EveryRowsIconIsDrawnInItsInk) {
    hearthcore::desktop::testApplication();
    for (const auto &[id, item] : makeMenuItemInfo()) {
        for (const auto &name : {item.iconPath, item.iconActivePath}) {
            if (!name) continue;
            const auto image = drawSidebarIcon(*name, QColor(Qt::red), 40);
            ASSERT_TRUE(image.has_value()) << name->toStdString() << " is missing";
            // Something is drawn, and in the ink asked for.
            bool inked = false;
            for (int y = 0; y < image->height() && !inked; ++y)
                for (int x = 0; x < image->width() && !inked; ++x) {
                    const QColor pixel = image->pixelColor(x, y);
                    inked = pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 40;
                }
            EXPECT_TRUE(inked) << name->toStdString() << " draws nothing in its ink";
        }
    }
    EXPECT_FALSE(drawSidebarIcon(QStringLiteral("no-such-icon"), Qt::red, 40).has_value());
}

// A content whose answer to "may the item be left" the test gives, later.
class HeldContent final : public MainContentController {
public:
    std::shared_ptr<hearthcore::desktop::ViewController> viewController() override { return nullptr; }
    void setOwner(std::weak_ptr<MainContentOwner>) override {}
    void setVaultItemController(std::shared_ptr<hearthcore::screens::VaultItemController>,
                                std::optional<double>) override {}
    std::shared_ptr<hearthcore::screens::VaultItemController> vaultItemController() const override { return nullptr; }
    void showActiveViewController(std::shared_ptr<hearthcore::desktop::ViewController>, bool) override {}
    std::shared_ptr<hearthcore::desktop::ViewController> activeViewController() const override { return nullptr; }
    void showItemPane() override {}
    void setItemPaneHidden(bool) override {}
    void setControlsHidden(bool) override {}
    void confirmLeavingCurrentItem(std::function<void(bool)> completion) override {
        if (answerAtOnce)
            completion(*answerAtOnce);
        else
            held = std::move(completion);
    }
    void performVerb(const hearthcore::screens::VaultItemVerb &) override {}

    std::optional<bool> answerAtOnce = true;
    std::function<void(bool)> held;
};

class RecordingOwner final : public MenuControllerDelegate {
public:
    MainContentController *mainContentController() const override { return content.get(); }
    void updateFocus(hearthcore::desktop::ViewController *) override {}
    bool menuItemSelected(MenuItemID id) override {
        chosen.push_back(id);
        return true;
    }
    bool moveFocusToList() override { return true; }
    void showNewDeviceKeyProvideKeyWindow() override { ++newDeviceWindows; }

    std::shared_ptr<HeldContent> content = std::make_shared<HeldContent>();
    std::vector<MenuItemID> chosen;
    int newDeviceWindows = 0;
};

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override {
        hearthcore::desktop::testApplication();
        menu = MenuController::create({});
        menu->setDelegate(owner);
        menu->view()->resize(MenuController::kWidth, 480);
        menu->view()->show();
        time.advance(0.1);
    }
    void TearDown() override {
        menu.reset();
        time.advance(0.1);
    }

    TestTime time;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<MenuController> menu;
};

TEST_F(SidebarTest, AFilterRowIsChosenAndDrawnSelected) {
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::allItems);
    menu->proposeSelection(3);
    time.advance(0.1);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::creditCards);
    EXPECT_EQ(menu->selectedMenuItemType(), VaultItemType::creditCardItem);
    ASSERT_FALSE(owner->chosen.empty());
    EXPECT_EQ(owner->chosen.back(), MenuItemID::creditCards);
    for (int row = 0; row < int(menuItems().size()); ++row) {
        auto *view = menu->rowView(row);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->didSelect, row == 3) << row;
    }
    // A divider is never selected.
    menu->proposeSelection(5);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::creditCards);
    // The type's own row is found from the type.
    menu->selectMenuItem(VaultItemType::noteItem, false);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::secureNotes);
    menu->selectMenuItem(MenuItemID::allItems);
    menu->selectMenuItem(VaultItemType::loginItem, true);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::allItems) << "All Items stays when asked to";
}

TEST_F(SidebarTest, AChoiceTheContentRefusesIsPutBack) {
    owner->content->answerAtOnce = std::nullopt;
    owner->chosen.clear();
    menu->proposeSelection(4);
    ASSERT_TRUE(owner->content->held);
    EXPECT_TRUE(owner->chosen.empty()) << "nothing is applied before the content answers";
    owner->content->held(false);
    time.advance(0.1);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::allItems);
    EXPECT_TRUE(menu->rowView(0)->didSelect);
    EXPECT_FALSE(menu->rowView(4)->didSelect);
    EXPECT_TRUE(owner->chosen.empty());

    menu->proposeSelection(4);
    owner->content->held(true);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::trash);
    ASSERT_EQ(owner->chosen.size(), 1u);
    EXPECT_EQ(owner->chosen.back(), MenuItemID::trash);
}

TEST_F(SidebarTest, ActionRowsActAndLeaveTheSelectionWhereItWas) {
    menu->proposeSelection(1);
    menu->proposeSelection(8);  // Add a New Device
    ASSERT_TRUE(time.advanceUntil([&] { return owner->newDeviceWindows == 1; }, 2.0));
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::logins);
    EXPECT_TRUE(menu->rowView(1)->didSelect);
    EXPECT_FALSE(menu->rowView(8)->didSelect);

    menu->proposeSelection(9);  // Share Your Brom
    EXPECT_EQ(owner->chosen.back(), MenuItemID::shareYourBrom);
    EXPECT_EQ(menu->selectedMenuItemID(), MenuItemID::logins);
}

TEST_F(SidebarTest, ANoticeShowsAndHidesARowsDot) {
    auto *badge = menu->rowView(6)->notificationBadge();
    EXPECT_TRUE(badge->isHidden());
    menuItemNotifications().raise({MenuItemID::achievements, true});
    ASSERT_TRUE(time.advanceUntil([&] { return !badge->isHidden(); }, 2.0));
    menuItemNotifications().raise({MenuItemID::achievements, false});
    ASSERT_TRUE(time.advanceUntil([&] { return badge->isHidden(); }, 2.0)) << "the dot shrinks away and hides";
    // A dot on a row of another sidebar's id never shows on a divider.
    menu->setNotificationBadge(MenuItemID::divider, true);
    time.advance(0.5);
    EXPECT_TRUE(menu->rowView(5)->notificationBadge()->isHidden());
}

}  // namespace
