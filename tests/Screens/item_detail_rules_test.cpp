// The detail pane's decisions without widgets: the form per kind and program, loaded values, edit-mode texts,
// the title row, dates, height, the save metadata, copying, card detection, the edit link and "Log in".
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "Hearthcore/Screens/Detail/ItemDetailRules.h"
#include "tests/Screens/detail_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using namespace screens_test;
using O = FormFieldOptions;

namespace {

Date at(int seconds) {
    return Date(std::chrono::seconds(seconds));
}

}  // namespace

TEST(ItemDetailRules, FormPerKindAndProgram) {
    struct Case {
        const char *name;
        DetailBranch branch;
        bool card, inApp;
        const char *identifierTitle;
        FormFieldStyle infoStyle;
        FormFieldOptions infoOptions, passwordOptions;
        bool infoValues, bar;
        std::optional<double> passwordWidth;
    };
    const Case cases[] = {
        {"login in the app", DetailBranch::login, false, true, "Email or Username", FormFieldStyle::textField,
         O{O::launchUrl, O::copyText}, O{O::generatePassword, O::copyText}, false, true, kRegularFieldWidth},
        {"login in the helper", DetailBranch::login, false, false, "Email or Username", FormFieldStyle::textField,
         O{O::launchUrl, O::copyText}, O::copyText, false, false, std::nullopt},
        {"card in the app", DetailBranch::card, true, true, "Number", FormFieldStyle::selectorField,
         O{O::shortLayout, O::copyText}, O{O::numeric, O::copyText, O::shortLayout}, true, false, kShortFieldWidth},
        {"card in the helper", DetailBranch::card, true, false, "Number", FormFieldStyle::textField, O{}, O::copyText,
         true, false, std::nullopt},
        {"note in the app", DetailBranch::note, false, true, "Note", FormFieldStyle::selectorField,
         O{O::shortLayout, O::copyText}, O::copyText, false, false, kRegularFieldWidth},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = detailFormPlan(c.branch, c.card, !c.card, c.inApp);
        ASSERT_TRUE(plan);
        EXPECT_EQ((*plan)[DetailField::identifier].titleKey, c.identifierTitle);
        EXPECT_EQ((*plan)[DetailField::info].style, c.infoStyle);
        EXPECT_EQ((*plan)[DetailField::info].options, c.infoOptions);
        EXPECT_EQ((*plan)[DetailField::info].values.has_value(), c.infoValues);
        EXPECT_EQ((*plan)[DetailField::password].options, c.passwordOptions);
        EXPECT_EQ((*plan)[DetailField::password].width, c.passwordWidth);
        EXPECT_EQ(plan->hasPasswordBar, c.bar);
        for (DetailField f : {DetailField::cardholder, DetailField::pin, DetailField::expiry, DetailField::zip})
            EXPECT_EQ((*plan)[f].active, c.card);
        EXPECT_EQ((*plan)[DetailField::otp].active, !c.card);
        EXPECT_TRUE((*plan)[DetailField::notes].multiline);
    }
    EXPECT_FALSE(detailFormPlan(DetailBranch::none, false, false, true));
    const auto card = detailFormPlan(DetailBranch::card, true, false, true);
    ASSERT_EQ(card->fields[static_cast<int>(DetailField::info)].values->size(), 9u);
    EXPECT_EQ(card->fields[static_cast<int>(DetailField::info)].values->at(5), "Diner's Club");
}

TEST(ItemDetailRules, BranchAndSaveKind) {
    EXPECT_EQ(detailBranch(true, true, VaultItemType::noteItem), DetailBranch::login);
    EXPECT_EQ(detailBranch(false, true, VaultItemType::loginItem), DetailBranch::card);
    EXPECT_EQ(detailBranch(false, false, VaultItemType::noteItem), DetailBranch::note);
    EXPECT_EQ(detailBranch(false, false, VaultItemType::other), DetailBranch::none);
    EXPECT_EQ(detailBranch(false, false, std::nullopt), DetailBranch::none);

    const auto card = makeCard("Visa card");
    EXPECT_EQ(saveKind(card.get(), VaultItemType::loginItem), SaveKind::card);  // the item's own type wins
    EXPECT_EQ(saveKind(nullptr, VaultItemType::loginItem), SaveKind::login);
    EXPECT_EQ(saveKind(nullptr, VaultItemType::noteItem), SaveKind::note);
    EXPECT_EQ(saveKind(nullptr, VaultItemType::other), SaveKind::none);
    EXPECT_EQ(saveKind(nullptr, std::nullopt), SaveKind::none);
}

