// What the import screens decide without a display: the rows' texts, the details with every secret masked, the
// button's title and state through ticking and an import that fails in each way there is, the rows the vault
// already holds, the preload, the CSV step's states and the files it takes, and the achievements of an import.
#include <gtest/gtest.h>

#include <thread>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Quenlock/Screens/ImportExport/ImportReviewRules.h"
#include "tests/Quenlock/Screens/ImportExport/import_fakes.h"
#include "tests/Screens/screen_fakes.h"

namespace {

using namespace quenlock;
using namespace quenlock::import_testing;
using hearthcore::ImportError;
using hearthcore::SharedError;
using hearthcore::VaultItemType;

std::vector<std::string> labels(const std::vector<ImportDetailRow> &rows) {
    std::vector<std::string> out;
    for (const auto &row : rows) out.push_back(row.label.toStdString());
    return out;
}

std::string valueOf(const std::vector<ImportDetailRow> &rows, const std::string &label) {
    for (const auto &row : rows)
        if (row.label.toStdString() == label) return row.value.toStdString();
    return "(none)";
}

TEST(ImportReviewRules, RowKindsAndButtonTitles) {
    const struct {
        UnimportedItemPtr row;
        const char *type;
    } kinds[] = {
        {login("Bank"), "Login"},
        {note("Memo", "text"), "Notes"},
        {card("Visa"), "Credit Card"},
        {UnimportedItem::note("Empty", std::nullopt, hearthcore::ImportSource::CSV, false), ""},
    };
    for (const auto &k : kinds) EXPECT_EQ(importRowTypeText(*k.row).toStdString(), k.type) << k.row->name();
    EXPECT_EQ(importRowSourceText(*login("Bank")).toStdString(), "CSV");
    const struct {
        size_t n;
        const char *title;
    } titles[] = {{0, "Import 0 Items"}, {1, "Import 1 Item"}, {2, "Import 2 Items"}, {9999, "Import 9999 Items"}};
    for (const auto &t : titles) EXPECT_EQ(importButtonTitle(t.n).toStdString(), t.title);
}

TEST(ImportReviewRules, DetailsListEachKindsFieldsAndMaskEverySecretToOneLength) {
    const auto bank =
        importDetailRows(*login("Bank", "ana", "https://bank.example.org/in", "a much longer pass phrase"));
    EXPECT_EQ(labels(bank), (std::vector<std::string>{"Item Name:", "Username:", "Website:", "Password:", "Source:"}));
    EXPECT_EQ(valueOf(bank, "Website:"), "bank.example.org");
    const auto shortPass = importDetailRows(*login("Mail", "ana", "mail.example.org", "x"));
    EXPECT_EQ(valueOf(bank, "Password:"), maskedSecret().toStdString());
    EXPECT_EQ(valueOf(shortPass, "Password:"), maskedSecret().toStdString());

    // A login without a user name has no such row.
    EXPECT_EQ(labels(importDetailRows(*login("Shop", std::nullopt))),
              (std::vector<std::string>{"Item Name:", "Website:", "Password:", "Source:"}));

    const auto visa = importDetailRows(*card("Visa"));
    EXPECT_EQ(labels(visa), (std::vector<std::string>{"Item Name:", "Cardholder:", "Number:", "Type:", "Expiry Date:",
                                                      "CVV Number:", "PIN:", "Zip/Postal Code:", "Source:"}));
    EXPECT_EQ(valueOf(visa, "Number:"), "•••• 1234");
    EXPECT_EQ(valueOf(visa, "Expiry Date:"), "03/2031");
    for (const auto &row : visa) {
        for (const char *secret : {"987", "4321", "4111"})
            EXPECT_EQ(row.value.toStdString().find(secret), std::string::npos) << row.label.toStdString();
    }
    // A number too short to keep four digits of is masked whole.
    EXPECT_EQ(valueOf(importDetailRows(*card("Odd", "12345")), "Number:"), maskedSecret().toStdString());

    const auto memo = importDetailRows(*note("Memo", "one\ntwo"));
    EXPECT_EQ(labels(memo), (std::vector<std::string>{"Item Name:", "Notes:", "Source:"}));
    EXPECT_EQ(memo[1].maxLines, 5);
    EXPECT_EQ(memo[0].maxLines, 1);
}

TEST(ImportReviewRules, ExpiryNeedsBothMonthAndYear) {
    const struct {
        int64_t month, year;
        const char *text;
    } cases[] = {{3, 2021, "03/2021"}, {7, 24, "07/24"}, {12, 2030, "12/2030"}, {0, 2030, nullptr}, {5, 0, nullptr}};
    for (const auto &c : cases) {
        const auto text = importExpiryText(c.month, c.year);
        if (c.text)
            EXPECT_EQ(text.value_or("(none)").toStdString(), c.text);
        else
            EXPECT_FALSE(text) << c.month << "/" << c.year;
    }
    EXPECT_EQ(labels(importDetailRows(*card("Visa", "4111111111111234", 0, 2030))).size(), 8U);
}

TEST(ImportReviewPresenter, TicksDriveTheAllBoxTitleAndButton) {
    ImportReviewPresenter one;
    one.setRows({login("Bank")});
    EXPECT_TRUE(one.allOn());
    one.toggleRow(0, false);
    EXPECT_EQ(one.importTitle().toStdString(), "Import 0 Items");
    EXPECT_FALSE(one.importEnabled());
    EXPECT_FALSE(one.allOn());
    one.toggleRow(0, true);
    EXPECT_TRUE(one.allOn());
    EXPECT_EQ(one.importTitle().toStdString(), "Import 1 Item");
    EXPECT_TRUE(one.importEnabled());

    ImportReviewPresenter three;
    three.setRows({login("A"), login("B"), note("C", "c")});
    three.toggleAll(false);
    EXPECT_EQ(three.checkedCount(), 0U);
    for (const auto &row : three.rows()) EXPECT_FALSE(row->isChecked());
    three.toggleRow(1, true);
    three.toggleRow(1, true);  // the same state twice counts once
    EXPECT_EQ(three.checkedCount(), 1U);
    EXPECT_FALSE(three.allOn());
    three.toggleAll(true);
    EXPECT_EQ(three.importTitle().toStdString(), "Import 3 Items");

    ImportReviewPresenter none;
    none.setRows({});
    EXPECT_TRUE(none.allOn());
    none.toggleAll(true);
    EXPECT_FALSE(none.importEnabled());
}

using Step = ImportReviewPresenter::Step;
using Made = std::optional<std::vector<VaultItemPtr>>;

TEST(ImportReviewPresenter, EveryFailureEndsTheImportWithItsCauseAndKeepsTheRows) {
    const struct {
        SharedError error;
        const char *cause;
    } failures[] = {
        {SharedError::generalError("the vault is locked"), "the vault is locked"},
        {SharedError::importError(ImportError::failedImport), "importer"},
        {SharedError::agentError(hearthcore::AgentError::serviceNotStarted), "helper"},
        {SharedError::vaultError(hearthcore::VaultError::other), "vault"},
        {SharedError::expectedError(), "expectedError"},
    };
    for (const auto &f : failures) {
        ImportReviewPresenter review;
        review.setRows({login("A"), login("B")});
        review.toggleRow(1, false);
        ASSERT_TRUE(review.beginImport());
        EXPECT_FALSE(review.importEnabled());
        EXPECT_FALSE(review.editable());
        EXPECT_FALSE(review.beginImport()) << "a second import while one runs";
        review.toggleAll(true);  // ticks are locked meanwhile
        EXPECT_EQ(review.checkedCount(), 1U);
        ASSERT_EQ(review.currentBatch().size(), 1U);
        EXPECT_EQ(review.currentBatch()[0]->name(), "A");

        EXPECT_EQ(review.batchFinished(f.error), Step::failed);
        EXPECT_FALSE(review.isRunning()) << f.error.name();
        EXPECT_TRUE(review.importEnabled()) << f.error.name();
        EXPECT_NE(review.failureText().toStdString().find(f.cause), std::string::npos)
            << review.failureText().toStdString();
        EXPECT_TRUE(review.isChecked(0));
        EXPECT_FALSE(review.isChecked(1));
        // Trying again clears the failure.
        ASSERT_TRUE(review.beginImport());
        EXPECT_TRUE(review.failureText().isEmpty());
    }
}

TEST(ImportReviewPresenter, BatchesGoInOrderAndAFailureMidwayLeavesOnlyTheRestTicked) {
    // Five ticked rows of six in batches of two: A B | D E | F, the unticked C never sent.
    const auto start = [](ImportReviewPresenter &review) {
        review.setRows({login("A"), login("B"), login("C"), login("D"), login("E"), note("F", "f")});
        review.toggleRow(2, false);
        EXPECT_TRUE(review.beginImport(2));
    };
    const auto names = [](const std::vector<UnimportedItemPtr> &batch) {
        std::string out;
        for (const auto &row : batch) out += row->name();
        return out;
    };
    ImportReviewPresenter whole;
    start(whole);
    EXPECT_EQ(names(whole.currentBatch()), "AB");
    EXPECT_EQ(whole.batchFinished(Made(std::vector<VaultItemPtr>{screens_test::makeLogin("A")})), Step::next);
    EXPECT_EQ(whole.madeCount(), 2U);
    EXPECT_EQ(names(whole.currentBatch()), "DE");
    EXPECT_EQ(whole.batchFinished(Made()), Step::next);
    EXPECT_EQ(names(whole.currentBatch()), "F");
    EXPECT_EQ(whole.batchFinished(Made(std::vector<VaultItemPtr>{screens_test::makeNote("F")})), Step::done);
    EXPECT_FALSE(whole.isRunning());
    EXPECT_EQ(whole.madeKinds(), (std::set<VaultItemType>{VaultItemType::loginItem, VaultItemType::noteItem}));

    for (int failingBatch = 0; failingBatch < 3; ++failingBatch) {
        ImportReviewPresenter review;
        start(review);
        for (int b = 0; b < failingBatch; ++b) ASSERT_EQ(review.batchFinished(Made()), Step::next);
        ASSERT_EQ(review.batchFinished(SharedError::generalError("the link closed")), Step::failed);
        EXPECT_FALSE(review.isRunning());
        EXPECT_EQ(review.madeCount(), static_cast<size_t>(failingBatch * 2));
        // What was made is no longer ticked: trying again sends only the rest.
        EXPECT_EQ(review.checkedCount(), 5U - failingBatch * 2) << failingBatch;
        if (failingBatch > 0) {
            EXPECT_NE(review.failureText().toStdString().find(std::to_string(failingBatch * 2) + " of 5 items"),
                      std::string::npos)
                << review.failureText().toStdString();
        }
        ASSERT_TRUE(review.beginImport(2));
        EXPECT_EQ(review.totalCount(), 5U - failingBatch * 2);
    }
    // A reply with no import running changes nothing.
    ImportReviewPresenter idle;
    idle.setRows({login("A")});
    EXPECT_EQ(idle.batchFinished(Made()), Step::failed);
    EXPECT_TRUE(idle.isChecked(0));
}

TEST(ImportReviewPresenter, SuccessGivesTheKindsOfTheItemsMadeWithMetadata) {
    ImportReviewPresenter review;
    review.setRows({login("A")});
    ASSERT_TRUE(review.beginImport());
    const std::vector<VaultItemPtr> made{screens_test::makeLogin("A"), screens_test::makeLogin("B"),
                                         screens_test::makeNote("C")};
    EXPECT_EQ(review.batchFinished(Made(made)), Step::done);
    EXPECT_EQ(review.madeKinds(), (std::set<VaultItemType>{VaultItemType::loginItem, VaultItemType::noteItem}));
    EXPECT_FALSE(review.isRunning());
}

TEST(ImportReviewPresenter, RowsTheVaultHoldsComeUnticked) {
    ImportReviewPresenter review;
    // The vault's login matches by name, user name and site; the trashed one does not count.
    auto kept = std::make_shared<hearthcore::LoginItemMetadata>("Bank", "ana@example.org", "bank.example.org");
    auto held = std::make_shared<hearthcore::LoginItem>("vault-1", "bank-item", "k", nullptr, kept,
                                                        screens_test::someContent());
    review.setRows(
        {login("Bank"), login("Bank", "bob@example.org"), login("Old"), login("Dup"), login("Dup"), note("Memo", "a")});
    review.markExisting({held, screens_test::makeLogin("Old", true, true), screens_test::makeNote("Memo")});
    const bool expected[] = {true, false, false, false, true, true};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(review.isExisting(i), expected[i]) << i;
        EXPECT_EQ(review.isChecked(i), !expected[i]) << i;
    }
    EXPECT_EQ(review.checkedCount(), 3U);
    EXPECT_FALSE(review.allOn());
    EXPECT_EQ(review.existingText().toStdString(), "3 items are already in your vault and are not ticked.");
}

