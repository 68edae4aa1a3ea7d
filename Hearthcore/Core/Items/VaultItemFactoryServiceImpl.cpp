#include "Hearthcore/Core/Items/VaultItemFactoryServiceImpl.h"

#include <chrono>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Storage/VaultService.h"

namespace hearthcore {

VaultItemStore::~VaultItemStore() = default;

namespace {

class VaultServiceItemStore final : public VaultItemStore {
public:
    explicit VaultServiceItemStore(std::shared_ptr<VaultService> vault) : vault_(std::move(vault)) {}
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) override {
        return vault_->getMainVaultUuid(vaultUuid);
    }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                         bool notifyChange) override {
        return vault_->updateVaultItem(item, oldItem, notifyChange);
    }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) override {
        return vault_->bulkInsertVaultItems(items);
    }

private:
    const std::shared_ptr<VaultService> vault_;
};

}  // namespace

std::shared_ptr<VaultItemStore> itemStoreOf(std::shared_ptr<VaultService> vault) {
    return std::make_shared<VaultServiceItemStore>(std::move(vault));
}
UnimportedItemRow::~UnimportedItemRow() = default;
VaultItemFactoryService::~VaultItemFactoryService() = default;

namespace {

const ExecutionContext kOnCompletion = ExecutionContext::immediate();

// The secret texts of one save, held once for the steps that need them and wiped when the last step lets them go:
// copies in each step would leave the passwords behind.
struct SavedTexts {
    std::vector<std::optional<std::string>> texts;
    explicit SavedTexts(const std::vector<std::optional<std::string_view>> &values) {
        texts.reserve(values.size());
        for (const auto &value : values) texts.emplace_back(value ? std::optional<std::string>(*value) : std::nullopt);
    }
    SavedTexts(const SavedTexts &) = delete;
    SavedTexts &operator=(const SavedTexts &) = delete;
    ~SavedTexts() {
        for (auto &text : texts) {
            if (text) wipe(*text);
        }
    }
    const std::string &text(size_t i) const {
        static const std::string kNone;
        return texts[i] ? *texts[i] : kNone;
    }
};

std::optional<std::string_view> viewOf(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The filled date lies less than the interval back: the item is not stamped again.
bool filledRecently(const std::optional<Date> &filled, Date now) {
    return filled && *filled + std::chrono::duration<double>(VaultItemFactoryServiceImpl::kFilledDateInterval) > now;
}

}  // namespace

struct VaultItemFactoryServiceImpl::Chains {
    std::shared_ptr<VaultItemStore> vaultService;
    std::shared_ptr<LoginItemService> loginItemService;
    std::shared_ptr<CreditCardItemService> creditCardItemService;
    std::shared_ptr<NoteItemService> noteItemService;

    // The vault of the new revision: the given one, else the old item's, else the main vault.
    Future<std::string> resolveVault(const std::optional<std::string> &vaultUuid, const VaultItem *oldItem) const {
        std::optional<std::string> wanted = vaultUuid;
        if (!wanted && oldItem) wanted = oldItem->vaultUuid();
        return vaultService->getMainVaultUuid(wanted);
    }

    template <class Item>
    Future<std::shared_ptr<Item>> store(const Future<std::shared_ptr<Item>> &built,
                                        const std::shared_ptr<Item> &oldItem, bool notifyChange) const {
        auto vault = vaultService;
        return built.flatMap(kOnCompletion, [vault, oldItem, notifyChange](const std::shared_ptr<Item> &item) {
            return vault->updateVaultItem(item, oldItem, notifyChange)
                .flatMap(kOnCompletion, [](const VaultItemPtr &stored) {
                    auto typed = std::dynamic_pointer_cast<Item>(stored);
                    if (!typed)
                        return Future<std::shared_ptr<Item>>::failed(SharedError::vaultError(VaultError::other));
                    return Future<std::shared_ptr<Item>>::succeeded(std::move(typed));
                });
        });
    }

    Future<LoginItemPtr> saveLogin(const std::optional<std::string> &password, const std::optional<std::string> &otp,
                                   const std::string &notes, std::shared_ptr<LoginItemMetadata> meta,
                                   const std::optional<std::string> &vaultUuid, const LoginItemPtr &oldItem,
                                   bool notifyChange) const {
        auto logins = loginItemService;
        auto texts = std::make_shared<const SavedTexts>(std::vector<std::optional<std::string_view>>{
            password ? std::string_view(*password) : std::string_view(), viewOf(otp), std::string_view(notes)});
        auto built = resolveVault(vaultUuid, oldItem.get())
                         .flatMap(kOnCompletion, [logins, texts, meta, oldItem](const std::string &vault) {
                             return logins->newLoginItem(texts->texts[0], texts->texts[1], texts->texts[2], meta, vault,
                                                         oldItem);
                         });
        return store(built, oldItem, notifyChange);
    }

