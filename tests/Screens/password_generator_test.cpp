// The password generator: its strength bands, the sliders that keep the counts within the length, the options
// it restores and stores through the real password service over in-memory preferences, and the generator and
// its panes on the offscreen platform and the manual test time.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QSignalBlocker>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorController.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorRules.h"
#include "tests/support/fake_preferences.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

// The crypto core's generators, answering a password whose rating the test chooses.
class ScriptedCore final : public PasswordGeneratorCore {
public:
    QLResult generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                              std::int32_t symbols) override {
        characterCalls.push_back({length, digits, capitals, symbols});
        return answer("p" + std::to_string(characterCalls.size()));
    }
    QLResult generatePassphrase(std::int32_t words, const std::string &separator) override {
        wordCalls.emplace_back(words, separator);
        return answer("w" + separator + std::to_string(wordCalls.size()));
    }
    QLResult answer(const std::string &value) {
        if (refuse) return QLResult{400, std::nullopt};
        return QLResult{200,
                        "{\"password\":\"" + value + padding + "\",\"strength\":" + std::to_string(strength) + "}"};
    }
    int strength = 90;
    bool refuse = false;
    std::string padding;  // added to every answer
    std::vector<CharacterCounts> characterCalls;
    std::vector<std::pair<std::int32_t, std::string>> wordCalls;
};

class FixedEstimator final : public CrackTimeEstimator {
public:
    double crackTimeSeconds(const std::string &) override { return 1e20; }
};

struct GeneratorServices {
    std::shared_ptr<hearthcore::testing::FakePreferences> preferences =
        std::make_shared<hearthcore::testing::FakePreferences>();
    std::shared_ptr<ScriptedCore> core = std::make_shared<ScriptedCore>();
    std::shared_ptr<PasswordServiceImpl> service =
        std::make_shared<PasswordServiceImpl>(preferences, core, std::make_shared<FixedEstimator>());

    void store(UserDefaultKey key, PropertyList value) { preferences->values[key] = std::move(value); }
    std::optional<PropertyList> stored(UserDefaultKey key) {
        auto it = preferences->values.find(key);
        if (it == preferences->values.end()) return std::nullopt;
        return it->second;
    }
};

// --- strength bands

TEST(PasswordGeneratorRulesTest, EachStrengthChoosesItsVideoAndWhetherItLoops) {
    struct Case {
        int strength;
        const char *video;
        bool loops;
    };
    const Case cases[] = {
        {100, "Very_Strong_Password_Brom", false}, {80, "Very_Strong_Password_Brom", false},
        {79, "Strong_Password_Brom", false},       {60, "Strong_Password_Brom", false},
        {59, "Average_Password_Brom", false},      {40, "Average_Password_Brom", false},
        {39, "Weak_Password_Sheep", true},         {20, "Weak_Password_Sheep", true},
        {19, "Weakest_Password_Sheep", true},      {0, "Weakest_Password_Sheep", true},
        {101, "Weakest_Password_Sheep", true},     {-3, "Weakest_Password_Sheep", true},
    };
    for (const Case &c : cases) {
        const StrengthVideo video = strengthVideo(c.strength);
        EXPECT_EQ(video.name, c.video) << c.strength;
        EXPECT_EQ(video.loops, c.loops) << c.strength;
    }
}

// --- slider clamping

TEST(PasswordGeneratorRulesTest, ShorteningTheLengthEmptiesDigitsThenCapitalsAndSymbolsTakeTheRest) {
    struct Case {
        CharacterCounts before;
        std::int32_t length;
        CharacterCounts after;
    };
    const Case cases[] = {
        {{18, 6, 6, 6}, 12, {12, 0, 6, 6}},  // the reduction of 6 comes out of the digits
        {{18, 6, 6, 6}, 5, {5, 0, 0, 5}},    // digits and capitals empty, symbols take the length
        {{18, 2, 2, 0}, 10, {10, 2, 2, 0}},  // the counts fit: nothing changes
        {{18, 10, 0, 0}, 4, {4, 4, 0, 0}},   // digits give only what is needed
        {{18, 6, 6, 6}, -2, {0, 0, 0, 0}},   // never below zero
    };
    for (const Case &c : cases) EXPECT_EQ(afterLengthChange(c.before, c.length), c.after) << c.length;
}

