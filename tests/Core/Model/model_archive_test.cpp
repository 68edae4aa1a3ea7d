// Item archives from the other side of the process link: classes outside the allowed set, missing or mistyped
// required keys and malformed text fail with a message; unknown kinds decode without their parts.
#include <gtest/gtest.h>

#include <limits>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "tests/support/forged_object.h"

using namespace hearthcore;
using archive::Value;

namespace {

using hearthcore::testing::forged;

archive::Dictionary metadataFields() {
    return {{"allPropertiesDict", archive::Dictionary{}}, {"type", "noteItem"}, {"name", "n"}, {"trash", false}};
}

archive::Dictionary itemFields(std::shared_ptr<const archive::Codable> metadata, std::string type) {
    return {{"uuid", "U"},
            {"vaultUuid", "V"},
            {"itemUuid", "I"},
            {"keyGenerator", "K"},
            {"metadata", Value(std::move(metadata))},
            {"type", std::move(type)}};
}

archive::Unarchived<VaultItem> decodeItem(const std::shared_ptr<const archive::Codable> &root) {
    return archive::unarchive<VaultItem>(archive::archive(root), vaultItemClasses());
}

}  // namespace

TEST(ModelArchive, RefusesClassesOutsideTheAllowedSet) {
    registerModelClasses();
    auto item =
        std::make_shared<LoginItem>("V", "I", "K", nullptr, std::make_shared<LoginItemMetadata>("Bank"), nullptr);
    auto asNote = archive::unarchive<VaultItem>(archive::archive(item), {NoteItem::kClassName});
    EXPECT_FALSE(asNote.ok());
    EXPECT_NE(asNote.error.find("LoginItem"), std::string::npos) << asNote.error;

    // Metadata of another kind than the item's "type" names.
    auto note = forged(NoteItemMetadata::kClassName, metadataFields());
    auto mismatched = decodeItem(forged(LoginItem::kClassName, itemFields(note, "loginItem")));
    EXPECT_FALSE(mismatched.ok());
    EXPECT_NE(mismatched.error.find("not allowed"), std::string::npos) << mismatched.error;

    // A class that is not part of the model at all.
    auto stranger = decodeItem(forged(LoginItem::kClassName, itemFields(forged("Test.Stranger", {}), "loginItem")));
    EXPECT_FALSE(stranger.ok());

    auto wellFormed = decodeItem(forged(NoteItem::kClassName, itemFields(note, "noteItem")));
    ASSERT_TRUE(wellFormed.ok()) << wellFormed.error;
    EXPECT_TRUE(std::dynamic_pointer_cast<NoteItemMetadata>(wellFormed.value->metadata()));
}

TEST(ModelArchive, MissingOrMistypedRequiredKeysFail) {
    registerModelClasses();
    auto note = forged(NoteItemMetadata::kClassName, metadataFields());
    for (const char *key : {"uuid", "vaultUuid", "itemUuid", "keyGenerator"}) {
        auto fields = itemFields(note, "noteItem");
        archive::set(fields, key, Value(int64_t(1)));
        auto r = decodeItem(forged(NoteItem::kClassName, fields));
        EXPECT_FALSE(r.ok()) << key;
        EXPECT_FALSE(r.value);
    }
    for (const char *key : {"allPropertiesDict", "type", "name", "trash"}) {
        archive::Dictionary fields;
        for (auto &[k, v] : metadataFields())
            if (k != key) fields.emplace_back(k, v);
        auto r = decodeItem(
            forged(NoteItem::kClassName, itemFields(forged(NoteItemMetadata::kClassName, fields), "noteItem")));
        EXPECT_FALSE(r.ok()) << key;
    }
    // A kept dictionary holding a value JSON cannot carry.
    auto fields = metadataFields();
    archive::set(fields, "allPropertiesDict", archive::Dictionary{{"when", Value(Date{})}});
    EXPECT_FALSE(archive::unarchive<NoteItemMetadata>(archive::archive(forged(NoteItemMetadata::kClassName, fields)),
                                                      {NoteItemMetadata::kClassName})
                     .ok());
    auto content = archive::unarchive<EncryptedContent>(archive::archive(forged(EncryptedContent::kClassName, {})),
                                                        {EncryptedContent::kClassName});
    EXPECT_FALSE(content.ok());
    EXPECT_NE(content.error.find("content"), std::string::npos) << content.error;

    for (const char *text : {"", "{}", "not json", R"({"$archive":1,"root":{"$o":"VaultItem","$f":7}})"}) {
        auto r = archive::unarchive<VaultItem>(text, vaultItemClasses());
        EXPECT_FALSE(r.ok()) << text;
        EXPECT_FALSE(r.error.empty()) << text;
    }
}