    Future<CreditCardItemPtr> saveCard(const std::string &cardholder, const std::string &number,
                                       const std::string &verification, int64_t expiryMonth, int64_t expiryYear,
                                       const std::string &pin, const std::string &zipCode, const std::string &notes,
                                       std::shared_ptr<CreditCardItemMetadata> meta,
                                       const std::optional<std::string> &vaultUuid, const CreditCardItemPtr &oldItem,
                                       bool notifyChange) const {
        auto cards = creditCardItemService;
        auto texts = std::make_shared<const SavedTexts>(
            std::vector<std::optional<std::string_view>>{cardholder, number, verification, pin, zipCode, notes});
        auto built = resolveVault(vaultUuid, oldItem.get())
                         .flatMap(kOnCompletion,
                                  [cards, texts, expiryMonth, expiryYear, meta, oldItem](const std::string &vault) {
                                      return cards->newCreditCardItem(
                                          texts->text(0), texts->text(1), texts->text(2), expiryMonth, expiryYear,
                                          texts->text(3), texts->text(4), texts->text(5), meta, vault, oldItem);
                                  });
        return store(built, oldItem, notifyChange);
    }

    Future<NoteItemPtr> saveNote(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                 const std::optional<std::string> &vaultUuid, const NoteItemPtr &oldItem,
                                 bool notifyChange) const {
        auto noteService = noteItemService;
        auto texts =
            std::make_shared<const SavedTexts>(std::vector<std::optional<std::string_view>>{std::string_view(notes)});
        auto built = resolveVault(vaultUuid, oldItem.get())
                         .flatMap(kOnCompletion, [noteService, texts, meta, oldItem](const std::string &vault) {
                             return noteService->newNoteItem(texts->text(0), meta, vault, oldItem);
                         });
        return store(built, oldItem, notifyChange);
    }
};

VaultItemFactoryServiceImpl::VaultItemFactoryServiceImpl(std::shared_ptr<VaultItemStore> vaultService,
                                                         std::shared_ptr<LoginItemService> loginItemService,
                                                         std::shared_ptr<CreditCardItemService> creditCardItemService,
                                                         std::shared_ptr<NoteItemService> noteItemService, Now now)
    : chains_(std::make_shared<const Chains>(Chains{std::move(vaultService), std::move(loginItemService),
                                                    std::move(creditCardItemService), std::move(noteItemService)})),
      now_(now ? std::move(now) : Now([] { return Date(std::chrono::system_clock::now()); })) {}

Future<LoginItemPtr> VaultItemFactoryServiceImpl::newLoginItem(const std::optional<std::string> &password,
                                                               const std::optional<std::string> &otp,
                                                               const std::string &notes,
                                                               std::shared_ptr<LoginItemMetadata> meta,
                                                               const std::optional<std::string> &vaultUuid,
                                                               const LoginItemPtr &oldItem, bool notifyChange) {
    return chains_->saveLogin(password, otp, notes, std::move(meta), vaultUuid, oldItem, notifyChange);
}

Future<CreditCardItemPtr> VaultItemFactoryServiceImpl::newCreditCardItem(
    const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
    int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
    std::shared_ptr<CreditCardItemMetadata> meta, const std::optional<std::string> &vaultUuid,
    const CreditCardItemPtr &oldItem, bool notifyChange) {
    return chains_->saveCard(cardholder, number, verification, expiryMonth, expiryYear, pin, zipCode, notes,
                             std::move(meta), vaultUuid, oldItem, notifyChange);
}

Future<NoteItemPtr> VaultItemFactoryServiceImpl::newNoteItem(const std::string &notes,
                                                             std::shared_ptr<NoteItemMetadata> meta,
                                                             const std::optional<std::string> &vaultUuid,
                                                             const NoteItemPtr &oldItem, bool notifyChange) {
    return chains_->saveNote(notes, std::move(meta), vaultUuid, oldItem, notifyChange);
}

Future<LoginItemPtr> VaultItemFactoryServiceImpl::updateFilledDate(const LoginItemPtr &loginItem,
                                                                   const std::optional<std::string> &vaultUuid) {
    auto old = loginItem ? std::dynamic_pointer_cast<LoginItemMetadata>(loginItem->metadata()) : nullptr;
    if (!old) return Future<LoginItemPtr>::failed(SharedError::vaultError(VaultError::other));
    const Date now = now_();
    if (filledRecently(old->dateFilled(), now)) return Future<LoginItemPtr>::succeeded(loginItem);
    // A fill is no edit: every field, the updated date included, stays as it was.
    auto meta = std::make_shared<LoginItemMetadata>(old->name(), old->username(), old->website(), old->loginUrl(),
                                                    old->dateCreated(), old->dateUpdated(), now, old->favicon(),
                                                    old->notesThatWillBeObsolete(), old->trash(), old->frameUrl());
    return chains_->loginItemService->getLoginContent(loginItem).flatMap(
        kOnCompletion,
        [chains = chains_, meta, loginItem, vaultUuid](const std::shared_ptr<LoginItemContent> &content) {
            return chains->saveLogin(content->password().value_or(""), content->otp(), content->notes().value_or(""),
                                     meta, vaultUuid, loginItem, true);
        });
}

Future<CreditCardItemPtr> VaultItemFactoryServiceImpl::updateFilledDate(const CreditCardItemPtr &creditCardItem,
                                                                        const std::optional<std::string> &vaultUuid) {
    auto old = creditCardItem ? std::dynamic_pointer_cast<CreditCardItemMetadata>(creditCardItem->metadata()) : nullptr;
    if (!old) return Future<CreditCardItemPtr>::failed(SharedError::vaultError(VaultError::other));
    const Date now = now_();
    if (filledRecently(old->dateFilled(), now)) return Future<CreditCardItemPtr>::succeeded(creditCardItem);
    return chains_->creditCardItemService->getCreditCardItemContent(creditCardItem)
        .flatMap(kOnCompletion, [chains = chains_, old, now, creditCardItem,
                                 vaultUuid](const std::shared_ptr<CreditCardItemContent> &content) {
            const std::string number = content->number().value_or("");
            auto meta = std::make_shared<CreditCardItemMetadata>(old->name(), old->dateCreated(), old->dateUpdated(),
                                                                 now, old->trash(), old->cardType(), number);
            return chains->saveCard(content->cardholder().value_or(""), number, content->verification().value_or(""),
                                    content->expiryMonth().value_or(0), content->expiryYear().value_or(0),
                                    content->pin().value_or(""), content->zipCode().value_or(""),
                                    content->notes().value_or(""), meta, vaultUuid, creditCardItem, true);
        });
}

Future<std::vector<VaultItemPtr>> VaultItemFactoryServiceImpl::bulkImportItems(
    const std::vector<UnimportedItemRowPtr> &rows, const std::string &vaultUuid) {
    auto upcast = [](const auto &item) { return VaultItemPtr(item); };
    std::vector<Future<VaultItemPtr>> builds;
    for (const auto &row : rows) {
        if (!row) continue;
        const Date now = now_();
        // The row's texts are read where they stand: a copy would leave a password behind when it goes.
        static const std::string kNone;
        auto text = [](const std::optional<std::string> &value) -> const std::string & {
            return value ? *value : kNone;
        };
        if (const auto &number = row->cardNumber()) {
            auto meta = std::make_shared<CreditCardItemMetadata>(row->name(), std::nullopt, now, std::nullopt,
                                                                 std::nullopt, std::nullopt, *number);
            builds.push_back(chains_->creditCardItemService
                                 ->newCreditCardItem(text(row->cardholder()), *number, text(row->verification()),
                                                     row->expiryMonth(), row->expiryYear(), text(row->pin()),
                                                     text(row->zipCode()), text(row->notes()), meta, vaultUuid, nullptr)
                                 .map(kOnCompletion, upcast));
        } else if (const auto &password = row->password()) {
            auto meta = std::make_shared<LoginItemMetadata>(row->name(), row->username(), row->website(),
                                                            row->loginUrl(), now, now);
            builds.push_back(
                chains_->loginItemService->newLoginItem(password, row->otp(), row->notes(), meta, vaultUuid, nullptr)
                    .map(kOnCompletion, upcast));
        } else if (const auto &notes = row->notes()) {
            // The preview is shown unmasked in lists, so it never comes from the secret text itself: only a hint
            // the source gave the row is kept.
            const std::string hint = strings::trimmingToFitUTF16ByteCount(text(row->hint()), kNoteHintLimit);
            auto meta = std::make_shared<NoteItemMetadata>(row->name(), now, now, hint, false);
            builds.push_back(
                chains_->noteItemService->newNoteItem(*notes, meta, vaultUuid, nullptr).map(kOnCompletion, upcast));
        }
    }
    auto vaultService = chains_->vaultService;
    return sequence(builds).flatMap(kOnCompletion, [vaultService](const std::vector<VaultItemPtr> &items) {
        return vaultService->bulkInsertVaultItems(items);
    });
}

}  // namespace hearthcore
