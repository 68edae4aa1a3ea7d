// Styles, the registry and themes on real widgets (offscreen): the order styles combine and apply in,
// registration by name, theme changes over weakly held components, and styles reapplied after layout.
#include "Hearthcore/Desktop/Style/Style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <memory>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"

using namespace hearthcore::desktop;

namespace {

std::shared_ptr<Style<QLabel>> textStyle(const QString &text) {
    return Style<QLabel>::make({StyleProp<QLabel>::set("text", text, &QLabel::setText)});
}

// A style that logs "<tag>:<object name>" for each widget it reaches.
std::shared_ptr<Style<QWidget>> logging(std::vector<std::string> &log, std::string tag) {
    return Style<QWidget>::make({StyleProp<QWidget>::call(
        [&log, tag](QWidget &w) { log.push_back(tag + ":" + w.objectName().toStdString()); })});
}

class StyleTest : public ::testing::Test {
protected:
    StyleTest() { testApplication(); }
    ~StyleTest() override {
        for (const auto &name : themes) Stylor::shared().removeTheme(name);
    }
    std::shared_ptr<Theme> theme(const std::string &name, Styles styles) {
        themes.push_back(name);
        return Theme::Builder([styles](Theme::Builder &) { return styles; }).build()->registered(name);
    }
    std::vector<std::string> themes;
};

}  // namespace

TEST_F(StyleTest, CombinedStylesApplyLeftThenRight) {
    auto a = textStyle("A"), b = textStyle("B");
    auto sum = *a + *b;
    ASSERT_EQ(sum->properties().size(), 2u);
    QLabel label;
    sum->apply(label);
    EXPECT_EQ(label.text(), "B");
    EXPECT_EQ(a->properties().size(), 1u);  // the operands are unchanged
    (*b + *a)->apply(label);
    EXPECT_EQ(label.text(), "A");

    // All or nothing: a property of another class makes the sum empty.
    auto mixed = Style<QLabel>::make({StyleProp<QWidget>::set("toolTip", QString("t"), &QWidget::setToolTip)});
    EXPECT_TRUE((*a + *mixed)->properties().empty());

    // A property of another class leaves the widget alone.
    QPushButton button("keep");
    a->apply(button);
    EXPECT_EQ(button.text(), "keep");

    const std::string described = a->properties()[0]->debugDescription();
    EXPECT_EQ(described, "Key: QLabel, text; Value: QString, A:;");
    EXPECT_EQ(SecureNoteStyle::readOnlyText()->properties()[0]->debugDescription(), "");
}

TEST_F(StyleTest, RegistrationByNameReplacesAndRemoves) {
    auto first = textStyle("1"), second = textStyle("2");
    registered(first, "Test.Replaced");
    registered(second, "Test.Replaced");
    EXPECT_EQ(Stylor::shared().style("Test.Replaced"), second);
    unregisterStyle("Test.Replaced");
    EXPECT_EQ(Stylor::shared().style("Test.Replaced"), nullptr);
    unregisterStyle("Test.Replaced");  // nothing there: nothing happens

    StyleConfigurator().configure();
    StyleConfigurator().configure();
    EXPECT_EQ(Stylor::shared().style("VaultDetail.TextField"), VaultDetailStyle::textField());
    EXPECT_EQ(FormfieldStyle::contentField(), FormfieldStyle::titleField());
    QLabel label;
    setStyleName(label, "VaultDetail.TextField VaultDetail.DateText");
    EXPECT_EQ(label.font().pointSizeF(), 12);  // the later style wins
    EXPECT_EQ(label.palette().color(QPalette::WindowText), catalogueColor("QLSubTextColor"));
    EXPECT_EQ(styleName(label), "VaultDetail.TextField VaultDetail.DateText");
}

TEST_F(StyleTest, StyleNamesSplitAtSingleSpaces) {
    registered(textStyle("one"), "Test.One");
    registered(textStyle("two"), "Test.Two");
    QLabel label;
    setStyleName(label, "Test.One  Test.Two");
    EXPECT_EQ(styleNames(label), (std::vector<std::string>{"Test.One", "", "Test.Two"}));
    EXPECT_EQ(label.text(), "two");
    setStyleName(label, std::nullopt);
    EXPECT_EQ(styleName(label), std::nullopt);
    EXPECT_EQ(label.text(), "two");  // what the styles set stays
    setStyleName(label, "");
    EXPECT_EQ(styleName(label), "");
    unregisterStyle("Test.One");
    unregisterStyle("Test.Two");
}

