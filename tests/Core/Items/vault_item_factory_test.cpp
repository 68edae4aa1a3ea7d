#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemFactoryServiceImpl.h"
#include "tests/Core/Items/fake_vault_store.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"
#include "tests/support/fake_host_resolver.h"

namespace hearthcore {
namespace {

using fakes::FakeImportRow;
using testing::await;
using testing::awaitValue;

const Date kNow = Date(std::chrono::seconds(1'700'000'000));

class VaultItemFactoryTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeEncryptionService> encryption = std::make_shared<fakes::FakeEncryptionService>();
    std::shared_ptr<fakes::FakeVaultStore> store = std::make_shared<fakes::FakeVaultStore>();
    std::shared_ptr<LoginItemServiceImpl> logins =
        std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), encryption);
    std::shared_ptr<CreditCardItemServiceImpl> cards = std::make_shared<CreditCardItemServiceImpl>(encryption);
    std::shared_ptr<NoteItemServiceImpl> notes = std::make_shared<NoteItemServiceImpl>(encryption);
    Date now = kNow;
    VaultItemFactoryServiceImpl factory{store, logins, cards, notes, [this] { return now; }};

    Json contentOf(const VaultItem &item) {
        return testing::openText(*encryption, item.content()->content(), item.keyGenerator());
    }
    LoginItemPtr savedLogin(std::optional<Date> filled) {
        auto meta = std::make_shared<LoginItemMetadata>("Bank", std::string("ann"), std::string("bank.example"),
                                                        std::nullopt, Date(std::chrono::seconds(100)),
                                                        Date(std::chrono::seconds(200)), filled);
        auto item = awaitValue(
            factory.newLoginItem(std::string("pw"), std::string("S"), "n", meta, std::nullopt, nullptr, false));
        store->stored.clear();
        return item;
    }
};

TEST_F(VaultItemFactoryTest, SavesGoToTheRightVaultAndAnnounceAsAsked) {
    auto meta = std::make_shared<LoginItemMetadata>("Bank");
    auto created = awaitValue(factory.newLoginItem(std::nullopt, std::nullopt, "", meta, std::nullopt, nullptr, true));
    EXPECT_EQ(created->vaultUuid(), "MAIN");
    EXPECT_EQ(contentOf(*created)["password"], "");
    ASSERT_EQ(store->announced.size(), 1u);
    EXPECT_EQ(store->announced[0].first, nullptr);

    auto edited =
        awaitValue(factory.newLoginItem(std::string("p"), std::nullopt, "", meta, std::nullopt, created, false));
    EXPECT_EQ(store->askedVaults.back(), std::optional<std::string>("MAIN"));
    EXPECT_EQ(edited->itemUuid(), created->itemUuid());
    EXPECT_EQ(store->stored.size(), 2u);
    EXPECT_EQ(store->announced.size(), 1u);

    auto card = awaitValue(factory.newCreditCardItem(
        "A", "4111 1111 1111 1111", "1", 1, 2030, "", "", "",
        std::make_shared<CreditCardItemMetadata>("C", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, "4111"),
        std::string("OTHER"), nullptr, true));
    EXPECT_EQ(card->vaultUuid(), "OTHER");
    auto note = awaitValue(factory.newNoteItem(
        "text", std::make_shared<NoteItemMetadata>("N", std::nullopt, std::nullopt, "h"), std::nullopt, nullptr, true));
    EXPECT_EQ(contentOf(*note), (Json{{"notes", "text"}}));
}

TEST_F(VaultItemFactoryTest, AFailedStepStoresNothing) {
    auto meta = std::make_shared<LoginItemMetadata>("Bank");
    store->mainVault.clear();
    EXPECT_EQ(await(factory.newLoginItem(std::nullopt, std::nullopt, "", meta, std::nullopt, nullptr, true)).error(),
              SharedError::vaultError(VaultError::vaultNotFound));
    store->mainVault = "MAIN";
    encryption->failEncrypt = true;
    EXPECT_EQ(await(factory.newLoginItem(std::nullopt, std::nullopt, "", meta, std::nullopt, nullptr, true)).error(),
              SharedError::encryptionError(EncryptionError::other));
    EXPECT_TRUE(store->stored.empty());
    encryption->failEncrypt = false;
    store->failStore = true;
    EXPECT_TRUE(await(factory.newLoginItem(std::nullopt, std::nullopt, "", meta, std::nullopt, nullptr, true))
                    .error()
                    .isExactly(SharedError::vaultError(VaultError::sqlQuery)));
    EXPECT_TRUE(store->announced.empty());
}

TEST_F(VaultItemFactoryTest, FilledDateIsStampedAtMostEveryTenSeconds) {
    auto recent = savedLogin(kNow - std::chrono::duration<double>(9.5));
    auto same = awaitValue(factory.updateFilledDate(recent, std::nullopt));
    EXPECT_EQ(same, recent);
    EXPECT_TRUE(store->stored.empty());
    EXPECT_TRUE(store->announced.empty());

    auto due = savedLogin(kNow - std::chrono::duration<double>(10));
    auto stamped = awaitValue(factory.updateFilledDate(due, std::nullopt));
    EXPECT_NE(stamped, due);
    EXPECT_EQ(stamped->metadata()->dateFilled(), kNow);
}

TEST_F(VaultItemFactoryTest, FillOfANeverFilledLoginKeepsEverythingElse) {
    auto login = savedLogin(std::nullopt);
    auto stamped = awaitValue(factory.updateFilledDate(login, std::nullopt));
    auto meta = std::dynamic_pointer_cast<LoginItemMetadata>(stamped->metadata());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->dateFilled(), kNow);
    EXPECT_EQ(meta->dateUpdated(), Date(std::chrono::seconds(200)));
    EXPECT_EQ(meta->website(), std::optional<std::string>("bank.example"));
    EXPECT_EQ(stamped->vaultUuid(), "MAIN");
    EXPECT_EQ(contentOf(*stamped), (Json{{"password", "pw"}, {"otp", "S"}, {"notes", "n"}}));
    ASSERT_EQ(store->announced.size(), 1u);
    EXPECT_EQ(store->announced[0].first, login);
    EXPECT_EQ(store->announced[0].second, stamped);
}