TEST(ImportReviewRules, PreloadWaitsTheDelayAndFailsWithoutRows) {
    auto clock = std::make_shared<hearthcore::ManualClock>();
    const struct {
        hearthcore::Result<std::vector<UnimportedItemPtr>> source;
        const char *failure;  // none: success
    } cases[] = {
        {std::vector<UnimportedItemPtr>{login("A")}, nullptr},
        {std::vector<UnimportedItemPtr>{}, ImportReviewPresenter::kNoItemsMessage},
        {SharedError::generalError("line 3 is not UTF-8"), "line 3 is not UTF-8"},
    };
    for (const auto &c : cases) {
        std::optional<size_t> kept;
        auto done = preloadImportItems(
            hearthcore::Future<std::vector<UnimportedItemPtr>>::completed(c.source), 1500,
            [&kept](std::vector<UnimportedItemPtr> rows) { kept = rows.size(); }, clock);
        clock->advance(std::chrono::milliseconds(1400));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.isCompleted()) << "before the delay";
        clock->advance(std::chrono::milliseconds(100));
        for (int i = 0; i < 500 && !done.isCompleted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto result = done.result();
        ASSERT_TRUE(result);
        if (!c.failure) {
            EXPECT_TRUE(result->isSuccess());
            EXPECT_EQ(kept, 1U);
        } else {
            ASSERT_TRUE(result->hasError());
            EXPECT_EQ(result->error().message().value_or(""), c.failure);
        }
    }
}

