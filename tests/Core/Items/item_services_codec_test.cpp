// The store over the item services' codec: every kind stored and read back as its own class, both codecs
// reading each other's rows with one decryption a row, a row of an unknown kind skipped by the lists, and metadata
// that does not decrypt failing the read.
#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "tests/Core/Storage/vault_items_support.h"
#include "tests/support/fake_host_resolver.h"

namespace itemtest {
namespace {

class ItemServicesCodecTest : public ItemsTest {
protected:
    std::shared_ptr<VaultServiceImpl> storeOverItemServices() {
        auto codec = std::make_shared<ItemServicesRowCodec>(
            std::make_shared<VaultItemServiceImpl>(sealing),
            std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), sealing),
            std::make_shared<CreditCardItemServiceImpl>(sealing), std::make_shared<NoteItemServiceImpl>(sealing));
        return VaultServiceImpl::create(keys, codec, {folder, clock.function()});
    }
};

TEST_F(ItemServicesCodecTest, EveryKindComesBackAsItsClass) {
    auto other = storeOverItemServices();
    std::vector<VaultItemPtr> items = {
        login("a login"),
        std::make_shared<NoteItem>(kVault, freshUuid(), freshUuid(), nullptr,
                                   std::make_shared<NoteItemMetadata>("a note", std::nullopt, std::nullopt, "hint"),
                                   std::make_shared<EncryptedContent>(kContent)),
        std::make_shared<CreditCardItem>(
            kVault, freshUuid(), freshUuid(), nullptr,
            std::make_shared<CreditCardItemMetadata>("a card", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, "4111111111111111"),
            std::make_shared<EncryptedContent>(kContent))};
    ASSERT_TRUE(await(other->bulkInsertVaultItems(items)).isSuccess());
    insertRawRow("FROM-A-NEWER-CLIENT", Json{{"name", "passkey"}, {"type", "passkey"}});

    // Rows written through one codec read the same through the other, each row's metadata decrypted once.
    for (const auto &store : {other, service}) {
        sealing->decryptions = 0;
        auto read = await(store->getVaultItems());
        ASSERT_TRUE(read.isSuccess());
        EXPECT_EQ(sealing->decryptions, 4);
        ASSERT_EQ(read.value().size(), 3u);
        EXPECT_TRUE(std::dynamic_pointer_cast<LoginItem>(read.value()[0]));
        EXPECT_TRUE(std::dynamic_pointer_cast<NoteItem>(read.value()[1]));
        EXPECT_TRUE(std::dynamic_pointer_cast<CreditCardItem>(read.value()[2]));
        EXPECT_EQ(read.value()[1]->metadata()->name(), "a note");
        EXPECT_EQ(store->undecodableRowCount(), 1u);
        EXPECT_FAILS_WITH(await(store->getVaultItem("FROM-A-NEWER-CLIENT")),
                          SharedError::vaultError(VaultError::unknownVaultItem));
    }
    // Metadata that cannot be decrypted fails the read through either codec.
    sealing->failDecrypt = true;
    for (const auto &store : {other, service}) {
        EXPECT_FAILS_WITH(await(store->getVaultItems()), SharedError::encryptionError(EncryptionError::other));
    }
    Promise<Unit> done;
    Future<Unit> drained = done.future();
    other->workQueue()->async([done]() mutable { done.success(Unit{}); });
    (void)await(drained);
}

// Metadata in the form this version writes and in forms of other clients read into the same items: the foreign
// row's keys and their order survive, the written row is the object that was stored.
TEST_F(ItemServicesCodecTest, MetadataOfAnyFormReadsAsItsDictionary) {
    auto store = storeOverItemServices();
    const VaultItemPtr written = login("written here");
    ASSERT_TRUE(await(store->bulkInsertVaultItems({written})).isSuccess());
    const Json foreign = Json::parse(R"({"type":"LoginItem","color":"teal","name":"from elsewhere","username":"u"})");
    insertRawRow("FROM-ANOTHER-CLIENT", foreign);

    auto read = await(store->getVaultItems());
    ASSERT_TRUE(read.isSuccess());
    ASSERT_EQ(read.value().size(), 2u);
    auto first = std::dynamic_pointer_cast<LoginItem>(read.value()[0]);
    auto second = std::dynamic_pointer_cast<LoginItem>(read.value()[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->metadata()->toDictionary().dump(), written->metadata()->toDictionary().dump());
    const Json back = second->metadata()->toDictionary();
    EXPECT_EQ(back["color"], "teal");
    EXPECT_EQ(back["name"], "from elsewhere");
    EXPECT_EQ(std::dynamic_pointer_cast<const LoginItemMetadata>(second->metadata())->username(), "u");
    EXPECT_EQ(store->undecodableRowCount(), 0u);
    Promise<Unit> done;
    Future<Unit> drained = done.future();
    store->workQueue()->async([done]() mutable { done.success(Unit{}); });
    (void)await(drained);
}

}  // namespace
}  // namespace itemtest
