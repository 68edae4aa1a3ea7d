// Secure notes: new revisions with the note text encrypted, that text decrypted, and notes rebuilt from a
// database row or a web-service dictionary. Every operation returns a future that completes once with the value
// or a SharedError.
#pragma once

#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

using NoteItemPtr = std::shared_ptr<NoteItem>;

class HEARTHCORE_EXPORT NoteItemService {
public:
    virtual ~NoteItemService();

    // A new, unsaved revision: of `oldItem` when given (same item and key generator, old metadata keys that
    // `meta` does not carry kept), else of a new note.
    virtual Future<NoteItemPtr> newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                            const std::string &vaultUuid, const NoteItemPtr &oldItem) = 0;
    // The content {"notes"} encrypted under the key generator, over the other keys of the old item's content.
    virtual Future<EncryptedContentPtr> createNoteContent(const std::string &notes, const std::string &keyGenerator,
                                                          const NoteItemPtr &oldItem) = 0;
    // The decrypted content: expectedError without content, encryptionError(.other) when it does not decrypt.
    virtual Future<std::shared_ptr<NoteItemContent>> getNoteItemContent(const NoteItemPtr &item) = 0;
};

class HEARTHCORE_EXPORT InternalNoteItemService : public NoteItemService {
public:
    ~InternalNoteItemService() override;

    virtual Future<NoteItemPtr> instanceFromResultSet(const Json &row) = 0;
    // The same, with the row's metadata already decrypted and read (an object of this kind's metadata class).
    virtual Future<NoteItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) = 0;
    virtual Future<NoteItemPtr> instanceFromDictionary(const Json &dictionary) = 0;
};

}  // namespace hearthcore
