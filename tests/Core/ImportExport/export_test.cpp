// The CSV export: the rows it builds, the items it fetches, the file it leaves (or does not), and the round trip
// through the CSV importer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;
using Rows = std::vector<std::vector<std::string>>;

// The rows as plain texts, to compare.
Rows plain(const csv::Records &records) {
    Rows out;
    for (const auto &r : records) out.emplace_back(r.begin(), r.end());
    return out;
}

// Cells hold passwords: every row and cell is wiping memory, whatever the build.
static_assert(std::is_same_v<decltype(ExportServiceImpl::prepareRows({})), SecretVector<SecretVector<SecretString>>>);
static_assert(std::is_same_v<decltype(ExportServiceImpl::getWriteableValue(Json())), std::optional<SecretString>>);

ExportedVaultItem exported(Json metadata, const Json &content) {
    const std::string text = *JsonHelpers::stringFromJsonObj(content);  // kept numbers as their text
    return {"u", "k", std::move(metadata),
            *JsonHelpers::secretJsonObjFromSecret(SecretString(text.data(), text.size()))};
}

TEST(ExportRows, ColumnsCellsAndMerging) {
    EXPECT_EQ(plain(ExportServiceImpl::prepareRows({})), Rows{{}});
    auto rows = plain(ExportServiceImpl::prepareRows({
        exported({{"name", "A"}, {"notes", "meta note"}, {"passwordStrength", 3}}, {{"notes", ""}, {"password", "p"}}),
        exported({{"name", "B"}, {"notes", "meta"}, {"trash", true}}, {{"notes", "content note"}, {"extra", nullptr}}),
        exported({{"name", "C"}, {"notes", 5}}, {{"notes", 7}, {"later", "only here"}, {"list", {1, 2}}}),
        exported({{"obj", {{"a", 1}}}}, Json::object()),
        exported({{"name", "D"}, {"dateCreated", 1700000000123}, {"dateFilled", 1700000000123.5}}, Json::object()),
        // A number kept as its text is written as it was read.
        exported(*JsonHelpers::jsonObjFrom(R"({"name":"E","kept":9007199254740993.0})"),
                 *JsonHelpers::jsonObjFrom(R"({"big":18446744073709551616})")),
    }));
    ASSERT_EQ(rows.size(), 7u);
    const auto &header = rows[0];
    EXPECT_EQ(header, (std::vector<std::string>{"name", "notes", "password", "trash", "later", "dateCreated",
                                                "dateFilled", "kept", "big"}));
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"A", "meta note", "p", "", "", "", "", "", ""}));  // empty content note
    EXPECT_EQ(rows[2], (std::vector<std::string>{"B", "content note", "", "1", "", "", "", "", ""}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"C", "", "", "", "only here", "", "", "", ""}));  // no text note wins
    EXPECT_EQ(rows[4], (std::vector<std::string>{"", "", "", "", "", "", "", "", ""}));  // nothing with a text form
    EXPECT_EQ(rows[5], (std::vector<std::string>{"D", "", "", "", "", "1700000000123", "1700000000123.5", "", ""}));
    EXPECT_EQ(rows[6],
              (std::vector<std::string>{"E", "", "", "", "", "", "", "9007199254740993.0", "18446744073709551616"}));
}

TEST(ExportRows, TextsOfValuesAsTheyAre) {
    struct Case {
        Json value;
        std::optional<std::string> text;
    } cases[] = {{-42, "-42"},
                 {true, "1"},
                 {false, "0"},
                 {2.5, "2.5"},
                 {3.0, "3.0"},
                 {"t", "t"},
                 {"-x9pass", "-x9pass"},
                 {"'=secret", "'=secret"},
                 {"=SUM(A1)", "=SUM(A1)"},
                 {nullptr, std::nullopt},
                 {Json::array(), std::nullopt},
                 {Json::object(), std::nullopt}};
    for (const auto &c : cases) {
        auto text = ExportServiceImpl::getWriteableValue(c.value);
        EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.text) << c.value.dump();
    }
}

