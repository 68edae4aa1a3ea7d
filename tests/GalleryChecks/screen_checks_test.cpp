// The gallery's widget checks, each seen to fail on a fault planted in a small screen and to pass the same
// screen without it: a 20-px button, a black label on a dark window or layer, a white label off the dark panel
// meant to lie beneath it, an unnamed and an unfocusable button, a zero-size label, a wrapped label cut short,
// a text view that hides the rest of its text, and a painter warning.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "tests/Gallery/Checks/ScreenChecks.h"

using namespace hearthcore::desktop;
using namespace hearthcore::gallery;

namespace {

// A window of its own, white unless said otherwise, holding what a case plants.
struct Screen {
    explicit Screen(QColor window = Qt::white) {
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, window);
        root.setPalette(palette);
        root.resize(320, 200);
    }
    template <class W, class... A>
    W *add(QRect geometry, A &&...args) {
        auto *widget = new W(std::forward<A>(args)...);
        widget->setParent(&root);
        widget->setGeometry(geometry);
        return widget;
    }
    std::vector<Finding> check(CheckOptions options = {}) {
        root.show();
        root.grab();  // drawn first, as the gallery draws before it checks
        return checkWidgets(root, options);
    }
    QApplication &application = testApplication();
    QWidget root;
};

QString all(const std::vector<Finding> &findings) {
    QStringList lines;
    for (const auto &finding : findings) lines << describe(finding);
    return lines.join('\n');
}

