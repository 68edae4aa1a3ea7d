// The settings window's controls offscreen: the check box bound to one stored setting (read into the box, a
// click written back, disabled while a call is under way, the state put back after a failed write, the
// default shown when the setting cannot be read, the pane's idle-timeout controls told when their box has
// loaded), its ticked picture, the label's own opacity and the button's highlight while held.
#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <deque>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Common/SettingsControls.h"

namespace {

using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::PropertyList;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::UserDefaultKey;
using namespace quenlock;

// Reads and writes answer when the test says: each call waits in its list.
class HeldSettings final : public hearthcore::UserSettingsService {
public:
    Future<Unit> setDefaults(bool) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> setValue(const PropertyList &value, UserDefaultKey key) override {
        written.emplace_back(key, value);
        return writes.emplace_back().future();
    }
    Future<PropertyList> getValue(UserDefaultKey key) override {
        readKeys.push_back(key);
        return reads.emplace_back().future();
    }
    Future<Unit> userDidInteract() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> userDidCloseWindow() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> userDidQuitApplication() override { return Future<Unit>::succeeded(Unit{}); }

    std::deque<Promise<PropertyList>> reads;
    std::deque<Promise<Unit>> writes;
    std::vector<UserDefaultKey> readKeys;
    std::vector<std::pair<UserDefaultKey, PropertyList>> written;
};

class IdlePane final : public SettingsCheckboxDelegate {
public:
    SettingsCheckbox *lockAfterIdleCheckbox() const override { return box; }
    void loadTimeout(bool selectClosest) override { loads.push_back(selectClosest); }
    SettingsCheckbox *box = nullptr;
    std::vector<bool> loads;
};

class SettingsControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    SettingsControlsTest() {
        box.setUserSettingsService(settings);
        box.resize(240, 24);
        box.show();
    }
    // Loads the box with the key and answers the read with `value`, or fails it.
    void load(UserDefaultKey key, std::optional<PropertyList> value) {
        box.setOption(key);
        box.loadState();
        EXPECT_FALSE(box.isEnabled());
        if (value) {
            settings->reads.back().success(*value);
        } else {
            settings->reads.back().failure(SharedError::agentError(hearthcore::AgentError::serviceNotStarted));
        }
        time.settle();
    }

    hearthcore::desktop::TestTime time;
    std::shared_ptr<HeldSettings> settings = std::make_shared<HeldSettings>();
    SettingsCheckbox box{"Lock the vault when the computer sleeps"};
};

TEST_F(SettingsControlsTest, TheBoxShowsTheStoredValueAndOnlyATrueBooleanTicksIt) {
    struct Case {
        PropertyList stored;
        bool ticked;
    };
    const Case cases[] = {{PropertyList(true), true},
                          {PropertyList(false), false},
                          {PropertyList(1), false},
                          {PropertyList("true"), false},
                          {PropertyList(), false}};
    for (const Case &c : cases) {
        box.setChecked(!c.ticked);
        load(UserDefaultKey::lockVaultOnSleep, c.stored);
        EXPECT_TRUE(box.isEnabled());
        EXPECT_EQ(box.isChecked(), c.ticked);
    }
    EXPECT_EQ(settings->readKeys.back(), UserDefaultKey::lockVaultOnSleep);
}

TEST_F(SettingsControlsTest, ASettingThatCannotBeReadShowsItsDefaultAndStaysUsable) {
    // Locking after a time idle is on by default, locking when the window closes is off.
    load(UserDefaultKey::lockVaultAfterIdle, std::nullopt);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_TRUE(box.isChecked());
    load(UserDefaultKey::lockAfterAppWindowClosed, std::nullopt);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_FALSE(box.isChecked());
}

TEST_F(SettingsControlsTest, AClickIsWrittenWhileTheBoxWaitsAndAFailedWritePutsTheStateBack) {
    load(UserDefaultKey::lockVaultOnSleep, PropertyList(false));
    QTest::mouseClick(&box, Qt::LeftButton);
    box.saveState();
    EXPECT_FALSE(box.isEnabled());
    ASSERT_EQ(settings->written.size(), 1u);
    EXPECT_EQ(settings->written[0], std::make_pair(UserDefaultKey::lockVaultOnSleep, PropertyList(true)));
    QTest::mouseClick(&box, Qt::LeftButton);  // a disabled box takes no second click
    EXPECT_TRUE(box.isChecked());
    settings->writes.back().success(Unit{});
    time.settle();
    EXPECT_TRUE(box.isEnabled());
    EXPECT_TRUE(box.isChecked());

    QTest::mouseClick(&box, Qt::LeftButton);
    box.saveState();
    settings->writes.back().failure(SharedError::persistenceError(hearthcore::PersistenceError::persistFailed));
    time.settle();
    EXPECT_TRUE(box.isEnabled());
    EXPECT_TRUE(box.isChecked());  // as it was before the click
    EXPECT_EQ(settings->written.back().second, PropertyList(false));
}

