// The CSV importer: header recognition, the row kinds and their values, the file path in and items out.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

csv::Record record(std::initializer_list<const char *> cells) {
    csv::Record r;
    for (const char *c : cells) r.emplace_back(c);
    return r;
}

std::vector<UnimportedItemPtr> rowsOf(const std::string &text) {
    auto rows = CsvImportServiceImpl::parseText(text);
    EXPECT_FALSE(rows.hasError());
    return rows.hasError() ? std::vector<UnimportedItemPtr>() : rows.value();
}

TEST(CsvHeaders, RecognisedByKeywordsWhateverTheirCase) {
    struct Case {
        csv::Record header;
        bool accepted;
    } cases[] = {
        {record({"Title", "URL", "Username", "Password", "Notes"}), true},
        {record({"url", "username", "password", "extra", "name", "grouping", "fav"}), true},
        {record({"TITLE"}), true},
        {record({" title", "colour"}), false},      // a space before the keyword names nothing
        {record({"title", "", "password"}), true},  // empty cells are skipped
        {record({"", ""}), false},
    };
    for (const auto &c : cases) {
        HeaderCategories categories;
        EXPECT_EQ(CsvImportServiceImpl::parseHeaders(c.header, categories), c.accepted) << c.header.size();
    }
    HeaderCategories categories;
    CsvImportServiceImpl::parseHeaders(record({"url", "username", "password", "extra", "name", "grouping", "fav"}),
                                       categories);
    EXPECT_EQ(categories[ImportField::Notes], std::vector<size_t>{3});
    EXPECT_EQ(categories[ImportField::Name], std::vector<size_t>{4});
}

TEST(CsvHeaders, AFileWhoseFirstRecordNamesNoFieldFails) {
    auto rows = CsvImportServiceImpl::parseText("a,b,c\nx,secret,notes\n");
    ASSERT_TRUE(rows.hasError());
    EXPECT_TRUE(rows.error().isExactly(SharedError::importError(ImportError::failedParseNoHeaders)));
}

TEST(CsvRows, KindsFollowTheFilledValues) {
    auto rows = rowsOf(
        "name,url,username,password,notes,cardholder,expiry date,number,ainfo\n"
        "Bank,https://bank.example/login,ann,pw1,,,,,\n"
        "Card,,,pw2,,,12/2025,4111,\n"                  // a password and an expiry: a card
        "Only user,,bob,,some notes,,,,\n"              // a user name and notes only: skipped
        "Memo,,,,the body,,,,\n"                        // notes only: a note
        ",,,pw3,,,,,\n"                                 // a login with an empty name
        "From info,https://x.example,,pw4,,,,,carol\n"  // no user name: the ainfo column's
        ",,,,,,,,\n");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]->name(), "Bank");
    EXPECT_EQ(rows[0]->password(), "pw1");
    EXPECT_EQ(rows[0]->website(), "bank.example");
    EXPECT_EQ(rows[0]->loginUrl(), "https://bank.example/login");
    EXPECT_EQ(rows[1]->cardNumber(), "4111");
    EXPECT_EQ(rows[1]->expiryMonth(), 12);
    EXPECT_EQ(rows[1]->expiryYear(), 2025);
    EXPECT_EQ(rows[2]->name(), "Memo");
    EXPECT_EQ(rows[2]->notes(), "the body");
    EXPECT_EQ(rows[2]->password(), std::nullopt);
    EXPECT_EQ(rows[3]->name(), "");
    EXPECT_EQ(rows[4]->username(), "carol");
    for (const auto &row : rows) EXPECT_EQ(row->source(), ImportSource::CSV);
}

TEST(CsvRows, ExpiryCellsAndSeparateMonthAndYear) {
    struct Case {
        const char *expiry, *month, *year;
        int64_t wantMonth, wantYear;
    } cases[] = {
        {"12/2025", "", "", 12, 2025}, {"2025/12", "", "", 12, 2025}, {"12/25", "", "", 0, 0},
        {"1/2/2025", "", "", 0, 0},    {"ab/2025", "", "", 0, 2025},  {"", "7", "2031", 7, 2031},
        {"", "x", "", 0, 0},           {"", "+3", "-1", 3, -1},
    };
    for (const auto &c : cases) {
        std::string text = std::string("name,cardholder,expiry date,expiryMonth,expiryYear\nC,Ann,") + c.expiry + "," +
                           c.month + "," + c.year + "\n";
        auto rows = rowsOf(text);
        ASSERT_EQ(rows.size(), 1u) << c.expiry;
        EXPECT_EQ(rows[0]->expiryMonth(), c.wantMonth) << c.expiry << " " << c.month;
        EXPECT_EQ(rows[0]->expiryYear(), c.wantYear) << c.expiry << " " << c.year;
    }
}