void setText(QWidget &widget, const QColor &colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

struct Plant {
    const char *what;
    std::function<void(Screen &, bool faulty)> build;
    FindingKind kind;
    const char *names;  // the finding names this widget
};

TEST(ScreenChecks, EachCheckFailsOnItsPlantedFaultAndPassesWithout) {
    const Plant plants[] = {
        {"a 20-px button",
         [](Screen &s, bool faulty) {
             auto *b = s.add<QLButton>(QRect(10, 10, faulty ? 20 : 90, 30), QLButtonStyle::primary, QString("Cancel"));
             b->setObjectName("cancel");
         },
         FindingKind::cutText, "cancel (hearthcore::desktop::QLButton \"Cancel\" at 10,10 20x30)"},
        {"a button too short for its title",
         [](Screen &s, bool faulty) {
             s.add<QLButton>(QRect(10, 10, 90, faulty ? 8 : 30), QLButtonStyle::primary, QString("Cancel"))
                 ->setObjectName("short");
         },
         FindingKind::cutText, "short"},
        {"a label narrower than its text",
         [](Screen &s, bool faulty) {
             s.add<QLabel>(QRect(10, 10, faulty ? 40 : 200, 20), QString("Enter your master password"))
                 ->setObjectName("title");
         },
         FindingKind::cutText, "title"},
        {"a wrapped label shorter than its lines",
         [](Screen &s, bool faulty) {
             auto *l = s.add<QLabel>(QRect(10, 10, 120, faulty ? 16 : 120),
                                     QString("Logging out now loses the three items that are not synced yet."));
             l->setWordWrap(true);
             l->setObjectName("warning");
         },
         FindingKind::cutText, "warning"},
        {"a label cut by its container",
         [](Screen &s, bool faulty) {
             auto *box = s.add<QWidget>(QRect(10, 10, faulty ? 50 : 300, 30));
             box->setObjectName("box");
             auto *l = new QLabel("Your vault is unlocked.", box);
             l->setObjectName("status");
             l->setGeometry(0, 0, 200, 30);
         },
         FindingKind::cutText, "box/status"},
        {"a white label over the white window, its dark panel beside it rather than beneath",
         [](Screen &s, bool faulty) {
             // The panel is a sibling drawn before the label: what lies under the label is the panel.
             auto *panel = s.add<QLView>(faulty ? QRect(10, 100, 200, 40) : QRect(10, 10, 200, 40));
             panel->layer().backgroundColor = colorFromHex("#1E1E1E");
             auto *l = s.add<QLabel>(QRect(20, 20, 180, 20), QString("Sidebar"));
             l->setObjectName("overPanel");
             setText(*l, Qt::white);
         },
         FindingKind::lowContrast, "overPanel"},
        {"a zero-size label holding text",
         [](Screen &s, bool faulty) {
             s.add<QLabel>(QRect(10, 10, faulty ? 0 : 200, faulty ? 0 : 20), QString("Front door: 4711"))
                 ->setObjectName("note");
         },
         FindingKind::zeroSize, "note"},
        {"a text view that hides the rest of its text",
         [](Screen &s, bool faulty) {
             auto *edit = s.add<QTextEdit>(QRect(10, 10, 200, faulty ? 24 : 150));
             edit->setPlainText("one\ntwo\nthree\nfour\nfive");
             edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             edit->setAccessibleName("Notes");
             edit->setObjectName("notes");
         },
         FindingKind::cutText, "notes"},
        {"a black label on a dark window",
         [](Screen &s, bool faulty) {
             QPalette dark = s.root.palette();
             dark.setColor(QPalette::Window, colorFromHex("#1A1A1A"));
             s.root.setPalette(dark);
             auto *l = s.add<QLabel>(QRect(10, 10, 200, 20), QString("Example Mail"));
             setText(*l, faulty ? Qt::black : colorFromHex("#CCCCCC"));
             l->setObjectName("rowTitle");
         },
         FindingKind::lowContrast, "rowTitle"},
        {"a black label on a dark layer",
         [](Screen &s, bool faulty) {
             auto *row = s.add<QLView>(QRect(0, 0, 320, 54));
             row->setObjectName("row");
             row->layer().backgroundColor = colorFromHex("#1A1A1A");
             auto *l = new QLabel("ana@example.com", row);
             l->setGeometry(10, 10, 200, 20);
             l->setObjectName("subtitle");
             setText(*l, faulty ? Qt::black : Qt::white);
         },
         FindingKind::lowContrast, "row/subtitle"},
        {"a white placeholder on a white field",
         [](Screen &s, bool faulty) {
             auto *field = s.add<QLineEdit>(QRect(10, 10, 200, 24));
             field->setPlaceholderText("Search");
             field->setAccessibleName("Search");
             QPalette palette = field->palette();
             palette.setColor(QPalette::Base, Qt::white);
             palette.setColor(QPalette::PlaceholderText, faulty ? Qt::white : colorFromHex("#6E6E6E"));
             field->setPalette(palette);
             field->setObjectName("search");
         },
         FindingKind::lowContrast, "search"},
        {"an unnamed icon button",
         [](Screen &s, bool faulty) {
             auto *b = s.add<QLButton>(QRect(10, 10, 24, 24), QLButtonStyle::transparent, QString());
             b->setImage(QIcon(QPixmap(16, 16)));
             b->setObjectName("settings");
             if (!faulty) b->setAccessibleName("Settings");
         },
         FindingKind::unnamed, "settings"},
        {"an unnamed field",
         [](Screen &s, bool faulty) {
             auto *field = s.add<QLineEdit>(QRect(120, 10, 180, 24));
             field->setObjectName("password");
             auto *label = s.add<QLabel>(QRect(10, 10, 100, 24), QString("Password"));
             if (!faulty) label->setBuddy(field);
         },
         FindingKind::unnamed, "password"},
        {"a button Tab never reaches",
         [](Screen &s, bool faulty) {
             auto *b = s.add<QLButton>(QRect(10, 10, 90, 30), QLButtonStyle::secondary, QString("Copy"));
             b->setObjectName("copy");
             b->setFocusPolicy(faulty ? Qt::NoFocus : Qt::StrongFocus);
         },
         FindingKind::unfocusable, "copy"},
    };
    for (const Plant &plant : plants) {
        SCOPED_TRACE(plant.what);
        {
            Screen sound;
            plant.build(sound, false);
            const auto findings = sound.check();
            EXPECT_TRUE(findings.empty()) << all(findings).toStdString();
        }
        Screen faulty;
        plant.build(faulty, true);
        const auto findings = faulty.check();
        ASSERT_EQ(findings.size(), 1u) << all(findings).toStdString();
        EXPECT_EQ(findings[0].kind, plant.kind) << all(findings).toStdString();
        EXPECT_TRUE(findings[0].widget.contains(QString::fromLatin1(plant.names))) << all(findings).toStdString();
    }
}

TEST(ScreenChecks, LargeTextNeedsLessContrastAndDisabledTextNone) {
    // #949494 on white is 3.03:1: enough for 18-point text and 14-point bold, not for text of 12 pixels.
    const QColor grey = colorFromHex("#949494");
    ASSERT_NEAR(contrastRatio(grey, Qt::white), 3.03, 0.01);
    struct Case {
        int pixels;
        bool bold;
        bool enabled;
        bool fails;
    };
    const Case cases[] = {
        {24, false, true, false},                             // 18 pt
        {19, true, true, false},                              // 14 pt bold
        {19, false, true, true},                              // 14 pt, not bold
        {12, false, true, true},  {12, false, false, false},  // disabled controls are exempt
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " px" << (c.bold ? " bold" : "")
                                        << (c.enabled ? "" : " disabled"));
        Screen screen;
        auto *label = screen.add<QLabel>(QRect(10, 10, 300, 40), QString("Sync now"));
        QFont font = label->font();
        font.setPixelSize(c.pixels);
        font.setBold(c.bold);
        label->setFont(font);
        label->setEnabled(c.enabled);
        QPalette palette = label->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, grey);
        label->setPalette(palette);
        EXPECT_EQ(!screen.check().empty(), c.fails) << all(screen.check()).toStdString();
    }
}