TEST_F(VaultItemFactoryTest, FillOfACardRecomputesTheHintFromTheStoredNumber) {
    auto meta =
        std::make_shared<CreditCardItemMetadata>("Visa", Date(std::chrono::seconds(1)), Date(std::chrono::seconds(2)),
                                                 std::nullopt, std::nullopt, std::string("Visa"), "");
    auto card = awaitValue(factory.newCreditCardItem("Ann", "4111 1111 1111 1111", "123", 4, 2030, "9", "z", "", meta,
                                                     std::nullopt, nullptr, false));
    auto stamped = awaitValue(factory.updateFilledDate(card, std::nullopt));
    auto stampedMeta = std::dynamic_pointer_cast<CreditCardItemMetadata>(stamped->metadata());
    ASSERT_TRUE(stampedMeta);
    EXPECT_EQ(stampedMeta->dateFilled(), kNow);
    EXPECT_EQ(stampedMeta->dateUpdated(), Date(std::chrono::seconds(2)));
    EXPECT_EQ(stampedMeta->hint(), CreditCardItemMetadata::generateHint("4111111111111111"));
    EXPECT_EQ(contentOf(*stamped)["expiryYear"], 2030);

    auto wrongKind = std::make_shared<CreditCardItem>("V", "I", "K", nullptr, nullptr, nullptr);
    EXPECT_TRUE(await(factory.updateFilledDate(wrongKind, std::nullopt))
                    .error()
                    .isExactly(SharedError::vaultError(VaultError::other)));
}