class FakeVaultItems : public VaultItemSource {
public:
    Future<std::vector<VaultItemPtr>> getVaultItems() override {
        return Future<std::vector<VaultItemPtr>>::succeeded(list);
    }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override {
        if (failTrash) return Future<std::vector<VaultItemPtr>>::failed(SharedError::vaultError(VaultError::sqlQuery));
        return Future<std::vector<VaultItemPtr>>::succeeded(trash);
    }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changes; }
    std::vector<VaultItemPtr> list, trash;
    bool failTrash = false;
    Event<LocalVaultItemChange> changes;
};

// The web service's side: each requested item sealed by the fake encryption, answered at once or held.
class FakeFetcher : public ExportItemFetcher {
public:
    explicit FakeFetcher(fakes::FakeEncryptionService &encryption) : encryption_(encryption) {}
    Future<Json> getExportableItems(const std::string &vaultUuid, const std::vector<std::string> &items) override {
        std::lock_guard lock(mutex);
        requests.emplace_back(vaultUuid, items);
        Json response = Json::array();
        for (const auto &uuid : items) {
            if (uuid == dropped) continue;
            if (uuid == damaged) {
                response.push_back({{"uuid", uuid}, {"keyGenerator", "kg"}});  // no metadata, no content
                continue;
            }
            Json meta = {{"name", "fetched " + uuid}, {"type", "loginItem"}, {"username", "f"}};
            Json content = {{"password", "pw-" + uuid}, {"notes", ""}};
            response.push_back({{"uuid", uuid},
                                {"keyGenerator", "kg-" + uuid},
                                {"metadata", encryption_.encrypt(meta, "kg-" + uuid).value().dump()},
                                {"encryptedContent", encryption_.encrypt(content, "kg-" + uuid).value().dump()}});
        }
        if (hold) {
            held.emplace_back();
            held.back().second = response;
            return held.back().first.future();
        }
        return Future<Json>::succeeded(response);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<std::string>>> requests;
    bool hold = false;
    std::vector<std::pair<Promise<Json>, Json>> held;
    std::string dropped, damaged;  // an item the reply leaves out, one it gives without its fields

private:
    fakes::FakeEncryptionService &encryption_;
};

class ExportTest : public ::testing::Test {
protected:
    testing::ImportFixture f;
    std::shared_ptr<FakeVaultItems> vault = std::make_shared<FakeVaultItems>();
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>(*f.encryption);
    ExportServiceImpl exporter{fetcher, vault, f.encryption};
    std::string target = f.dir.file("vault export.csv");