TEST(CsvRows, ColumnsSharedMissingAndExtra) {
    auto rows = rowsOf(
        "url,url,password,name\n,https://second.example,pw,Two urls\nhttps://short.example,,pw\n"
        "https://long.example,,pw,Long,extra,cells\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->website(), "second.example");  // the first non-empty of the two columns
    EXPECT_EQ(rows[1]->name(), "");                   // a record shorter than its header
    EXPECT_EQ(rows[2]->name(), "Long");               // a longer one
}

TEST(CsvRows, CardsKeptAsSecureNotes) {
    struct Case {
        std::string expiry;
        int64_t month, year;
    } cases[] = {{"March,2026", 3, 2026}, {"march,2026", 0, 2026}, {"M", 0, 0}, {"March 2026", 0, 0}};
    for (const auto &c : cases) {
        std::string notes =
            "NoteType:Credit Card\nName on Card:Ann Smith\nType:Visa\nNumber:4111 1111\n"
            "Security Code:321\nExpiration Date:" +
            c.expiry + "\nNotes:first\nsecond";
        auto rows = rowsOf("name,extra\nMy card,\"" + notes + "\"\n");
        ASSERT_EQ(rows.size(), 1u);
        const auto &r = *rows[0];
        EXPECT_EQ(r.cardholder(), "Ann Smith");
        EXPECT_EQ(r.cardNumber(), "4111 1111");
        EXPECT_EQ(r.verification(), "321");
        EXPECT_EQ(r.cardType(), "Visa");
        EXPECT_EQ(r.expiryMonth(), c.month) << c.expiry;
        EXPECT_EQ(r.expiryYear(), c.year) << c.expiry;
        EXPECT_EQ(r.notes(), "first\nsecond");
        EXPECT_EQ(r.pin(), "");
    }
    auto noNumber = rowsOf("name,extra\nC,\"NoteType:Credit Card\nName on Card:Ann\"\n");
    ASSERT_EQ(noNumber.size(), 1u);
    EXPECT_EQ(noNumber[0]->cardNumber(), "");
    EXPECT_EQ(noNumber[0]->notes(), "");
}

TEST(CsvRows, LongValuesAreCutOrWarnedAbout) {
    std::string longCell(5001, 'x');
    auto warned = rowsOf("name,password,colour\nW,pw," + longCell + "\n");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned[0]->showWarning());  // an unmapped column, nothing cut

    // 5000 characters, each two UTF-16 units: cut to 2500 characters, between characters, and warned about (a
    // password cut short must never look imported whole).
    std::string emoji;
    for (int i = 0; i < 5000; ++i) emoji += "\xF0\x9F\x98\x80";
    auto cut = rowsOf("name,password\nE," + emoji + "\n");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0]->showWarning());
    EXPECT_EQ(strings::utf16Length(*cut[0]->password()), 5000u);
    EXPECT_EQ(*cut[0]->password(), emoji.substr(0, 2500 * 4));
}

class CsvImporterTest : public ::testing::Test {
protected:
    testing::ImportFixture f;
    std::shared_ptr<CsvImportServiceImpl> importer = CsvImportServiceImpl::create(
        f.account, f.factory, [this] { return std::static_pointer_cast<VaultItemStore>(f.store); });
};