TEST(ModelArchive, UnknownKindsDecodeWithoutParts) {
    registerModelClasses();
    auto other = std::make_shared<VaultItem>("V", "I", "K", nullptr,
                                             std::make_shared<VaultItemMetadata>("x", VaultItemType::other),
                                             std::make_shared<EncryptedContent>("{}"));
    auto r = decodeItem(other);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.value->metadata());
    EXPECT_FALSE(r.value->isAvailable());
    auto note = forged(NoteItemMetadata::kClassName, metadataFields());
    for (const char *type : {"wallet", "NoteItem"}) {
        auto unknown = decodeItem(forged(NoteItem::kClassName, itemFields(note, type)));
        ASSERT_TRUE(unknown.ok()) << unknown.error;
        EXPECT_FALSE(unknown.value->metadata()) << type;
    }
    auto fields = itemFields(note, "");
    archive::set(fields, "type", Value(int64_t(2)));
    auto numeric = decodeItem(forged(NoteItem::kClassName, fields));
    ASSERT_TRUE(numeric.ok());
    EXPECT_FALSE(numeric.value->metadata());
}

TEST(ModelArchive, MetadataArchiveReadsKindsExactly) {
    registerModelClasses();
    auto fields = metadataFields();
    archive::set(fields, "type", "NoteItem");  // not a raw value
    auto r = archive::unarchive<VaultItemMetadata>(archive::archive(forged(VaultItemMetadata::kClassName, fields)),
                                                   {VaultItemMetadata::kClassName});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->type(), VaultItemType::other);
    EXPECT_EQ(r.value->dateCreated(), r.value->dateUpdated());
    EXPECT_FALSE(r.value->notesThatWillBeObsolete());
}

TEST(ModelArchive, MetadataOfAnotherKindIsRefused) {
    registerModelClasses();
    auto fields = metadataFields();  // "type" noteItem
    auto asLogin = archive::unarchive<LoginItemMetadata>(
        archive::archive(forged(LoginItemMetadata::kClassName, fields)), {LoginItemMetadata::kClassName});
    EXPECT_FALSE(asLogin.ok());
    EXPECT_FALSE(asLogin.error.empty());
    archive::set(fields, "type", "NoteItem");  // not a raw value, so no note either
    EXPECT_FALSE(archive::unarchive<NoteItemMetadata>(archive::archive(forged(NoteItemMetadata::kClassName, fields)),
                                                      {NoteItemMetadata::kClassName})
                     .ok());
}

// A date without an instant (not finite) crosses as no date, instead of making the whole archive unreadable.
TEST(ModelArchive, DatesThatAreNotFiniteCrossAsNone) {
    registerModelClasses();
    const Date nan(std::chrono::duration<double>(std::numeric_limits<double>::quiet_NaN()));
    auto metadata = std::make_shared<LoginItemMetadata>("Bank", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, nan);
    auto item = std::make_shared<LoginItem>("V", "I", "K", nullptr, metadata, nullptr);
    auto back = decodeItem(item);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_TRUE(back.value->metadata());
    EXPECT_FALSE(back.value->metadata()->dateFilled());
}

// Metadata JSON as deep as the JSON readers take crosses the process link; one level more is not read at all.
TEST(ModelArchive, TheDeepestReadableMetadataCrosses) {
    registerModelClasses();
    auto nested = [](int depth) {
        std::string text = R"({"type":"LoginItem","name":"Deep","deep":)";
        for (int i = 1; i < depth; ++i) text += "[";
        text += "0";
        for (int i = 1; i < depth; ++i) text += "]";
        return text + "}";
    };
    auto dict = JsonHelpers::jsonObjFrom(nested(kMaxJsonNesting));
    ASSERT_TRUE(dict);
    auto metadata = LoginItemMetadata::fromDictionary(*dict);
    ASSERT_TRUE(metadata);
    auto item = std::make_shared<LoginItem>("V", "I", "K", nullptr, metadata, nullptr);
    auto back = decodeItem(item);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->metadata()->toDictionary(), metadata->toDictionary());
    EXPECT_FALSE(JsonHelpers::jsonObjFrom(nested(kMaxJsonNesting + 1)));
}
