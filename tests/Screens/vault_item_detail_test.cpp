// The item detail pane on the offscreen platform over recording fakes: showing and creating items, edit mode,
// the save outcomes (one store at a time, every completion called once), duplicates, copying, logging in and the
// website suggestions.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/Popover.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "tests/Screens/detail_fakes.h"
#include "tests/support/fake_preferences.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using namespace screens_test;

namespace {

struct RecordingOwner final : VaultItemDetailControllerDelegate {
    std::vector<std::string> events;
    std::vector<std::pair<VaultItemPtr, VaultItemPtr>> saves;
    std::vector<bool> saveEnabled;
    std::vector<std::string> cells;
    void vaultItemDetailControllerDidUpdateItemCell(const VaultItemPtr &, const QString &title, const QString &subtitle,
                                                    const std::optional<FaviconElement> &element, QWidget *) override {
        cells.push_back(title.toStdString() + " / " + subtitle.toStdString() + (element ? " / " + element->url : ""));
    }
    void vaultItemDetailControllerDidBeginEditing(const VaultItemPtr &) override { events.push_back("begin"); }
    void vaultItemDetailControllerDidEndEditing(const VaultItemPtr &) override { events.push_back("end"); }
    void vaultItemDetailControllerDidSave(const VaultItemPtr &stored, const VaultItemPtr &old) override {
        events.push_back("saved");
        saves.emplace_back(stored, old);
    }
    void vaultItemDetailControllerDidTakeFocus(VaultItemDetailController &) override { events.push_back("focus"); }
    void vaultItemDetailControllerSaveEnabledDidChange(bool enabled) override { saveEnabled.push_back(enabled); }
};

class VaultItemDetailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }
    void SetUp() override {
        desktop::QLPopoverFactory::setWindowSystem(&windows);
        editNotices = QLEditModeUpdateNotificationInfo::event().addHandler(
            noticeTarget, [](Recorder &r, bool editing) { r.notices.push_back(editing); });
    }
    void TearDown() override {
        desktop::QLPopoverFactory::closeAll();
        desktop::QLPopoverFactory::setWindowSystem(nullptr);
    }

    std::shared_ptr<VaultItemDetailController> showLogin(LoginItemPtr item, const std::string &password = "pw") {
        auto pane = fakes.makePane();
        pane->delegate = owner;
        pane->setVaultItem(item);
        pane->loginItemContent = loginContent(password, "a note");
        pane->vaultItemType = VaultItemType::loginItem;
        pane->view();
        return pane;
    }
    std::shared_ptr<VaultItemDetailController> showCard(const std::string &number) {
        auto pane = fakes.makePane();
        pane->delegate = owner;
        pane->setVaultItem(makeCard("Visa card"));
        pane->creditCardItemContent = cardContent(number);
        pane->vaultItemType = VaultItemType::creditCardItem;
        pane->view();
        return pane;
    }
    std::shared_ptr<VaultItemDetailController> newItem(VaultItemType type) {
        auto pane = fakes.makePane();
        pane->delegate = owner;
        pane->newVaultItem = NewItemPlaceholder{type};
        pane->vaultItemType = type;
        pane->view();
        pane->setEditing(true);
        return pane;
    }
    static void type(VaultItemDetailController &pane, DetailField field, const QString &text) {
        pane.field(field)->setText(text);
        pane.formFieldViewTextDidChange(*pane.field(field));
    }

    struct Recorder {
        std::vector<bool> notices;
    };
    const ProcessIs process = ProcessIs::mainApp();
    desktop::TestTime time;
    desktop::RecordingWindowSystem windows;
    DetailFakes fakes;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<Recorder> noticeTarget = std::make_shared<Recorder>();
    std::shared_ptr<Disposable> editNotices;
};

}  // namespace