    VaultItemPtr login(const std::string &name, const std::string &password, const std::string &notes = "") {
        auto meta =
            std::make_shared<LoginItemMetadata>(name, std::string("user-") + name, std::string(name + ".example"));
        return awaitValue(f.factory->newLoginItem(password, std::nullopt, notes, meta, std::nullopt, nullptr, false));
    }
    VaultItemPtr remoteItem(const std::string &vaultUuid, int i) {
        auto meta = std::make_shared<LoginItemMetadata>("remote");
        return VaultItem::fromDictionary(meta, std::make_shared<EncryptedContent>(""),
                                         {{"uuid", "r" + std::to_string(i)},
                                          {"vaultUuid", vaultUuid},
                                          {"itemUuid", "i" + std::to_string(i)},
                                          {"keyGenerator", "k"}});
    }
    std::string fileText() const {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(f.dir.path())) names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(ExportTest, WritesEveryItemQuotedIntoAPrivateFileThatImportsBackTheSame) {
    vault->list = {login("Bank", "=cmd|' /C calc'!A0", "- first line"), login("Mail", "'=secret", "+plus")};
    vault->trash = {login("Old", "-x9pass")};
    ::umask(0);
    auto written = await(exporter.exportToFilePath("file://" + target.substr(0, target.find(' ')) + "%20export.csv"));
    ::umask(022);
    ASSERT_FALSE(written.hasError()) << written.error().name();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = fileText();
    EXPECT_EQ(text.substr(0, 8), "\"name\",\"");
    EXPECT_NE(text.find(",\"=cmd|' /C calc'!A0\","), std::string::npos) << "every value is written exactly";
    EXPECT_NE(text.find(",\"-x9pass\","), std::string::npos);
    EXPECT_TRUE(fetcher->requests.empty()) << "every item held its content";

    auto importer = CsvImportServiceImpl::create(f.account, f.factory,
                                                 [this] { return std::static_pointer_cast<VaultItemStore>(f.store); });
    auto rows = awaitValue(importer->getUnimportedItems(std::any(target)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->name(), "Bank");
    EXPECT_EQ(rows[0]->password(), "=cmd|' /C calc'!A0");
    EXPECT_EQ(rows[0]->notes(), "- first line");
    EXPECT_EQ(rows[0]->username(), "user-Bank");
    EXPECT_EQ(rows[0]->website(), "Bank.example");
    EXPECT_EQ(rows[1]->password(), "'=secret");
    EXPECT_EQ(rows[1]->notes(), "+plus");
    EXPECT_EQ(rows[2]->password(), "-x9pass");
    EXPECT_EQ(strayFiles(), std::vector<std::string>{"vault export.csv"});
}

// Passwords and notes that a reader could take for line ends or blanks to trim come back from the file byte for
// byte: a lone CR (which must stay inside quotes, or a reader ends the record there), a tab, blanks at the end, and
// all of them in the file's last record.
TEST_F(ExportTest, LoneCarriageReturnsTabsAndTrailingBlanksComeBackExactly) {
    struct Case {
        std::string password, notes;
    };
    const std::vector<Case> cases = {
        {"before\rafter", "one\rtwo"},         {"\rleading", "trailing\r"},    {"tab\there", "\tindented\t"},
        {"blanks at the end   ", "note  "},    {"tab and blank\t ", " \t\r "}, {"\r", "\r\r\n\r"},
        {"   ", "last record, blanks only\t"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        vault->list.push_back(login("Item" + std::to_string(i), cases[i].password, cases[i].notes));
    }
    ASSERT_FALSE(await(exporter.exportToFilePath(target)).hasError());
    const std::string text = fileText();
    EXPECT_NE(text.find(",\"before\rafter\","), std::string::npos) << "a lone CR stays inside its quotes";
    EXPECT_NE(text.find(",\"\r\","), std::string::npos);

    auto importer = CsvImportServiceImpl::create(f.account, f.factory,
                                                 [this] { return std::static_pointer_cast<VaultItemStore>(f.store); });
    auto rows = awaitValue(importer->getUnimportedItems(std::any(target)));
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->name(), "Item" + std::to_string(i));
        EXPECT_EQ(rows[i]->password(), cases[i].password);
        EXPECT_EQ(rows[i]->notes(), cases[i].notes);
        EXPECT_FALSE(rows[i]->showWarning());
    }
    // And into the vault, as they were.
    auto items = awaitValue(importer->importItems(rows));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(f.contentOf(*(*items)[i])["password"], cases[i].password) << i;
        EXPECT_EQ(f.contentOf(*(*items)[i])["notes"], cases[i].notes) << i;
    }
}

TEST_F(ExportTest, FetchesItemsWithoutLocalContentInBatchesOfTenFirst) {
    vault->list = {login("Local", "l")};
    for (int i = 0; i < 23; ++i) vault->list.push_back(remoteItem("V2", i));
    vault->trash = {remoteItem("V3", 99)};
    ASSERT_FALSE(await(exporter.exportToFilePath(target)).hasError());
    ASSERT_EQ(fetcher->requests.size(), 4u);
    EXPECT_EQ(fetcher->requests[0].first, "V2");
    EXPECT_EQ(fetcher->requests[0].second.size(), 10u);
    EXPECT_EQ(fetcher->requests[1].second.size(), 10u);
    EXPECT_EQ(fetcher->requests[2].second.size(), 3u);
    EXPECT_EQ(fetcher->requests[2].second.back(), "r22");
    EXPECT_EQ(fetcher->requests[3], (std::pair<std::string, std::vector<std::string>>{"V3", {"r99"}}));
    std::string text = fileText();
    EXPECT_LT(text.find("pw-r0"), text.find("\"l\"")) << "fetched rows come before the local ones";
    EXPECT_NE(text.find("pw-r99"), std::string::npos);
}

// A reply that leaves an item out, or gives one that cannot be read, fails the export with the count: a short
// backup reported as a whole one would lose the user's secrets on the day it is needed.
TEST_F(ExportTest, AFetchedItemThatIsMissingOrUnreadableFailsTheExportWithTheCount) {
    for (int i = 0; i < 12; ++i) vault->list.push_back(remoteItem("V2", i));
    struct Case {
        std::string dropped, damaged;
        std::string message;
    } cases[] = {
        {"r3", "", "1 of the 12 items fetched from the web service could not be read; nothing was exported"},
        {"", "r11", "1 of the 12 items fetched from the web service could not be read; nothing was exported"},
        {"r0", "r10", "2 of the 12 items fetched from the web service could not be read; nothing was exported"},
    };
    for (const auto &c : cases) {
        fetcher->dropped = c.dropped;
        fetcher->damaged = c.damaged;
        auto failed = await(exporter.exportToFilePath(target));
        ASSERT_TRUE(failed.hasError());
        EXPECT_EQ(failed.error().message(), c.message);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(strayFiles().empty());
    }
}

TEST_F(ExportTest, AnItemThatDoesNotDecryptFailsTheExportAndLeavesNoFile) {
    vault->list = {login("A", "a"), login("B", "b")};
    std::filesystem::path other = f.dir.file("unrelated.txt");
    std::ofstream(other) << "keep me";
    f.encryption->failDecrypt = true;  // the keyring wiped before the items are read
    auto failed = await(exporter.exportToFilePath(target));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(failed.error().isExactly(SharedError::exportError(ExportError::decryptionError)));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{"unrelated.txt"});