TEST(PasswordGeneratorRulesTest, ACountPastTheMaximumPinsTheLengthAndNoCountGoesNegative) {
    struct Case {
        CharacterCounts before;
        CountSlider moved;
        std::int32_t value;
        CharacterCounts after;
    };
    const Case cases[] = {
        // Past the maximum 50: the length is pinned, capitals give way first, then symbols.
        {{40, 10, 20, 10}, CountSlider::digits, 30, {50, 30, 10, 10}},
        {{40, 10, 5, 10}, CountSlider::digits, 40, {50, 40, 0, 10}},
        {{40, 10, 5, 10}, CountSlider::symbols, 40, {50, 5, 5, 40}},
        // Within the maximum: a shorter length is raised to the total, a longer one is left.
        {{10, 2, 2, 0}, CountSlider::capitals, 9, {11, 2, 9, 0}},
        {{30, 2, 2, 0}, CountSlider::capitals, 9, {30, 2, 9, 0}},
        // A moved count above the maximum itself: held at the maximum, the others at zero, never below.
        {{20, 0, 5, 5}, CountSlider::digits, 80, {50, 50, 0, 0}},
        {{20, 0, 30, 30}, CountSlider::capitals, 70, {50, 0, 50, 0}},
    };
    for (const Case &c : cases) {
        const CharacterCounts after = afterCountChange(c.before, c.moved, c.value, 50);
        EXPECT_EQ(after, c.after) << c.value;
        EXPECT_GE(after.symbols, 0);
        EXPECT_GE(after.capitals, 0);
        EXPECT_LE(after.digits + after.capitals + after.symbols, after.length);
    }
}

// --- stored options

TEST(PasswordGeneratorRulesTest, StoredOptionsOfTheRightTypeReplaceThePaneDefaults) {
    struct Case {
        const char *what;
        std::vector<std::pair<UserDefaultKey, PropertyList>> stored;
        GeneratorOptions expected;
    };
    const GeneratorOptions defaults;
    const auto with = [&](auto change) {
        GeneratorOptions options = defaults;
        change(options);
        return options;
    };
    const Case cases[] = {
        {"nothing stored", {}, defaults},
        {"every option",
         {{UserDefaultKey::length, 24},
          {UserDefaultKey::digits, 3},
          {UserDefaultKey::capitals, 4},
          {UserDefaultKey::symbols, 5},
          {UserDefaultKey::words, 6},
          {UserDefaultKey::separator, "_"},
          {UserDefaultKey::charactersActive, false}},
         with([](GeneratorOptions &o) {
             o.counts = {24, 3, 4, 5};
             o.words = 6;
             o.separatorIndex = 3;
             o.type = PasswordType::words;
         })},
        {"a separator stored by its older display name",
         {{UserDefaultKey::separator, "Comma"}},
         with([](GeneratorOptions &o) { o.separatorIndex = 1; })},
        {"a space separator", {{UserDefaultKey::separator, " "}}, with([](GeneratorOptions &o) {
             o.separatorIndex = 2;
         })},
        {"a separator that names none", {{UserDefaultKey::separator, "Virgule"}}, defaults},
        {"counts of another type", {{UserDefaultKey::length, "12"}, {UserDefaultKey::words, 2.5}}, defaults},
        {"a count beyond 32 bits", {{UserDefaultKey::length, PropertyList(std::int64_t{1} << 40)}}, defaults},
        {"charactersActive true", {{UserDefaultKey::charactersActive, true}}, defaults},
        {"charactersActive not a Bool", {{UserDefaultKey::charactersActive, 0}}, defaults},
    };
    for (const Case &c : cases) {
        GeneratorServices services;
        for (const auto &[key, value] : c.stored) services.store(key, value);
        EXPECT_EQ(loadGeneratorOptions(*services.service), c.expected) << c.what;
    }
}

// --- the generator on screen

struct GeneratorTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    GeneratorServices services;

    std::shared_ptr<PasswordGeneratorController> open(bool showFill = false) {
        auto generator = PasswordGeneratorController::create({services.service, nullptr, nullptr, {}, {}});
        generator->showFill = showFill;
        generator->view()->show();
        time.settle();
        return generator;
    }
};

class RecordingDelegate final : public PasswordGeneratorControllerDelegate {
public:
    void passwordGeneratorControllerDidFillPassword(PasswordGeneratorController &) override {
        calls.push_back("field");
    }
    void passwordGeneratorControllerDidFillStringPassword(const std::string &password) override {
        calls.push_back("text " + password);
    }
    void passwordGeneratorControllerDidPressEscape(PasswordGeneratorController &) override {
        calls.push_back("escape");
    }
    std::vector<std::string> calls;
};

TEST_F(GeneratorTest, OpensWithThePaneDefaultsAndStoresWhatItGenerated) {
    auto generator = open();
    EXPECT_EQ(generator->selectedPasswordType(), PasswordType::characters);
    EXPECT_EQ(generator->activeOptionsController(), generator->charactersController().get());
    ASSERT_EQ(services.core->characterCalls.size(), 1U);
    EXPECT_EQ(services.core->characterCalls[0], (CharacterCounts{18, 2, 2, 0}));
    EXPECT_EQ(generator->password(), "p1");
    EXPECT_EQ(generator->charactersController()->lengthCount()->text(), "18");
    EXPECT_EQ(services.stored(UserDefaultKey::length), PropertyList(18));
    EXPECT_EQ(services.stored(UserDefaultKey::charactersActive), PropertyList(true));
    EXPECT_TRUE(generator->animatesPasswordChanges());
}