TEST_F(CsvImporterTest, ReadsAFileWithMarkLineEndsAndQuotesForReview) {
    std::string path = f.write("export.csv",
                               "\xEF\xBB\xBFTitle,URL,Username,Password,Notes\r\n"
                               "\"Bank, main\",https://bank.example,ann,\"p\"\"w\",\"line 1\r\nline 2\"\r\n\r\n");
    auto rows = awaitValue(importer->getUnimportedItems(std::any(path)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Bank, main");
    EXPECT_EQ(rows[0]->password(), "p\"w");
    EXPECT_EQ(rows[0]->notes(), "line 1\r\nline 2");
}

TEST_F(CsvImporterTest, ArgumentsAndFilesThatCannotBeReadFailWithTheirCause) {
    auto failedParse = SharedError::importError(ImportError::failedParse);
    EXPECT_TRUE(await(importer->getUnimportedItems(std::any())).error().isExactly(failedParse));
    EXPECT_TRUE(await(importer->getUnimportedItems(std::any(42))).error().isExactly(failedParse));
    auto missing = await(importer->getUnimportedItems(std::any(f.dir.file("missing.csv"))));
    EXPECT_EQ(missing.error().message(), "The file cannot be read: No such file or directory");
    auto empty = awaitValue(importer->getUnimportedItems(std::any(f.write("blank.csv", " \n\t\r\n"))));
    EXPECT_TRUE(empty.empty());
}

// A file that did not parse gives nothing at all: neither the rows before the fault nor a row that swallowed
// the rest of the file.
TEST_F(CsvImporterTest, AFileThatDoesNotParseImportsNothing) {
    struct Case {
        const char *name;
        std::string text;
        std::string message;
    } cases[] = {
        {"unclosed quote", "\n\nname,url,username,password\nA,http://a,ua,\"pa\nB,http://b,ub,pb\nC,http://c,uc,pc\n",
         "Line 4: a quoted field has no closing quote"},
        {"stray byte", "name,password\nBank,p\xC3\xA4sstw\xC3\xB6rd\nOther,x\xFFy\n", "Line 3 is not valid UTF-8"},
        {"too many fields", "name,password\nA,1" + std::string(1000, ',') + "\n", "Line 2 has more than 256 fields"},
    };
    for (const auto &c : cases) {
        std::string path = f.write(std::string(c.name) + ".csv", c.text);
        auto read = await(importer->getUnimportedItems(std::any(path)));
        ASSERT_TRUE(read.hasError()) << c.name;
        EXPECT_EQ(read.error().message(), c.message) << c.name;
        auto imported = await(importer->importItems(path));
        ASSERT_TRUE(imported.hasError()) << c.name;
        EXPECT_EQ(imported.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(f.store->bulkInserts, 0);
}

// Cells are the user's own: a leading quote or a formula sign is part of the value.
TEST_F(CsvImporterTest, EveryCellIsKeptExactly) {
    auto rows = awaitValue(importer->getUnimportedItems(
        std::any(f.write("exact.csv", "name,password,notes\nA,'=secret,'+x\nB,-x9pass,@home\n"))));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->password(), "'=secret");
    EXPECT_EQ(rows[0]->notes(), "'+x");
    EXPECT_EQ(rows[1]->password(), "-x9pass");
    EXPECT_EQ(rows[1]->notes(), "@home");
}

TEST_F(CsvImporterTest, ImportingAFileAndReviewingItGiveTheSameItems) {
    std::string path = f.write("a.csv", "name,url,username,password\nOne,https://one.example,a,1\nTwo,,b,2\n");
    auto direct = awaitValue(importer->importItems(path));
    ASSERT_TRUE(direct);
    auto reviewed = awaitValue(importer->importItems(awaitValue(importer->getUnimportedItems(std::any(path)))));
    ASSERT_TRUE(reviewed);
    ASSERT_EQ(direct->size(), 2u);
    ASSERT_EQ(reviewed->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*direct)[i]->metadata()->name(), (*reviewed)[i]->metadata()->name());
        EXPECT_EQ(f.contentOf(*(*direct)[i])["password"], f.contentOf(*(*reviewed)[i])["password"]);
        EXPECT_EQ((*direct)[i]->vaultUuid(), "MAIN");
    }
    EXPECT_EQ(f.store->bulkInserts, 2);
}

TEST_F(CsvImporterTest, AMissingMainVaultPassesThroughAndAFailedStepIsAFailedImport) {
    auto rows = awaitValue(importer->getUnimportedItems(std::any(f.write("a.csv", "name,password\nA,1\n"))));
    f.store->mainVault.clear();
    EXPECT_TRUE(
        await(importer->importItems(rows)).error().isExactly(SharedError::vaultError(VaultError::vaultNotFound)));
    f.store->mainVault = "MAIN";
    f.encryption->failEncrypt = true;
    EXPECT_TRUE(
        await(importer->importItems(rows)).error().isExactly(SharedError::importError(ImportError::failedImport)));
}

TEST_F(CsvImporterTest, TenThousandRows) {
    std::string text = "name,url,username,password,notes\n";
    for (int i = 0; i < 10000; ++i) {
        text += "Site " + std::to_string(i) + ",https://s" + std::to_string(i) + ".example,user" + std::to_string(i) +
                ",\"pw," + std::to_string(i) + "\",\"note\n" + std::to_string(i) + "\"\n";
    }
    auto rows = awaitValue(importer->getUnimportedItems(std::any(f.write("big.csv", text))));
    ASSERT_EQ(rows.size(), 10000u);
    EXPECT_EQ(rows[9999]->name(), "Site 9999");
    EXPECT_EQ(rows[9999]->password(), "pw,9999");
    EXPECT_EQ(rows[9999]->notes(), "note\n9999");
    EXPECT_EQ(rows[9999]->website(), "s9999.example");
}

}  // namespace
}  // namespace hearthcore