TEST_F(VaultItemDetailTest, ShowsALoginWithItsRowsAndACardWithItsNumberInGroups) {
    auto login =
        showLogin(loginAt("Mail", "bücher.example", Date(std::chrono::seconds(10)), Date(std::chrono::seconds(10))));
    EXPECT_EQ(login->itemNameLabel()->text(), "Mail");
    EXPECT_EQ(login->field(DetailField::info)->text(), "xn--bcher-kva.example");
    EXPECT_FALSE(login->loginButton()->isHidden());
    EXPECT_TRUE(login->passwordBar());
    EXPECT_EQ(login->favIconImageName(), "keyIconPlaceholder-big");
    EXPECT_FALSE(login->field(DetailField::pin)->isActive());
    ASSERT_TRUE(login->createdDateFormTextView());
    EXPECT_GE(login->stackView()->indexOf(login->createdDateFormTextView()), 0);
    EXPECT_LT(login->stackView()->indexOf(login->lastModifiedDateFormTextView()), 0);  // never changed
    EXPECT_EQ(login->navigatableViewControllerAccessoryButtonTitle(), QString("Edit"));

    auto card = showCard("4111111111111111");
    EXPECT_EQ(card->field(DetailField::identifier)->text(), "4111 1111 1111 1111");
    EXPECT_TRUE(card->loginButton()->isHidden());
    EXPECT_FALSE(card->passwordBar());
    EXPECT_EQ(card->field(DetailField::info)->style(), FormFieldStyle::selectorField);
    EXPECT_TRUE(card->field(DetailField::pin)->isActive());

    // The helper: a plain "Type" field, no strength bar, no date rows.
    const ProcessIs helper = ProcessIs::helper();
    auto inHelper = showCard("4111111111111111");
    EXPECT_EQ(inHelper->field(DetailField::info)->style(), FormFieldStyle::textField);
    EXPECT_FALSE(inHelper->createdDateFormTextView());
    inHelper->navigatableViewControllerAccessoryButtonPressed();
    EXPECT_EQ(fakes.urls->opened, std::vector<std::string>{"Quenlock://edit?item=" + inHelper->vaultItem()->uuid()});
}

TEST_F(VaultItemDetailTest, EditModeSwitchesTextsAndTellsOnlyOnChange) {
    auto card = showCard("4111111111111111");
    card->setEditing(true);
    EXPECT_EQ(card->field(DetailField::identifier)->text(), "4111111111111111");
    EXPECT_EQ(owner->events, (std::vector<std::string>{"focus", "begin"}));
    card->setEditing(true);
    card->setEditing(false);
    EXPECT_EQ(card->field(DetailField::identifier)->text(), "4111111111111111");  // kept until reloaded
    EXPECT_EQ(noticeTarget->notices, (std::vector<bool>{true, false}));

    auto login = showLogin(loginAt("Mail", "bücher.example", Date{}, Date{}));
    login->setEditing(true);
    EXPECT_EQ(login->field(DetailField::info)->text(), "bücher.example");
    EXPECT_TRUE(login->loginButton()->isHidden());
    login->setEditing(false);
    EXPECT_EQ(login->field(DetailField::info)->text(), "xn--bcher-kva.example");
    EXPECT_FALSE(login->loginButton()->isHidden());
    EXPECT_FALSE(login->contentEdited());
    login->field(DetailField::notes)->setText("changed");
    EXPECT_TRUE(login->contentEdited());
}