TEST(ItemDetailRules, LoadedValues) {
    const auto login = loginAt("Mail", "bücher.example", at(10), at(20));
    const auto loaded = detailValues(login.get(), loginContent("pw", "").get(), nullptr, std::nullopt);
    EXPECT_EQ(loaded[DetailField::info], "xn--bcher-kva.example");
    EXPECT_EQ(loaded[DetailField::password], "pw");
    EXPECT_EQ(loaded[DetailField::identifier], "ana");
    EXPECT_FALSE(loaded.loginButtonHidden);

    const auto noSite = loginAt("Mail", "", at(10), at(20));
    EXPECT_TRUE(detailValues(noSite.get(), loginContent("pw").get(), nullptr, std::nullopt).loginButtonHidden);

    struct CardCase {
        std::string number;
        int64_t month, year;
        const char *shown;
        int shownMonth, shownYear;
    };
    const CardCase cards[] = {
        {"4111111111111111", 4, 2029, "4111 1111 1111 1111", 4, 2029},
        {"411111", 0, 2029, "4111 11", 0, 0},
        {"41111111", 4, 0, "4111 1111", 0, 0},
    };
    for (const CardCase &c : cards) {
        SCOPED_TRACE(c.number);
        const auto values =
            detailValues(makeCard("Card").get(), nullptr, cardContent(c.number, c.month, c.year).get(), std::nullopt);
        EXPECT_EQ(values[DetailField::identifier], c.shown);
        EXPECT_EQ(values.month, c.shownMonth);
        EXPECT_EQ(values.year, c.shownYear);
        EXPECT_TRUE(values.loginButtonHidden);
    }

    const auto blank = detailValues(nullptr, nullptr, nullptr, NewItemPlaceholder{VaultItemType::creditCardItem});
    EXPECT_EQ(blank.label, "New Credit Card");
    EXPECT_EQ(blank[DetailField::name], "");
    EXPECT_EQ(detailValues(nullptr, nullptr, nullptr, std::nullopt).label, "");
}

TEST(ItemDetailRules, EditModeTexts) {
    const auto login = loginAt("Mail", "bücher.example", at(10), at(20));
    EXPECT_EQ(editModeText(DetailField::info, true, false, true, "xn--bcher-kva.example", login.get()),
              "bücher.example");
    EXPECT_EQ(editModeText(DetailField::info, false, false, true, "bücher.example", login.get()),
              "xn--bcher-kva.example");
    EXPECT_EQ(editModeText(DetailField::identifier, true, true, false, "4111 1111 1111 1111", nullptr),
              "4111111111111111");
    EXPECT_EQ(editModeText(DetailField::identifier, false, true, false, "4111111111111111", nullptr),
              "4111111111111111");
    EXPECT_FALSE(editModeText(DetailField::name, true, false, true, "Mail", login.get()));
    EXPECT_FALSE(editModeText(DetailField::info, true, false, true, "typed.example", nullptr));
}

TEST(ItemDetailRules, TitleRow) {
    const auto card = titleRow(VaultItemType::creditCardItem, "", "4111 1111 1111 1111",
                               NewItemPlaceholder{VaultItemType::creditCardItem});
    EXPECT_EQ(card->title, "New Credit Card");
    EXPECT_EQ(card->subtitle, "4111 **** 1111");
    EXPECT_EQ(card->imageName, "cardIconPlaceholder");
    EXPECT_TRUE(card->tellsOwner);
    const auto other = titleRow(VaultItemType::other, "", "x", NewItemPlaceholder{VaultItemType::other});
    EXPECT_EQ(other->title, "New Item");
    EXPECT_FALSE(other->tellsOwner);
    EXPECT_EQ(titleRow(VaultItemType::loginItem, "Mail", "ana", std::nullopt)->imageName, "keyIconPlaceholder-big");
    EXPECT_FALSE(titleRow(std::nullopt, "Mail", "ana", std::nullopt));
}