TEST(ImportReviewRules, CsvStepStates) {
    const struct {
        CsvStepState state;
        bool onboarding;
        bool dropArea, spinner, spinnerError, tryAgain, skip, back;
        const char *main;
    } cases[] = {
        {CsvStepState::initial, true, true, false, false, false, true, true, "Import"},
        {CsvStepState::initial, false, true, false, false, false, false, true, "Import"},
        {CsvStepState::loading, true, false, true, false, false, true, false, "Brom with us!"},
        {CsvStepState::loading, false, false, true, false, false, false, false, "Brom with us!"},
        {CsvStepState::invalidFile, true, false, true, true, true, true, true, "Rawwr!"},
        {CsvStepState::invalidFile, false, false, true, true, true, false, true, "Rawwr!"},
    };
    for (const auto &c : cases) {
        const auto look = csvStepLook(c.state, c.onboarding, SharedError::generalError("x"));
        const auto at = static_cast<int>(c.state) * 10 + c.onboarding;
        EXPECT_EQ(look.dropAreaShown, c.dropArea) << at;
        EXPECT_EQ(look.spinnerShown, c.spinner) << at;
        EXPECT_EQ(look.spinnerError, c.spinnerError) << at;
        EXPECT_EQ(look.tryAgainShown, c.tryAgain) << at;
        EXPECT_EQ(look.skipShown, c.skip) << at;
        EXPECT_EQ(look.backShown, c.back) << at;
        EXPECT_EQ(look.mainText.toStdString(), c.main) << at;
        EXPECT_EQ(look.subTextIsError, c.state == CsvStepState::invalidFile) << at;
    }
    const struct {
        SharedError error;
        const char *text;
    } errors[] = {
        {SharedError::importError(ImportError::failedParseNoHeaders),
         "Grrr. Can you make sure there are headers in the first row of your CSV?"},
        {SharedError::importError(ImportError::failedParse), "Sorry, your Brom doesn't like this file"},
        {SharedError::generalError("the file is larger than 64 MiB"),
         "Sorry, your Brom doesn't like this file: the file is larger than 64 MiB"},
    };
    for (const auto &e : errors) EXPECT_EQ(csvErrorText(e.error).toStdString(), e.text);
}

