// The note item service over the item encryption helpers. No mutable state; any thread may call it.
#pragma once

#include <memory>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"

namespace hearthcore {

class HEARTHCORE_EXPORT NoteItemServiceImpl : public VaultItemServiceImpl, public InternalNoteItemService {
public:
    explicit NoteItemServiceImpl(std::shared_ptr<EncryptionService> encryption);

    Future<NoteItemPtr> newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                    const std::string &vaultUuid, const NoteItemPtr &oldItem) override;
    Future<EncryptedContentPtr> createNoteContent(const std::string &notes, const std::string &keyGenerator,
                                                  const NoteItemPtr &oldItem) override;
    Future<std::shared_ptr<NoteItemContent>> getNoteItemContent(const NoteItemPtr &item) override;
    // The whole note with its content decrypted; a note without metadata is refused.
    virtual Future<Json> getJson(const NoteItemPtr &item);
    Future<NoteItemPtr> instanceFromResultSet(const Json &row) override;
    Future<NoteItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) override;
    Future<NoteItemPtr> instanceFromDictionary(const Json &dictionary) override;

private:
    Future<NoteItemPtr> instanceFrom(const Json &source, bool fromRow);
};

}  // namespace hearthcore
