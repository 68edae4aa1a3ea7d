// Import rows and the shared import step: the address rule, the archive form, and which rows become items.
#include <gtest/gtest.h>

#include "Hearthcore/Core/ImportExport/ImportService.h"
#include "tests/Core/ImportExport/import_support.h"

namespace hearthcore {
namespace {

using testing::awaitValue;

TEST(UnimportedItem, LoginAddressGivesSiteAndFullAddress) {
    struct Case {
        std::optional<std::string> address, website, loginUrl;
    } cases[] = {
        {"https://accounts.example.com/login?x=1", "accounts.example.com", "https://accounts.example.com/login?x=1"},
        {"example.com", "example.com", "example.com"},  // no scheme: the same text for both
        // Texts that are no web address keep their text whole; only the launcher decides what opens.
        {"not an address", "not an address", "not an address"},
        {"javascript:alert(1)", "javascript:alert(1)", "javascript:alert(1)"},
        {"file:///etc/passwd", "file:///etc/passwd", "file:///etc/passwd"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        auto row = UnimportedItem::login("n", "u", c.address, "", "pw", std::nullopt, ImportSource::CSV, false);
        EXPECT_EQ(row->website(), c.website) << c.address.value_or("(none)");
        EXPECT_EQ(row->loginUrl(), c.loginUrl) << c.address.value_or("(none)");
        EXPECT_TRUE(row->isChecked());
        EXPECT_FALSE(row->wasAdded());
    }
}

TEST(UnimportedItem, CrossesTheArchiveWithEveryFieldAndFlag) {
    UnimportedItem::registerClass();
    auto card = UnimportedItem::card("Visa 4111", "Ann", "4111111111111111", 0, 0, "123", "9876", "n", "h", "Visa",
                                     "12345", ImportSource::Chrome, true);
    card->setChecked(false);
    card->setWasAdded(true);
    auto back = archive::unarchive<UnimportedItem>(archive::archive(card), {UnimportedItem::kClassName});
    ASSERT_TRUE(back.ok()) << back.error;
    const auto &r = *back.value;
    EXPECT_EQ(r.name(), "Visa 4111");
    EXPECT_EQ(r.cardholder(), "Ann");
    EXPECT_EQ(r.cardNumber(), "4111111111111111");
    EXPECT_EQ(r.expiryYear(), 0);
    EXPECT_EQ(r.expiryMonth(), 0);
    EXPECT_EQ(r.verification(), "123");
    EXPECT_EQ(r.pin(), "9876");
    EXPECT_EQ(r.notes(), "n");
    EXPECT_EQ(r.hint(), "h");
    EXPECT_EQ(r.cardType(), "Visa");
    EXPECT_EQ(r.zipCode(), "12345");
    EXPECT_EQ(r.source(), ImportSource::Chrome);
    EXPECT_TRUE(r.showWarning());
    EXPECT_FALSE(r.isChecked());
    EXPECT_TRUE(r.wasAdded());
    EXPECT_EQ(r.username(), std::nullopt);
    EXPECT_EQ(r.password(), std::nullopt);
}

TEST(UnimportedItem, DecodingOfUnknownSourcesMissingWarningsAndMissingRequiredKeys) {
    UnimportedItem::registerClass();
    auto fields = [](bool withSource, const char *source, bool withWarning) {
        std::string f = R"([["name","x"],["expiryYear",0],["expiryMonth",0],["isChecked",true],["wasAdded",false])";
        if (withSource) f += std::string(R"(,["source",")") + source + "\"]";
        if (withWarning) f += R"(,["showWarning",true])";
        return std::string(R"({"$archive":1,"root":{"$o":"Hearthcore.UnimportedItem","$f":)") + f + "]}}";
    };
    auto decoded = archive::unarchive<UnimportedItem>(fields(true, "Safari", false), {UnimportedItem::kClassName});
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.value->source(), ImportSource::Other);
    EXPECT_FALSE(decoded.value->showWarning());
    EXPECT_TRUE(archive::unarchive<UnimportedItem>(fields(true, "CSV", true), {UnimportedItem::kClassName})
                    .value->showWarning());
    EXPECT_FALSE(archive::unarchive<UnimportedItem>(fields(false, "", false), {UnimportedItem::kClassName}).ok());
}

TEST(ImportStep, OnlyCheckedUnaddedRowsOfTheSourceBecomeItemsInOrder) {
    testing::ImportFixture f;
    auto login = [](const char *name, ImportSource source) {
        return UnimportedItem::login(name, "u", std::string("https://a.example"), "", "pw", std::nullopt, source,
                                     false);
    };
    auto unchecked = login("unchecked", ImportSource::CSV);
    unchecked->setChecked(false);
    auto added = login("added", ImportSource::CSV);
    added->setWasAdded(true);
    std::vector<UnimportedItemPtr> rows = {
        login("first", ImportSource::CSV),
        login("chrome", ImportSource::Chrome),
        unchecked,
        added,
        UnimportedItem::card("card", "", "", 0, 0, "", "", "", std::nullopt, std::nullopt, std::nullopt,
                             ImportSource::CSV, false),                           // empty number: still a card
        UnimportedItem::note("nothing", std::nullopt, ImportSource::CSV, false),  // no number, password or notes
        UnimportedItem::note("note", std::string("body"), ImportSource::CSV, false),
    };
    auto items = awaitValue(ImportService::importItems(rows, "MAIN", ImportSource::CSV, *f.factory));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->metadata()->name(), "first");
    EXPECT_EQ(items[0]->metadata()->type(), VaultItemType::loginItem);
    EXPECT_EQ(items[1]->metadata()->type(), VaultItemType::creditCardItem);
    EXPECT_EQ(items[2]->metadata()->type(), VaultItemType::noteItem);
    EXPECT_EQ(f.store->bulkInserts, 1);
    for (const auto &item : items) EXPECT_EQ(item->vaultUuid(), "MAIN");

    // Rows of another source create nothing.
    auto none = awaitValue(ImportService::importItems(rows, "MAIN", ImportSource::Keychain, *f.factory));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace hearthcore