TEST_F(StyleTest, ThemesReachComponentsStyleByStyle) {
    std::vector<std::string> log;
    theme("Test.Order", {logging(log, "s1"), logging(log, "s2")});
    QWidget w1, w2;
    w1.setObjectName("w1");
    w2.setObjectName("w2");
    setAllowsThemeChange(w1, true);
    setAllowsThemeChange(w2, true);
    EXPECT_TRUE(Stylor::shared().setCurrent("Test.Order"));
    EXPECT_EQ(log, (std::vector<std::string>{"s1:w1", "s1:w2", "s2:w1", "s2:w2"}));

    // An unknown theme, a theme never registered, one unregistered: false, and nothing applied.
    log.clear();
    EXPECT_FALSE(Stylor::shared().setCurrent("Test.NoSuchTheme"));
    auto loose = Theme::Builder([&log](Theme::Builder &) { return Styles{logging(log, "x")}; }).build();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(loose->setCurrent());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Please register the theme first.\n");
    loose->registered("Test.Loose");
    loose->unregistered("Test.Loose");
    EXPECT_FALSE(loose->setCurrent());
    EXPECT_TRUE(log.empty());

    // A theme without styles applies and changes nothing.
    theme("Test.Empty", {});
    EXPECT_TRUE(Stylor::shared().setCurrent("Test.Empty"));
    EXPECT_TRUE(log.empty());

    // Each build is a new theme, the callback run again.
    int runs = 0;
    Theme::Builder builder([&runs](Theme::Builder &) {
        ++runs;
        return Styles{};
    });
    EXPECT_NE(builder.build(), builder.build());
    EXPECT_EQ(runs, 2);
}

TEST_F(StyleTest, AllowsThemeChangeRegistersOnEachSwitchOn) {
    std::vector<std::string> log;
    theme("Test.Twice", {logging(log, "s")});
    QWidget once, twice;
    once.setObjectName("once");
    twice.setObjectName("twice");
    setAllowsThemeChange(once, true);
    setAllowsThemeChange(once, true);  // already on: not again
    setAllowsThemeChange(twice, true);
    setAllowsThemeChange(twice, false);
    EXPECT_FALSE(allowsThemeChange(twice));
    setAllowsThemeChange(twice, true);
    EXPECT_TRUE(allowsThemeChange(twice));
    Stylor::shared().setCurrent("Test.Twice");
    EXPECT_EQ(log, (std::vector<std::string>{"s:once", "s:twice", "s:twice"}));

    // A widget that joins afterwards keeps its look until the next theme change.
    QWidget late;
    late.setObjectName("late");
    log.clear();
    setAllowsThemeChange(late, true);
    EXPECT_TRUE(log.empty());
}

TEST_F(StyleTest, DeadComponentsArePrunedAndOthersKeptInOrder) {
    Stylor registry;
    auto kept = std::make_unique<QWidget>(), gone = std::make_unique<QWidget>(), last = std::make_unique<QWidget>();
    QObject notAWidget;
    registry.addComponent(kept.get());
    registry.addComponent(gone.get());
    registry.addComponent(&notAWidget);
    registry.addComponent(last.get());
    gone.reset();
    EXPECT_EQ(registry.componentEntries(), 4u);
    EXPECT_EQ(registry.getComponents(), (std::vector<QWidget *>{kept.get(), last.get()}));
    EXPECT_EQ(registry.componentEntries(), 3u);  // the object that is no widget stays registered
    kept.reset();
    last.reset();
    std::vector<std::string> log;
    registry.addTheme(Theme::Builder([&log](Theme::Builder &) { return Styles{logging(log, "s")}; }).build(), "t");
    EXPECT_TRUE(registry.setCurrent("t"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(registry.componentEntries(), 1u);
}

TEST_F(StyleTest, AttachedStylesApplyAgainAfterLayoutAndResize) {
    // More registries install no further hook: each layout pass applies each attached style once.
    Stylor second, third;
    std::vector<std::string> attachedLog, namedLog;
    registered(logging(namedLog, "named"), "Test.Named");
    QWidget widget;
    widget.setObjectName("w");
    setStyleNames(widget, {"Test.Named"});
    setStyles(widget, {logging(attachedLog, "a"), logging(attachedLog, "b")});
    EXPECT_TRUE(attachedLog.empty());  // at the next layout pass
    QApplication::sendPostedEvents(&widget, QEvent::LayoutRequest);
    EXPECT_EQ(attachedLog, (std::vector<std::string>{"a:w", "b:w"}));
    widget.resize(120, 40);
    widget.show();
    QApplication::processEvents();
    EXPECT_GE(attachedLog.size(), 4u);
    EXPECT_EQ(attachedLog[2], "a:w");
    EXPECT_EQ(namedLog.size(), 1u);  // named styles apply when written, not after layout
    updateStyle(widget);
    EXPECT_EQ(attachedLog.back(), "b:w");
    unregisterStyle("Test.Named");
}
