// Screens by name: the tree comes with every declared outlet checked; a screen with a missing, mistyped or
// stray outlet is refused and its tree destroyed.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/ScreenFactory.h"

using namespace hearthcore::desktop;

namespace {

struct Built {
    QPointer<QWidget> root;
};

// A screen with a title and a button; `connect` says which outlets the builder connects, and how.
ScreenFactory::Builder builder(Built &built,
                               std::function<void(Outlets &, QWidget *, QLabel *, QPushButton *)> connect) {
    return [&built, connect](Outlets &outlets) {
        auto root = std::make_unique<QLView>();
        auto *title = new QLabel("Title", root.get());
        auto *button = new QPushButton("Go", root.get());
        built.root = root.get();
        connect(outlets, root.get(), title, button);
        return root;
    };
}

const std::vector<OutletSpec> kOutlets = {outlet<QLabel>("titleLabel"), outlet<QPushButton>("goButton")};

}  // namespace

TEST(ScreenFactory, BuildsAScreenWithItsCheckedOutlets) {
    testApplication();
    ScreenFactory factory;
    Built built;
    factory.add("Sample", "sampleView", kOutlets, builder(built, [](Outlets &o, QWidget *, QLabel *t, QPushButton *b) {
                    o.connect("titleLabel", t);
                    o.connect("goButton", b);
                }));
    EXPECT_TRUE(factory.contains("Sample", "sampleView"));
    BuiltScreen screen = factory.build("Sample", "sampleView");
    ASSERT_TRUE(screen) << screen.error;
    EXPECT_TRUE(screen.error.empty());
    ASSERT_NE(screen.outlets.get<QLabel>("titleLabel"), nullptr);
    EXPECT_EQ(screen.outlets.get<QLabel>("titleLabel")->text(), "Title");
    EXPECT_EQ(screen.outlets.get<QLabel>("goButton"), nullptr);  // a button is no label
    // Outlets are weak: a part the tree deletes reads as none.
    delete screen.outlets.get<QPushButton>("goButton");
    EXPECT_EQ(screen.outlets.find("goButton"), nullptr);
}

TEST(ScreenFactory, RefusesScreensWhoseOutletsDoNotCheck) {
    testApplication();
    struct Case {
        const char *what;
        std::function<void(Outlets &, QWidget *, QLabel *, QPushButton *)> connect;
        const char *error;
    } cases[] = {
        {"a missing outlet", [](Outlets &o, QWidget *, QLabel *t, QPushButton *) { o.connect("titleLabel", t); },
         "the screen \"Sample/sampleView\" does not connect its outlet \"goButton\""},
        {"an outlet of the wrong class",
         [](Outlets &o, QWidget *, QLabel *t, QPushButton *) {
             o.connect("titleLabel", t);
             o.connect("goButton", t);
         },
         "the outlet \"goButton\" of \"Sample/sampleView\" is a QLabel, not a QPushButton"},
        {"an outlet outside the tree",
         [](Outlets &o, QWidget *, QLabel *t, QPushButton *) {
             static QPushButton stray;
             o.connect("titleLabel", t);
             o.connect("goButton", &stray);
         },
         "the outlet \"goButton\" of \"Sample/sampleView\" lies outside the screen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFactory factory;
        Built built;
        factory.add("Sample", "sampleView", kOutlets, builder(built, c.connect));
        BuiltScreen screen = factory.build("Sample", "sampleView");
        EXPECT_FALSE(screen);
        EXPECT_EQ(screen.error, c.error);
        EXPECT_TRUE(screen.outlets.names().empty());
        EXPECT_TRUE(built.root.isNull());  // the half-connected tree is gone
    }
    ScreenFactory empty;
    EXPECT_EQ(empty.build("Sample", "other").error, "no screen \"Sample/other\" is registered");
}