    f.encryption->failDecrypt = false;
    vault->failTrash = true;
    EXPECT_TRUE(
        await(exporter.exportToFilePath(target)).error().isExactly(SharedError::vaultError(VaultError::sqlQuery)));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ExportTest, CancelledExportsCompleteWithoutAFileAndTheNextOneWrites) {
    vault->list = {remoteItem("V2", 1)};
    fetcher->hold = true;
    auto running = exporter.exportToFilePath(target);
    auto fetching = [this] {
        std::lock_guard lock(fetcher->mutex);
        return !fetcher->held.empty();
    };
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !fetching() && std::chrono::steady_clock::now() < until;) {
        if (Queue::main()->runUntilIdle() == 0) std::this_thread::yield();
    }
    exporter.cancelExport();  // while the items are being fetched
    {
        std::lock_guard lock(fetcher->mutex);
        ASSERT_EQ(fetcher->held.size(), 1u);
        fetcher->held[0].first.success(fetcher->held[0].second);
    }
    auto cancelled = await(running);
    ASSERT_TRUE(cancelled.hasError());
    EXPECT_TRUE(cancelled.error() == SharedError::userCancelled());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(strayFiles().empty());

    fetcher->hold = false;
    EXPECT_FALSE(await(exporter.exportToFilePath(target)).hasError());
    EXPECT_NE(fileText().find("pw-r1"), std::string::npos);
}

TEST_F(ExportTest, TargetsThatCannotBeWrittenFailAtOnceAndLinksAreReplacedNotFollowed) {
    vault->list = {login("A", "a")};
    for (const std::string bad : {"relative/path.csv", "file:///no/such/folder/x.csv", "file://%00"}) {
        EXPECT_TRUE(
            await(exporter.exportToFilePath(bad)).error().isExactly(SharedError::exportError(ExportError::csvError)))
            << bad;
    }
    // A folder that may not be written says so, for the app to tell the user (root may write anywhere).
    const std::filesystem::path closed = f.dir.file("closed");
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_TRUE(await(exporter.exportToFilePath((closed / "x.csv").string()))
                        .error()
                        .isExactly(SharedError::exportError(ExportError::noPermission)));
    }
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    EXPECT_TRUE(fetcher->requests.empty());
    std::string victim = f.dir.file("victim");
    std::ofstream(victim) << "untouched";
    std::filesystem::create_symlink(victim, target);
    ASSERT_FALSE(await(exporter.exportToFilePath(target)).hasError());
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

}  // namespace
}  // namespace hearthcore
