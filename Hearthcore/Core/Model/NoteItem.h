// Secure notes: the item, its descriptive part (a clear-text preview) and its secret part (the note text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

class HEARTHCORE_EXPORT NoteItemMetadata : public VaultItemMetadata {
public:
    static constexpr const char *kClassName = "Hearthcore.NoteItemMetadata";

    NoteItemMetadata(std::string name, std::optional<Date> dateCreated, std::optional<Date> dateUpdated,
                     std::string hint, std::optional<bool> trash = std::nullopt);

    // nullptr unless `dict` is an object with a text "type" that names a note.
    static std::shared_ptr<NoteItemMetadata> fromDictionary(const Json &dict);
    // For fromWrittenText: the kind's own values read from written text; nullptr unless there are as many as its
    // own written keys.
    static std::shared_ptr<NoteItemMetadata> fromWritten(Common common, WrittenOwn own);
    // The keys this class writes, in their order (what writtenKeys() gives).
    static const std::vector<std::string_view> &keysWritten();

    // For the factories, which make the object and its count in one block; the tag cannot be named elsewhere.
    NoteItemMetadata(Made, std::optional<std::string> hint, Common common);

    const std::optional<std::string> &hint() const { return hint_; }

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    const std::vector<std::string_view> &writtenKeys() const override;
    std::optional<Json> heldValue(std::string_view key) const override;

private:
    const std::optional<std::string> hint_;
};

class HEARTHCORE_EXPORT NoteItemContent : public VaultItemContent {
public:
    static constexpr const char *kClassName = "NoteItemContent";

    // "notes" when it is text; the whole dictionary is kept.
    explicit NoteItemContent(Json dict);
    // The notes are wiped when the content goes.
    ~NoteItemContent() override;

    const std::optional<std::string> &notes() const { return notes_; }

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    NoteItemContent(std::optional<std::string> notes, Json kept);

    const std::optional<std::string> notes_;
};

class HEARTHCORE_EXPORT NoteItem : public VaultItem {
public:
    static constexpr const char *kClassName = "Hearthcore.NoteItem";

    NoteItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
             std::shared_ptr<NoteItemMetadata> metadata, EncryptedContentPtr content, bool browser = false);
    NoteItem(const VaultItem &oldItem, std::shared_ptr<NoteItemMetadata> metadata, EncryptedContentPtr content);

    static std::shared_ptr<NoteItem> fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                   const Json &row);
    static std::shared_ptr<NoteItem> fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                    const Json &dict);
    // For the factories (the tag cannot be named elsewhere).
    NoteItem(Made, Fields fields) : VaultItem(std::move(fields)) {}

    // The name score plus 2 when the lower-cased preview contains the query.
    int matches(std::string_view query) const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
};

}  // namespace hearthcore