TEST(ItemDetailRules, DateRowsAndHeight) {
    struct Case {
        double updatedAfter;
        bool inStack, modifiedShown;
    };
    for (const Case c : {Case{0, false, false}, Case{0.5, true, false}, Case{1, true, true}}) {
        SCOPED_TRACE(c.updatedAfter);
        LoginItemMetadata meta("Mail", std::nullopt, std::nullopt, std::nullopt, at(100),
                               Date(at(100).time_since_epoch() + std::chrono::duration<double>(c.updatedAfter)));
        const DateRows rows = dateRows(meta);
        EXPECT_FALSE(rows.created.isEmpty());
        EXPECT_EQ(rows.modifiedInStack, c.inStack);
        EXPECT_EQ(!rows.modified.isEmpty(), c.modifiedShown);
    }
    // Dates in the user's locale without seconds; where no locale is set, in English, not the C locale's form.
    const QLocale before;
    const QDateTime noon(QDate(2026, 3, 3), QTime(9, 12, 42));
    const Date when = Date(std::chrono::milliseconds(noon.toMSecsSinceEpoch()));
    struct Shown {
        QLocale locale;
        const char *holds;
    };
    for (const Shown &s : {Shown{QLocale::c(), "March"}, Shown{QLocale(QLocale::German, QLocale::Germany), "März"}}) {
        QLocale::setDefault(s.locale);
        const QString text = formatItemDate(when);
        EXPECT_TRUE(text.contains(QString::fromUtf8(s.holds))) << text.toStdString();
        EXPECT_TRUE(text.contains("9:12") || text.contains("09:12")) << text.toStdString();
        EXPECT_FALSE(text.contains(":42")) << text.toStdString();
    }
    QLocale::setDefault(before);

    EXPECT_EQ(detailContentHeight(20, 4, 34, 60, 900), 540);
    EXPECT_EQ(detailContentHeight(3, 4, 34, 40, 900), 3 * 38 + 40 + 25);
    EXPECT_EQ(detailContentHeight(0, 0, 34, 0, 900), 100);
}

TEST(ItemDetailRules, SaveMetadata) {
    const Date now = at(5000);
    const auto shown = loginAt("Mail", "example.org", at(10), at(20), at(30));
    DetailForm form;
    form.name = "Mail";
    form.identifier = "bob";
    form.info = "bücher.example";

    const auto edit = loginMetadata(form, shown.get(), false, now);
    EXPECT_EQ(edit->name(), "Mail");
    EXPECT_EQ(edit->dateCreated(), at(10));
    EXPECT_EQ(edit->dateFilled(), at(30));
    EXPECT_EQ(edit->dateUpdated(), now);
    EXPECT_EQ(edit->website(), "bücher.example");  // stored as typed

    const auto copy = loginMetadata(form, shown.get(), true, now);
    EXPECT_EQ(copy->name(), "Mail Copy");
    EXPECT_EQ(copy->dateCreated(), now);
    EXPECT_FALSE(copy->dateFilled());

    const auto fresh = loginMetadata(form, nullptr, false, now);
    EXPECT_EQ(fresh->dateCreated(), now);

    // The hint is made from the digits that are stored, so a number typed with spaces gets the same hint.
    form.identifier = "4111 1111 1111 1111";
    form.info = "Visa";
    const auto card = cardMetadata(form, nullptr, false, now);
    EXPECT_EQ(card->hint(), "4111 **** 1111");
    EXPECT_EQ(card->cardType(), "Visa");
    EXPECT_EQ(storedCardNumber(form.identifier), "4111111111111111");
    form.identifier = "4111 1111";
    EXPECT_EQ(cardMetadata(form, nullptr, false, now)->hint(), "41 **** 11");
}