TEST_F(SettingsControlsTest, WithoutAnOptionTheBoxCallsNothing) {
    box.loadState();
    box.saveState();
    EXPECT_TRUE(box.isEnabled());
    EXPECT_TRUE(settings->readKeys.empty());
    EXPECT_TRUE(settings->written.empty());
}

TEST_F(SettingsControlsTest, TheLockAfterIdleBoxTellsItsPaneOnceLoadedAndOtherBoxesDoNot) {
    auto pane = std::make_shared<IdlePane>();
    box.setDelegate(pane);
    load(UserDefaultKey::lockVaultOnSleep, PropertyList(true));
    EXPECT_TRUE(pane->loads.empty());
    pane->box = &box;
    load(UserDefaultKey::lockVaultAfterIdle, PropertyList(true));
    load(UserDefaultKey::lockVaultAfterIdle, std::nullopt);
    EXPECT_EQ(pane->loads, (std::vector<bool>{true, true}));
}

TEST_F(SettingsControlsTest, AnAnswerAfterTheBoxWentIsDropped) {
    auto gone = std::make_unique<SettingsCheckbox>();
    gone->setUserSettingsService(settings);
    gone->setOption(UserDefaultKey::addToMenuBar);
    gone->loadState();
    gone.reset();
    settings->reads.back().success(PropertyList(true));
    time.settle();
    SUCCEED();
}

TEST_F(SettingsControlsTest, ATickedBoxDrawsItsOwnPictureAndAnUntickedOneTheStandardMark) {
    QWidget window;
    SettingsCheckbox shown("Launch at login", &window);
    shown.resize(220, 24);
    window.resize(220, 40);
    window.show();
    const QImage picture = defaultCheckedImage(16, 1.0);
    ASSERT_FALSE(picture.isNull());
    const QColor accent = picture.pixelColor(4, 4);  // the filled box, away from the tick
    QStyleOptionButton option;
    option.initFrom(&shown);
    const QRect indicator = shown.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &shown);
    const QPoint inside = indicator.topLeft() + QPoint(indicator.width() / 4, indicator.height() / 4);

    shown.setChecked(true);
    const QColor ticked = shown.grab().toImage().pixelColor(inside);
    EXPECT_LT(std::abs(ticked.red() - accent.red()) + std::abs(ticked.green() - accent.green()) +
                  std::abs(ticked.blue() - accent.blue()),
              30)
        << ticked.name().toStdString() << " against " << accent.name().toStdString();
    shown.setChecked(false);
    const QColor unticked = shown.grab().toImage().pixelColor(inside);
    EXPECT_NE(unticked, ticked);
}

TEST_F(SettingsControlsTest, TheLabelDrawsThroughAnOpacityOnlyOnceGivenOneAndTheButtonHighlightsWhileHeld) {
    SettingsLabel label("Lock after");
    label.setAlpha(1.0F);
    EXPECT_FALSE(label.isLayerBacked());
    EXPECT_EQ(label.graphicsEffect(), nullptr);
    label.setAlpha(0.5F);
    EXPECT_TRUE(label.isLayerBacked());
    EXPECT_DOUBLE_EQ(hearthcore::desktop::alpha(label), 0.5);
    label.setAlpha(1.0F);
    EXPECT_TRUE(label.isLayerBacked());
    EXPECT_DOUBLE_EQ(hearthcore::desktop::alpha(label), 1.0);

    QWidget window;
    SettingsButton button("Change", &window);
    button.resize(120, 30);
    QWidget highlight(&window);
    highlight.show();
    button.setHighlightedView(&highlight);
    window.show();
    EXPECT_TRUE(highlight.isHidden());
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(highlight.isVisible());
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_TRUE(highlight.isHidden());
}

}  // namespace