TEST(ImportReviewRules, TheFirstLocalCsvFileOfADropIsTaken) {
    const auto local = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    const struct {
        QList<QUrl> urls;
        const char *path;  // none: refused
    } cases[] = {
        {{local("/home/ana/export.csv")}, "/home/ana/export.csv"},
        {{local("/home/ana/EXPORT.CSV")}, "/home/ana/EXPORT.CSV"},
        {{local("/home/ana/a.csv"), local("/home/ana/b.csv"), local("/home/ana/c.csv")}, "/home/ana/a.csv"},
        {{local("/home/ana/notes.txt")}, nullptr},
        {{local("/home/ana/notes.txt"), local("/home/ana/a.csv")}, nullptr},
        {{local("/home/ana/csv")}, nullptr},
        {{QUrl("https://example.org/export.csv")}, nullptr},
        {{}, nullptr},
    };
    for (const auto &c : cases) {
        const auto path = csvFileFromDrop(c.urls);
        if (c.path)
            EXPECT_EQ(path.value_or("(none)").toStdString(), c.path);
        else
            EXPECT_FALSE(path) << (c.urls.isEmpty() ? "" : c.urls.front().toString().toStdString());
    }
}

TEST(ImportReviewRules, AchievementsOfAnImport) {
    using hearthcore::AchievementID;
    EXPECT_EQ(importAchievements({VaultItemType::loginItem}),
              std::vector<AchievementID>{AchievementID::macosImportItems});
    EXPECT_EQ(importAchievements({VaultItemType::noteItem, VaultItemType::creditCardItem, VaultItemType::loginItem}),
              (std::vector<AchievementID>{AchievementID::macosImportItems, AchievementID::creditCardAdded,
                                          AchievementID::secureNoteAdded}));
}

}  // namespace
