#include "Hearthcore/Core/Model/ModelClasses.h"

#include <mutex>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

void registerModelClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        archive::registerClass(EncryptedContent::kClassName, &EncryptedContent::decode);
        archive::registerClass(VaultItemMetadata::kClassName, &VaultItemMetadata::decode);
        archive::registerClass(VaultItemContent::kClassName, &VaultItemContent::decode);
        archive::registerClass(VaultItem::kClassName, &VaultItem::decode);
        archive::registerClass(LoginItemMetadata::kClassName, &LoginItemMetadata::decode);
        archive::registerClass(LoginItemContent::kClassName, &LoginItemContent::decode);
        archive::registerClass(LoginItem::kClassName, &LoginItem::decode);
        archive::registerClass(CreditCardItemMetadata::kClassName, &CreditCardItemMetadata::decode);
        archive::registerClass(CreditCardItemContent::kClassName, &CreditCardItemContent::decode);
        archive::registerClass(CreditCardItem::kClassName, &CreditCardItem::decode);
        archive::registerClass(NoteItemMetadata::kClassName, &NoteItemMetadata::decode);
        archive::registerClass(NoteItemContent::kClassName, &NoteItemContent::decode);
        archive::registerClass(NoteItem::kClassName, &NoteItem::decode);
        archive::registerClass(OTPToken::kClassName, &OTPToken::decode);
    });
}

const archive::ClassList &vaultItemClasses() {
    static const archive::ClassList classes = {VaultItem::kClassName, LoginItem::kClassName, CreditCardItem::kClassName,
                                               NoteItem::kClassName};
    return classes;
}

}  // namespace hearthcore