TEST(ItemDetailRules, CopiedTextCardTypeAndEditLink) {
    EXPECT_EQ(copiedText(DetailField::identifier, true, " 4111 1111 1111 1111 "), "4111111111111111");
    EXPECT_EQ(copiedText(DetailField::identifier, false, "ana smith"), "ana smith");
    EXPECT_EQ(copiedText(DetailField::password, true, "a b"), "a b");

    EXPECT_EQ(detectedCardType("4111 1111 1111 1111"), "Visa");
    EXPECT_FALSE(detectedCardType("0000 0000"));

    EXPECT_EQ(editLink("A1B2-C3"), "Quenlock://edit?item=A1B2-C3");
    EXPECT_EQ(editLink("a&b=c d#e"), "Quenlock://edit?item=a%26b%3Dc%20d%23e");
}

TEST(ItemDetailRules, LogInFillsOnlyAMatchingPageElseOpensTheSite) {
    fakes::FakeHostResolver hosts;
    hosts.answer("example.org", "https://login.example.org/signin?token=s3cret", HostMatchType::match);
    const LoginItemMetadata login("Mail", "ana", "example.org");
    struct Case {
        const char *name;
        std::optional<std::string> page;
        LoginAction::Kind kind;
        const char *target;
        const char *host;
    };
    const Case cases[] = {
        {"matching page", "https://login.example.org/signin?token=s3cret", LoginAction::Kind::fill,
         "https://login.example.org/signin?token=s3cret", "login.example.org"},
        {"foreign page", "https://evil.example.net/?q=example.org", LoginAction::Kind::openSite, "https://example.org",
         "example.org"},
        {"no page", std::nullopt, LoginAction::Kind::openSite, "https://example.org", "example.org"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LoginAction action = decideLogin(login, c.page, hosts);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.kind == LoginAction::Kind::fill ? action.pageAddress : action.siteUrl, c.target);
        EXPECT_NE(action.logLine.find(c.host), std::string::npos) << action.logLine;
        EXPECT_EQ(action.logLine.find("s3cret"), std::string::npos) << action.logLine;
        EXPECT_EQ(action.logLine.find("?"), std::string::npos) << action.logLine;
    }
    EXPECT_EQ(decideLogin(LoginItemMetadata("Mail", "ana", ""), "https://example.org", hosts).kind,
              LoginAction::Kind::none);
}

TEST(AutoCompleteRules, MatchesRanksAndSizes) {
    std::vector<FaviconElement> index;
    for (int i = 0; i < 12; ++i)
        index.push_back(
            FaviconElement{"Site " + std::to_string(i), "site" + std::to_string(i) + ".example", "", 12 - i, 0});
    index.push_back(FaviconElement{"Bank", "mybank.example", "", 0, 0});
    index.push_back(FaviconElement{"Equal A", "a.example", "", 5, 0});

    const auto sites = autoCompleteMatches(index, "SITE");
    ASSERT_EQ(sites.size(), 12u);
    EXPECT_EQ(sites.front().title, "Site 11");  // rank 1
    EXPECT_EQ(autoCompleteTableHeight(sites.size()), 280);
    EXPECT_EQ(autoCompleteTableHeight(3), 168);

    // Matched by address when the title does not hold the text.
    const auto bank = autoCompleteMatches(index, "mybank");
    ASSERT_EQ(bank.size(), 1u);
    EXPECT_EQ(bank[0].title, "Bank");

    // Equal ranks keep the index order.
    const auto ranked = autoCompleteMatches(index, "");
    const auto site7 = std::find_if(ranked.begin(), ranked.end(), [](auto &e) { return e.title == "Site 7"; });
    EXPECT_EQ((site7 + 1)->title, "Equal A");

    EXPECT_EQ(movedHighlight(-1, +1, 5), 0);
    EXPECT_FALSE(movedHighlight(-1, -1, 5));
    EXPECT_FALSE(movedHighlight(4, +1, 5));
    EXPECT_EQ(movedHighlight(3, -1, 5), 2);
}