TEST(ScreenChecks, TextHalfFadedOrHalfSlidOutCountsUnlessTheStateIsInMotion) {
    Screen screen;
    auto *label = screen.add<QLabel>(QRect(10, 10, 200, 20), QString("Unlocking"));
    setText(*label, colorFromHex("#202020"));
    setAlpha(*label, 0.2);
    auto *bar = screen.add<QWidget>(QRect(0, 150, 320, 50));
    auto *status = new QLabel("Synced a minute ago", bar);
    status->setGeometry(10, 44, 200, 20);  // half below the bar's edge, as while it slides in
    auto findings = screen.check();
    ASSERT_EQ(findings.size(), 2u) << all(findings).toStdString();
    EXPECT_EQ(findings[0].kind, FindingKind::lowContrast);
    EXPECT_EQ(findings[1].kind, FindingKind::cutText);
    EXPECT_TRUE(screen.check({.inMotion = true}).empty());
    // A control too small for its own text is a fault in motion too.
    screen.add<QLButton>(QRect(10, 40, 20, 30), QLButtonStyle::primary, QString("Cancel"))->show();
    findings = screen.check({.inMotion = true});
    ASSERT_EQ(findings.size(), 1u) << all(findings).toStdString();
    EXPECT_EQ(findings[0].kind, FindingKind::cutText);
}

TEST(ScreenChecks, APainterWarningWhileDrawingIsAFinding) {
    testApplication();
    QtWarningCapture capture;
    QWidget widget;
    for (int i = 0; i < 2; ++i) {
        QPainter painter(&widget);  // a widget is painted only in its paint event
    }
    const auto findings = capture.take();
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].kind, FindingKind::qtWarning);
    EXPECT_TRUE(findings[0].detail.contains("paint", Qt::CaseInsensitive)) << findings[0].detail.toStdString();
    EXPECT_TRUE(findings[0].detail.contains("2 times")) << findings[0].detail.toStdString();
    EXPECT_TRUE(capture.take().empty());
}

}  // namespace