TEST_F(GeneratorTest, APassphraseStoresItsSeparatorAsTextAndTheNextOpeningSelectsIt) {
    {
        auto generator = open();
        generator->wordsToggled();
        auto *selector = generator->wordsController()->separatorSelector();
        selector->setCurrentIndex(4);
        generator->wordsController()->separatorChanged();
        ASSERT_EQ(services.core->wordCalls.back(), (std::pair<std::int32_t, std::string>{4, "."}));
        EXPECT_EQ(services.stored(UserDefaultKey::separator), PropertyList("."));
        EXPECT_EQ(services.stored(UserDefaultKey::words), PropertyList(4));
        EXPECT_EQ(services.stored(UserDefaultKey::charactersActive), PropertyList(false));
    }
    auto again = open();
    EXPECT_EQ(again->selectedPasswordType(), PasswordType::words);
    EXPECT_EQ(again->wordsController()->separatorSelector()->currentIndex(), 4);
    EXPECT_EQ(services.core->wordCalls.back().second, ".");
}

TEST_F(GeneratorTest, OnlyTheShownPaneGeneratesAndARefusalChangesNothing) {
    auto generator = open();
    const std::size_t before = services.core->wordCalls.size();
    generator->generatePassword(5, std::string("-"));  // the words pane is hidden
    EXPECT_EQ(services.core->wordCalls.size(), before);

    services.core->refuse = true;
    services.preferences->writes.clear();
    generator->regeneratePressed();
    EXPECT_EQ(generator->password(), "p1");
    EXPECT_TRUE(services.preferences->writes.empty());
}

TEST_F(GeneratorTest, TabGoesAsTheScreenReadsAndEveryStopIsNamed) {
    auto generator = open();
    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "words" : "characters");
        if (words) generator->wordsToggled();
        // The Tab stops of the focus chain, from the password field round to it again.
        QWidget *field = generator->view()->findChild<QWidget *>("password");
        QStringList stops;
        QWidget *w = field;
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(generator->view())) {
                // A screen reader reads a stop by its label where it has one (a combo box's name is its value).
                QAccessibleInterface *stop = QAccessible::queryAccessibleInterface(w);
                const auto labels = stop->relations(QAccessible::Label);
                stops << (labels.isEmpty() ? stop->text(QAccessible::Name)
                                           : labels.front().first->text(QAccessible::Name));
            }
            w = w->nextInFocusChain();
        } while (w != field && stops.size() < 20);
        const QStringList expected =
            words ? QStringList{"Generated password", "New password", "Characters",   "Words", "Words",
                                "Separator",          "Copy",         "Fill and Save"}
                  : QStringList{"Generated password", "New password", "Characters", "Words",        "Length", "Digits",
                                "Capitals",           "Symbols",      "Copy",       "Fill and Save"};
        EXPECT_EQ(stops, expected) << stops.join(", ").toStdString();
    }
}

TEST_F(GeneratorTest, AProposalWiderThanTheFieldShowsItsStart) {
    auto generator = open();
    services.core->padding = std::string(120, 'x');
    generator->regeneratePressed();
    time.settle();
    auto *field = generator->view()->findChild<QLineEdit *>("password");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->text(), generator->password());
    ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width());
    EXPECT_EQ(field->cursorPosition(), 0);
}

TEST_F(GeneratorTest, DraggingMovesOnlyTheSlidersAndReleasingGenerates) {
    auto generator = open();
    auto &pane = *generator->charactersController();
    pane.digitSlider()->setValue(45);  // the drag: length follows to 47, nothing generated
    EXPECT_EQ(pane.counts(), (CharacterCounts{47, 45, 2, 0}));
    EXPECT_EQ(pane.lengthCount()->text(), "47");
    pane.lengthSlider()->setValue(20);
    EXPECT_EQ(pane.counts(), (CharacterCounts{20, 18, 2, 0}));
    EXPECT_EQ(services.core->characterCalls.size(), 1U);
    pane.sliderReleased();
    ASSERT_EQ(services.core->characterCalls.size(), 2U);
    EXPECT_EQ(services.core->characterCalls[1], (CharacterCounts{20, 18, 2, 0}));
}

