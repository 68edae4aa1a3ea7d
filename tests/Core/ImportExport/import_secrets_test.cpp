// Every secret of an import source comes into the vault byte for byte, or its row is reported with the cause: the
// blanks, tabs, no-break spaces and line ends a reader could take for padding, in the last record of a CSV file as
// anywhere else, and the logins and cards a Chrome profile holds without a user name or a card holder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "tests/Core/ImportExport/chrome_fixture.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

TEST(ImportedSecrets, EveryCsvSecretArrivesExactlyOrItsRowIsReported) {
    constexpr const char *kHeader = "title,url,username,password,notes\n";
    struct Case {
        const char *name;
        std::string file;  // the records after the header (which blank lines precede)
        std::optional<std::string> password, notes;
        bool warned = false;
        std::string error;  // the message the whole file fails with instead
    };
    const std::string past(5001, 'x');
    const std::vector<Case> cases = {
        {"blanks at the end of the last record", "T,https://a.example,ann,pw2   ", "pw2   ", ""},
        {"a tab and a blank at the end", "T,https://a.example,ann,pw2\t ", "pw2\t ", ""},
        {"a no-break space at the end", "T,https://a.example,ann,pw2\xC2\xA0", "pw2\xC2\xA0", ""},
        {"a password of blanks alone", "T,https://a.example,ann,   ", "   ", ""},
        {"blanks at the start of a record", "  T,https://a.example,ann,  pw", "  pw", ""},
        {"blank lines after the last record", "T,https://a.example,ann,pw  \r\n   \r\n\t\n\xC2\xA0\n", "pw  ", ""},
        {"notes ending in blanks", "T,https://a.example,ann,pw,note\t  ", "pw", "note\t  "},
        {"a lone CR and a tab in quotes", "T,https://a.example,ann,\"a\rb\tc\",\"n\r\"", "a\rb\tc", "n\r"},
        {"CRLF and quotes in quotes", "T,,ann,\"p\"\"w\r\n\",\"l1\r\nl2\"\r\n", "p\"w\r\n", "l1\r\nl2"},
        {"a password past the limit", "T,,ann," + past, past.substr(0, 5000), "", true},
        {"an unclosed quote", "T,,ann,\"pw\nU,,bob,pw2\n", std::nullopt, std::nullopt, false,
         "Line 4: a quoted field has no closing quote"},
        {"damaged UTF-8", "T,,ann,p\xC3\xA4ss\nU,,bob,p\xFF\n", std::nullopt, std::nullopt, false,
         "Line 5 is not valid UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ImportFixture f;
        auto importer = CsvImportServiceImpl::create(
            f.account, f.factory, [&f] { return std::static_pointer_cast<VaultItemStore>(f.store); });
        const std::string path = f.write("import.csv", "\r\n \n" + std::string(kHeader) + c.file);
        auto read = await(importer->getUnimportedItems(std::any(path)));
        if (!c.error.empty()) {
            ASSERT_TRUE(read.hasError());
            EXPECT_EQ(read.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(read.isSuccess()) << read.error().message().value_or("");
        ASSERT_EQ(read.value().size(), 1u);
        const UnimportedItem &row = *read.value()[0];
        EXPECT_EQ(row.password(), c.password);
        EXPECT_EQ(row.notes(), c.notes);
        EXPECT_EQ(row.showWarning(), c.warned);
        auto items = awaitValue(importer->importItems(path));
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        const Json content = f.contentOf(*items->front());
        EXPECT_EQ(content["password"], *c.password);
        EXPECT_EQ(content["notes"], *c.notes);
    }
}

TEST(ImportedSecrets, EveryChromeSecretArrivesExactlyWhateverIsMissingAroundIt) {
    using testing::ChromeDatabase;
    using Blob = ChromeDatabase::Blob;
    testing::ImportFixture f;
    const std::string root = f.dir.file("config");
    ::setenv("TMPDIR", f.dir.path().c_str(), 1);
    struct Login {
        const char *name;
        std::optional<std::string> username;  // none: NULL
        std::string password;
        const char *version;
    };
    const std::vector<Login> logins = {
        {"no user name", std::nullopt, "pw with blanks at the end  ", "v10"},
        {"an empty user name", "", "\ttab, no-break\xC2\xA0space and CRLF\r\n", "v11"},
        {"quotes and backslashes", "ann", "say \"hi\" \\ now", "v10"},
        {"letters beyond ASCII", "bob", "p\xC3\xA4sswort \xF0\x9F\x94\x91", "v11"},
    };
    {
        ChromeDatabase db(root + "/google-chrome/Default/Login Data", testing::kLoginsSchema);
        for (const Login &l : logins) {
            const Blob value{
                testing::chromeEncrypt(l.version, l.version == std::string("v10") ? "peanuts" : "kr", l.password)};
            if (l.username) {
                db.insert(testing::kInsertLogin, "https://chrome.example/", *l.username, value,
                          "https://chrome.example/", 0);
            } else {
                db.insert(testing::kInsertLogin, "https://chrome.example/", ChromeDatabase::Null{}, value,
                          "https://chrome.example/", 0);
            }
        }
        // A login with no password value has no secret to lose; it is left out.
        db.insert(testing::kInsertLogin, "https://empty.example/", "eve", Blob{""}, "https://empty.example/", 0);
        ChromeDatabase cards(root + "/google-chrome/Default/Web Data", testing::kCardsSchema);
        cards.insert(testing::kInsertCard, "g1", ChromeDatabase::Null{}, 1, 2031,
                     Blob{testing::chromeEncrypt("v10", "peanuts", "5500 0000 0000 0004")});
    }
    auto importer = std::make_shared<ChromeImportServiceImpl>(
        f.factory, f.store, std::make_shared<EncryptionServiceImpl>(), std::make_shared<fakes::FakeHostResolver>(),
        root, [](const ChromeBrowser &browser, SecretString &password) {
            if (browser.application != "chrome") return KeychainStatus::itemNotFound;
            password.assign("kr");
            return KeychainStatus::success;
        });
    auto rows = awaitValue(importer->getUnimportedItems());
    ASSERT_EQ(rows.size(), logins.size() + 1);
    for (size_t i = 0; i < logins.size(); ++i) {
        SCOPED_TRACE(logins[i].name);
        EXPECT_EQ(rows[i]->password(), logins[i].password);
        EXPECT_EQ(rows[i]->username(), logins[i].username.value_or(""));
        EXPECT_EQ(rows[i]->loginUrl(), "https://chrome.example/");
    }
    const UnimportedItem &card = *rows.back();
    EXPECT_EQ(card.cardholder(), "");  // NULL in the profile
    EXPECT_EQ(card.cardNumber(), "5500000000000004");
    EXPECT_EQ(card.expiryMonth(), 1);

    auto items = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), rows.size());
    for (size_t i = 0; i < logins.size(); ++i) {
        EXPECT_EQ(f.contentOf(*(*items)[i])["password"], logins[i].password) << logins[i].name;
    }
    EXPECT_EQ(f.contentOf(*items->back())["number"], "5500000000000004");
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace hearthcore