TEST_F(VaultItemFactoryTest, ImportRowsBecomeTheKindTheirFieldsSay) {
    auto row = [](auto fill) {
        auto r = std::make_shared<FakeImportRow>();
        fill(*r);
        return r;
    };
    std::vector<UnimportedItemRowPtr> rows = {
        row([](FakeImportRow &r) {
            r.nameValue = "card and password";
            r.cardNumberValue = "4111-1111";
            r.passwordValue = "ignored";
            r.expiryMonthValue = 7;
        }),
        row([](FakeImportRow &r) { r.nameValue = "name only"; }),
        row([](FakeImportRow &r) {
            r.nameValue = "login";
            r.passwordValue = "pw";
            r.notesValue = "n";
            r.websiteValue = "site.example";
        }),
        row([](FakeImportRow &r) {
            r.nameValue = "note";
            r.notesValue = "the secret text";
        }),
        row([](FakeImportRow &r) {
            r.nameValue = "empty card number";
            r.cardNumberValue = "";
        }),
    };
    auto items = awaitValue(factory.bulkImportItems(rows, "V7"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(store->bulkInserted, items);
    EXPECT_TRUE(std::dynamic_pointer_cast<CreditCardItem>(items[0]));
    EXPECT_EQ(contentOf(*items[0])["number"], "41111111");
    EXPECT_EQ(contentOf(*items[0])["expiryMonth"], 7);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginItem>(items[1]));
    EXPECT_EQ(contentOf(*items[1]), (Json{{"password", "pw"}, {"otp", ""}, {"notes", "n"}}));
    EXPECT_EQ(items[1]->metadata()->dateCreated(), kNow);
    auto note = std::dynamic_pointer_cast<NoteItem>(items[2]);
    ASSERT_TRUE(note);
    EXPECT_EQ(contentOf(*note), (Json{{"notes", "the secret text"}}));
    EXPECT_EQ(std::dynamic_pointer_cast<NoteItemMetadata>(note->metadata())->hint().value_or(""), "");
    EXPECT_TRUE(std::dynamic_pointer_cast<CreditCardItem>(items[3]));
    for (const auto &item : items) EXPECT_EQ(item->vaultUuid(), "V7");
    EXPECT_TRUE(store->askedVaults.empty());

    EXPECT_TRUE(awaitValue(factory.bulkImportItems({rows[1]}, "V7")).empty());
    EXPECT_EQ(store->bulkInserts, 2);
}

TEST_F(VaultItemFactoryTest, ImportedNoteHintIsCutWholeAtOneHundredUnits) {
    auto note = std::make_shared<FakeImportRow>();
    note->notesValue = "body";
    // 99 units, then a character of two units that would end at unit 101.
    note->hintValue = std::string(99, 'a') + "😀" + "tail";
    auto items = awaitValue(factory.bulkImportItems({note}, "V"));
    ASSERT_EQ(items.size(), 1u);
    auto meta = std::dynamic_pointer_cast<NoteItemMetadata>(items[0]->metadata());
    EXPECT_EQ(meta->hint(), std::optional<std::string>(std::string(99, 'a')));
    note->hintValue = std::string(98, 'a') + "😀" + "tail";
    items = awaitValue(factory.bulkImportItems({note}, "V"));
    meta = std::dynamic_pointer_cast<NoteItemMetadata>(items[0]->metadata());
    EXPECT_EQ(meta->hint(), std::optional<std::string>(std::string(98, 'a') + "😀"));
}

TEST_F(VaultItemFactoryTest, OneFailedImportBuildStoresNothing) {
    auto login = std::make_shared<FakeImportRow>();
    login->passwordValue = "pw";
    encryption->failEncrypt = true;
    EXPECT_EQ(await(factory.bulkImportItems({login, login}, "V")).error(),
              SharedError::encryptionError(EncryptionError::other));
    EXPECT_EQ(store->bulkInserts, 0);
}

}  // namespace
}  // namespace hearthcore