TEST_F(VaultItemDetailTest, SaveOutcomes) {
    struct Case {
        const char *name;
        std::function<std::shared_ptr<VaultItemDetailController>()> make;
        std::function<void(PendingSaveFactory &)> answer;
        std::vector<std::pair<bool, bool>> completions;
        bool editingAfter;
        std::size_t factoryCalls;
    };
    auto edited = [this] {
        auto pane = showLogin(loginAt("Mail", "example.org", Date(std::chrono::seconds(10)),
                                      Date(std::chrono::seconds(20)), Date(std::chrono::seconds(30))));
        pane->setEditing(true);
        return pane;
    };
    const Case cases[] = {
        {"stored", edited, [](PendingSaveFactory &f) { f.storeLogin(0); }, {{true, true}}, false, 1},
        {"refused by the vault",
         edited,
         [](PendingSaveFactory &f) { f.logins[0].promise.failure(SharedError::vaultError(VaultError::other)); },
         {{true, false}},
         true,
         1},
        {"empty name",
         [&] {
             auto pane = edited();
             pane->field(DetailField::name)->setText("");
             return pane;
         },
         [](PendingSaveFactory &) {},
         {{false, false}},
         true,
         0},
        {"a new card",
         [this] {
             auto pane = newItem(VaultItemType::creditCardItem);
             pane->field(DetailField::name)->setText("Visa");
             return pane;
         },
         [](PendingSaveFactory &f) { f.storeCard(0); },
         {{true, true}},
         false,
         1},
        {"a note is not saved here",
         [this] {
             auto pane = newItem(VaultItemType::noteItem);
             pane->field(DetailField::name)->setText("Note");
             return pane;
         },
         [](PendingSaveFactory &) {},
         {{true, false}},
         true,
         0},
        {"no form on screen yet",
         [this] { return fakes.makePane(); },
         [](PendingSaveFactory &) {},
         {{false, false}},
         false,
         0},
        {"type other",
         [this] {
             auto pane = newItem(VaultItemType::other);
             pane->field(DetailField::name)->setText("Thing");
             return pane;
         },
         [](PendingSaveFactory &) {},
         {{true, false}},
         true,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes.factory->logins.clear();
        fakes.factory->cards.clear();
        auto pane = c.make();
        std::vector<std::pair<bool, bool>> completions;
        std::vector<bool> editingAtCompletion;
        pane->save([&](bool attempted, bool stored) {
            completions.emplace_back(attempted, stored);
            editingAtCompletion.push_back(pane->isEditing());
        });
        c.answer(*fakes.factory);
        time.settle();
        EXPECT_EQ(completions, c.completions);
        EXPECT_EQ(pane->isEditing(), c.editingAfter);
        EXPECT_EQ(fakes.factory->logins.size() + fakes.factory->cards.size(), c.factoryCalls);
        if (!completions.empty() && completions[0].second) {
            EXPECT_FALSE(editingAtCompletion[0]);  // edit mode is left before the owner hears of the save
        }
    }
}

TEST_F(VaultItemDetailTest, ASecondSaveWhileOneIsBeingStoredStoresOnceAndHearsItsOutcome) {
    const auto shown = loginAt("Mail", "example.org", Date(std::chrono::seconds(10)), Date(std::chrono::seconds(20)),
                               Date(std::chrono::seconds(30)));
    auto pane = showLogin(shown);
    pane->setEditing(true);
    pane->field(DetailField::password)->setText("new password");
    std::vector<std::pair<bool, bool>> completions;
    auto record = [&](bool attempted, bool stored) { completions.emplace_back(attempted, stored); };
    pane->save(record);
    pane->save(record);
    EXPECT_TRUE(pane->isSaving());
    EXPECT_EQ(fakes.factory->logins.size(), 1u);
    EXPECT_TRUE(completions.empty());

    fakes.factory->storeLogin(0);
    time.settle();
    EXPECT_EQ(completions, (std::vector<std::pair<bool, bool>>{{true, true}, {true, true}}));
    EXPECT_FALSE(pane->isSaving());
    const auto &save = fakes.factory->logins[0];
    EXPECT_EQ(save.password, "new password");
    EXPECT_EQ(save.oldItem, shown);
    EXPECT_EQ(save.vaultUuid, "vault-7");
    EXPECT_EQ(save.meta->dateCreated(), Date(std::chrono::seconds(10)));
    EXPECT_EQ(save.meta->dateFilled(), Date(std::chrono::seconds(30)));
    ASSERT_EQ(owner->saves.size(), 1u);
    EXPECT_EQ(owner->saves[0].second, shown);
    EXPECT_EQ(pane->vaultItem(), owner->saves[0].first);

    // Once the first is done, the next save goes through on its own; a refusal reaches both waiting on it.
    completions.clear();
    pane->setEditing(true);
    pane->save(record);
    pane->save(record);
    ASSERT_EQ(fakes.factory->logins.size(), 2u);
    fakes.factory->logins[1].promise.failure(SharedError::vaultError(VaultError::other));
    time.settle();
    EXPECT_EQ(completions, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
    EXPECT_FALSE(pane->isSaving());
    EXPECT_TRUE(pane->isEditing());
}

TEST_F(VaultItemDetailTest, DuplicatesStoreANewItemAndChangeNothingShown) {
    const auto shown = loginAt("Mail", "example.org", Date(std::chrono::seconds(10)), Date(std::chrono::seconds(20)),
                               Date(std::chrono::seconds(30)));
    auto login = showLogin(shown);
    login->duplicate();
    ASSERT_EQ(fakes.factory->logins.size(), 1u);
    fakes.factory->storeLogin(0);
    time.settle();
    const auto &copy = fakes.factory->logins[0];
    EXPECT_EQ(copy.meta->name(), "Mail Copy");
    EXPECT_FALSE(copy.oldItem);
    EXPECT_FALSE(copy.meta->dateFilled());
    EXPECT_EQ(login->vaultItem(), shown);
    EXPECT_TRUE(owner->saves.empty());

    auto card = showCard("4111111111111111");
    card->setEditing(true);
    card->duplicate();
    ASSERT_EQ(fakes.factory->cards.size(), 1u);
    EXPECT_EQ(fakes.factory->cards[0].meta->name(), "Visa card Copy");
    EXPECT_EQ(fakes.factory->cards[0].number, "4111111111111111");
    EXPECT_EQ(fakes.factory->cards[0].meta->hint(), "4111 **** 1111");
    EXPECT_TRUE(card->isEditing());
}

TEST_F(VaultItemDetailTest, CopyRecordsUseOnlyWhileViewingAndRevealIsRemembered) {
    auto card = showCard("4111111111111111");
    card->formFieldViewDidPressCopy(*card->field(DetailField::identifier));
    card->formFieldViewDidPressCopy(*card->field(DetailField::cardholder));
    EXPECT_EQ(fakes.clipboard->copied, (std::vector<std::string>{"4111111111111111", "Ana Lima"}));
    EXPECT_EQ(fakes.screens.factory->fills.size(), 2u);

    card->setEditing(true);
    card->formFieldViewDidPressCopy(*card->field(DetailField::pin));
    EXPECT_EQ(fakes.screens.factory->fills.size(), 2u);

    card->setEditing(false);
    card->field(DetailField::pin)->setTextVisible(true);
    card->formFieldViewDidPressReveal(*card->field(DetailField::pin));
    EXPECT_TRUE(card->cardPinFormFieldRevealed());
    card->setEditing(true);
    EXPECT_FALSE(card->cardPinFormFieldRevealed());
}

TEST_F(VaultItemDetailTest, LeavingTheCardNumberNamesItsIssuer) {
    auto card = newItem(VaultItemType::creditCardItem);
    card->field(DetailField::info)->setText("Other");
    card->field(DetailField::identifier)->setText("0000 0000 0000");
    card->formFieldViewFocusDidChange(*card->field(DetailField::identifier), false);
    EXPECT_EQ(card->field(DetailField::info)->text(), "Other");
    card->field(DetailField::identifier)->setText("4111 1111 1111 1111");
    card->formFieldViewFocusDidChange(*card->field(DetailField::identifier), false);
    EXPECT_EQ(card->field(DetailField::info)->text(), "Visa");
    auto *icon = card->favIconImageView()->findChild<QLabel *>("icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->text(), "card Visa");
}

TEST_F(VaultItemDetailTest, LogInFillsAMatchingPageAndOpensTheSiteForAForeignOne) {
    const auto shown = loginAt("Mail", "example.org", Date{}, Date{});
    fakes.hosts->answer("example.org", "https://mail.example.org/inbox?session=abc", HostMatchType::match);
    auto pane = showLogin(shown);

    fakes.page->address = "https://mail.example.org/inbox?session=abc";
    pane->login();
    fakes.page->address = "https://other.example.net/";
    pane->login();
    EXPECT_EQ(fakes.browser->fills,
              std::vector<std::string>{shown->uuid() + " into https://mail.example.org/inbox?session=abc"});
    EXPECT_EQ(fakes.urls->opened, std::vector<std::string>{"https://example.org"});

    // A card does not log in.
    auto card = showCard("4111111111111111");
    card->login();
    EXPECT_EQ(fakes.browser->fills.size(), 1u);
}

TEST_F(VaultItemDetailTest, EveryKeystrokeTellsWhetherSavingMayBeEnabled) {
    auto pane = newItem(VaultItemType::loginItem);
    type(*pane, DetailField::password, "p");
    type(*pane, DetailField::notes, QString(5001, QLatin1Char('x')));
    type(*pane, DetailField::identifier, "ana");
    EXPECT_EQ(owner->saveEnabled, (std::vector<bool>{true, false, false}));
}

TEST_F(VaultItemDetailTest, SuggestionsWhileANewLoginIsNamed) {
    fakes.favicons->add("Example Mail", "mail.example.org", 3);
    fakes.favicons->add("Exemplary", "exemplary.example", 1);
    fakes.favicons->add("Other", "other.example", 2);
    auto pane = newItem(VaultItemType::loginItem);
    type(*pane, DetailField::name, "EXEMPL");
    ASSERT_TRUE(pane->isAutocompleteShown());
    ASSERT_EQ(pane->autoCompleteController().numberOfRows(), 1);

    type(*pane, DetailField::name, "exam");
    ASSERT_TRUE(pane->isAutocompleteShown());
    type(*pane, DetailField::name, "zzz");
    EXPECT_FALSE(pane->isAutocompleteShown());

    // Keys reach the list only while it is open.
    auto &name = *pane->field(DetailField::name);
    EXPECT_FALSE(pane->formFieldViewDidPressKeyboardSelector(name, desktop::KeyboardSelector::Down));
    type(*pane, DetailField::name, "ex");
    ASSERT_EQ(pane->autoCompleteController().numberOfRows(), 3);
    EXPECT_TRUE(pane->formFieldViewDidPressKeyboardSelector(name, desktop::KeyboardSelector::Down));
    EXPECT_TRUE(pane->formFieldViewDidPressKeyboardSelector(name, desktop::KeyboardSelector::Down));
    EXPECT_TRUE(pane->formFieldViewDidPressKeyboardSelector(name, desktop::KeyboardSelector::Enter));
    EXPECT_EQ(name.text(), "Other");  // ranked second
    EXPECT_EQ(pane->field(DetailField::info)->text(), "other.example");
    EXPECT_FALSE(pane->isAutocompleteShown());
    EXPECT_EQ(owner->cells.back(), "Other /  / other.example");

    // Return with nothing highlighted only closes the list.
    type(*pane, DetailField::name, "ex");
    EXPECT_TRUE(pane->formFieldViewDidPressKeyboardSelector(name, desktop::KeyboardSelector::Enter));
    EXPECT_FALSE(pane->isAutocompleteShown());
    EXPECT_EQ(name.text(), "ex");

    // Never for an item that is shown.
    auto shown = showLogin(loginAt("Mail", "example.org", Date{}, Date{}));
    shown->setEditing(true);
    type(*shown, DetailField::name, "ex");
    EXPECT_FALSE(shown->isAutocompleteShown());
}

namespace {

// The main window's delegate as the app has it: it passes moves on to the screen that asked.
class MainWindowStandIn final : public desktop::QLWindowDelegate, public desktop::QLMainWindowDelegatable {
public:
    std::shared_ptr<desktop::QLMainWindowDelegate> qlDelegate() const override { return delegate_.lock(); }
    void setQlDelegate(std::weak_ptr<desktop::QLMainWindowDelegate> delegate) override { delegate_ = delegate; }
    void windowDidMove(desktop::QLWindow &) override {
        if (auto delegate = qlDelegate()) delegate->windowFrameDidChange();
    }

private:
    std::weak_ptr<desktop::QLMainWindowDelegate> delegate_;
};

}  // namespace

TEST_F(VaultItemDetailTest, ShowingSuggestionsAsksTheMainWindowForItsMovesWhichCloseThem) {
    fakes.favicons->add("Example Mail", "mail.example.org", 1);
    auto pane = newItem(VaultItemType::loginItem);
    desktop::QLWindow window;
    MainWindowStandIn main;
    window.setDelegate(&main);
    window.setContentViewController(pane);
    window.resize(700, 500);
    window.show();
    type(*pane, DetailField::name, "exa");
    ASSERT_TRUE(pane->isAutocompleteShown());
    EXPECT_EQ(main.qlDelegate(), std::static_pointer_cast<desktop::QLMainWindowDelegate>(pane));
    window.move(window.pos() + QPoint(30, 20));
    QApplication::processEvents();
    EXPECT_FALSE(pane->isAutocompleteShown());
    window.setContentViewController(nullptr);
}

namespace {

class OnePasswordCore final : public PasswordGeneratorCore {
public:
    QLResult generatePassword(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return QLResult{200, R"({"password":"Gen-3rated","strength":80})"};
    }
    QLResult generatePassphrase(std::int32_t, const std::string &) override { return QLResult{400, std::nullopt}; }
};

class SlowCracking final : public CrackTimeEstimator {
public:
    double crackTimeSeconds(const std::string &) override { return 1e20; }
};

}  // namespace

TEST_F(VaultItemDetailTest, TheGeneratorShowsThePasswordWhileOpenAndMasksItWhenItGoes) {
    auto passwords =
        std::make_shared<PasswordServiceImpl>(std::make_shared<hearthcore::testing::FakePreferences>(),
                                              std::make_shared<OnePasswordCore>(), std::make_shared<SlowCracking>());
    auto services = fakes.services();
    services.passwords = passwords;
    auto pane = VaultItemDetailController::make(services, QLVaultItemViewModel::make(fakes.screens.services()));
    pane->newVaultItem = NewItemPlaceholder{VaultItemType::loginItem};
    pane->vaultItemType = VaultItemType::loginItem;
    pane->view();
    pane->setEditing(true);
    auto &password = *pane->field(DetailField::password);

    pane->formFieldViewDidPressGeneratePassword(password, password);
    ASSERT_TRUE(pane->passwordGenerator());
    EXPECT_TRUE(pane->passwordGenerator()->showFill);
    EXPECT_EQ(pane->passwordGenerator()->parentTextField, password.textField());
    EXPECT_TRUE(password.isTextRevealed());
    EXPECT_TRUE(password.isFocused());

    password.setText("Gen-3rated");
    pane->passwordGeneratorControllerDidFillPassword(*pane->passwordGenerator());
    EXPECT_FALSE(pane->passwordGenerator());
    EXPECT_FALSE(password.isTextRevealed());
    time.advance(0.5);
    EXPECT_GT(pane->passwordBar()->currentValue(), 0);  // the strength bar follows the new password

    // Closed without filling: masked again, also after a reveal.
    pane->formFieldViewDidPressGeneratePassword(password, password);
    password.setTextVisible(true);
    pane->passwordGeneratorDidClose();
    EXPECT_FALSE(pane->passwordGenerator());
    EXPECT_FALSE(password.isTextRevealed());
    EXPECT_FALSE(password.isFocused());
}

TEST_F(VaultItemDetailTest, TypingAndArrowKeysInTheNameFieldReachTheSuggestions) {
    fakes.favicons->add("Example Mail", "mail.example.org", 1);
    fakes.favicons->add("Example Shop", "shop.example.com", 2);
    auto pane = newItem(VaultItemType::loginItem);
    pane->view()->show();
    QLineEdit *input = pane->field(DetailField::name)->textField();
    input->setFocus();
    // The offscreen platform delivers the focus once the first event has gone through.
    QTest::keyClick(input, Qt::Key_E);
    time.settle();
    QTest::keyClicks(input, "xa");
    time.settle();
    EXPECT_EQ(pane->field(DetailField::name)->text(), "exa");
    ASSERT_TRUE(pane->isAutocompleteShown());
    QTest::keyClick(input, Qt::Key_Down);
    QTest::keyClick(input, Qt::Key_Down);
    QTest::keyClick(input, Qt::Key_Return);
    time.settle();
    EXPECT_EQ(pane->field(DetailField::name)->text(), "Example Shop");
    EXPECT_EQ(pane->field(DetailField::info)->text(), "shop.example.com");
    EXPECT_FALSE(pane->isAutocompleteShown());
}