TEST_F(GeneratorTest, TheVideoChangesOnlyWithTheBandAfterThePuff) {
    services.core->strength = 85;
    auto generator = open();
    EXPECT_TRUE(generator->puffAnimation().isRunning());
    time.advance(0.4);
    EXPECT_EQ(generator->strengthVideoView()->videoFileName(), QString("Very_Strong_Password_Brom"));
    EXPECT_TRUE(generator->strengthVideoView()->isPlaying());
    EXPECT_FALSE(generator->shouldRepeat());

    services.core->strength = 95;  // the same band: the video plays on, the puff is not restarted
    time.advance(2);
    generator->regeneratePressed();
    EXPECT_FALSE(generator->puffAnimation().isRunning());

    generator->passwordTextField()->setText(QString());
    generator->textDidChange(*generator->passwordTextField());  // an empty field rates 0
    EXPECT_EQ(generator->previousAnimation(), "Weakest_Password_Sheep");
    EXPECT_TRUE(generator->shouldRepeat());
    time.advance(0.4);
    EXPECT_EQ(generator->strengthVideoView()->videoFileName(), QString("Weakest_Password_Sheep"));
    // A looping clip is played again each time it finishes.
    EXPECT_TRUE(time.advanceUntil([&] { return generator->strengthVideoView()->currentTime() > 0.5; }, 2));
    time.advance(1);
    EXPECT_TRUE(generator->strengthVideoView()->isPlaying());

    generator->view()->hide();  // leaving the screen ends the loop
    time.advance(1.5);
    EXPECT_FALSE(generator->strengthVideoView()->isPlaying());
}

TEST_F(GeneratorTest, TheResultButtonsFollowShowFillAndSaveActsOnce) {
    auto picker = open(true);
    EXPECT_TRUE(picker->usePasswordButton()->isVisibleTo(picker->view()));
    EXPECT_FALSE(picker->copyPasswordButton()->isVisibleTo(picker->view()));
    EXPECT_FALSE(picker->savePasswordButton()->isVisibleTo(picker->view()));

    auto generator = open(false);
    EXPECT_FALSE(generator->usePasswordButton()->isVisibleTo(generator->view()));
    EXPECT_TRUE(generator->savePasswordButton()->isVisibleTo(generator->view()));
    auto delegate = std::make_shared<RecordingDelegate>();
    generator->setDelegate(delegate);
    generator->usePasswordButtonPressed(generator->savePasswordButton());
    generator->usePasswordButtonPressed(generator->savePasswordButton());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"text p2"}));
}

TEST_F(GeneratorTest, UseWritesIntoTheParentFieldWhenThereIsOne) {
    QLineEdit parent;
    auto generator = PasswordGeneratorController::create({services.service, nullptr, nullptr, {}, {}});
    generator->parentTextField = &parent;
    generator->showFill = true;
    auto delegate = std::make_shared<RecordingDelegate>();
    generator->setDelegate(delegate);
    generator->view();
    generator->usePasswordButtonPressed(generator->usePasswordButton());
    EXPECT_EQ(parent.text(), "p1");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"field"}));
    generator->popupViewDidPressKey(*generator->popupView(), 53);
    EXPECT_EQ(delegate->calls.back(), "escape");

    // Escape in the focused field tells the delegate and keeps the password.
    generator->view()->show();
    generator->passwordTextField()->setFocus();
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(generator->passwordTextField(), &focusIn);
    QTest::keyClick(generator->passwordTextField(), Qt::Key_Escape);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"field", "escape", "escape"}));
    EXPECT_EQ(generator->password(), "p1");
}

TEST_F(GeneratorTest, AGeneratorAtTheRootOfItsWindowClosesItAtOnceInTheAppAndASecondLaterInTheHelper) {
    for (const bool mainApp : {true, false}) {
        MAINAPP = mainApp;
        EXTENSION = !mainApp;
        int closes = 0;
        auto generator =
            PasswordGeneratorController::create({services.service, nullptr, nullptr, [&] { ++closes; }, {}});
        generator->view();
        generator->usePasswordButtonPressed(generator->usePasswordButton());
        EXPECT_EQ(closes, mainApp ? 1 : 0);
        time.advance(0.9);
        EXPECT_EQ(closes, mainApp ? 1 : 0);
        time.advance(0.2);
        EXPECT_EQ(closes, 1) << mainApp;
    }
    MAINAPP = false;
    EXTENSION = false;
}

TEST_F(GeneratorTest, TheGeneratorNeitherKeepsItsDelegateNorIsKeptByItsPanesAndVideo) {
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> gone = delegate;
    auto generator = open();
    generator->setDelegate(delegate);
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    generator->usePasswordButtonPressed(generator->usePasswordButton());  // nobody to tell: nothing happens

    std::weak_ptr<PasswordGeneratorController> weak = generator;
    generator.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
