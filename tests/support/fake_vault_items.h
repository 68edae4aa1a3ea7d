// A vault store holding items in memory, counting its reads; and builders of the items the search tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"

namespace hearthcore::testing {

class FakeVaultItems : public VaultItemSource {
public:
    Future<std::vector<VaultItemPtr>> getVaultItems() override {
        ++reads;
        if (readError) return Future<std::vector<VaultItemPtr>>::failed(*readError);
        if (holdReads) {
            pending.emplace_back();
            return pending.back().future();
        }
        return Future<std::vector<VaultItemPtr>>::succeeded(items);
    }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override {
        ++trashReads;
        return Future<std::vector<VaultItemPtr>>::succeeded(trash);
    }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed; }

    // Completes the held reads with the items as they are now.
    void releaseReads() {
        for (auto &promise : pending) promise.trySuccess(items);
        pending.clear();
    }

    std::vector<VaultItemPtr> items;
    std::vector<VaultItemPtr> trash;
    std::optional<SharedError> readError;
    bool holdReads = false;
    std::vector<Promise<std::vector<VaultItemPtr>>> pending;
    int reads = 0;
    int trashReads = 0;
    Event<LocalVaultItemChange> changed;
};

struct LoginFields {
    std::string name;
    std::optional<std::string> username;
    std::optional<std::string> website;
    std::optional<std::string> loginUrl;
    std::optional<std::string> frameUrl;
    std::optional<Date> dateCreated;
    std::optional<Date> dateUpdated;
    std::optional<Date> dateFilled;
    bool trash = false;
};

inline std::shared_ptr<LoginItem> makeLogin(const LoginFields &f) {
    auto metadata =
        std::make_shared<LoginItemMetadata>(f.name, f.username, f.website, f.loginUrl, f.dateCreated, f.dateUpdated,
                                            f.dateFilled, std::nullopt, std::nullopt, f.trash, f.frameUrl);
    return std::make_shared<LoginItem>("vault", "item-" + f.name, "kg", nullptr, metadata, nullptr);
}

inline std::shared_ptr<NoteItem> makeNote(const std::string &name, const std::string &hint, bool trash = false) {
    auto metadata = std::make_shared<NoteItemMetadata>(name, std::nullopt, std::nullopt, hint, trash);
    return std::make_shared<NoteItem>("vault", "note-" + name, "kg", nullptr, metadata, nullptr);
}

inline std::shared_ptr<CreditCardItem> makeCard(const std::string &name, const std::string &number) {
    auto metadata = std::make_shared<CreditCardItemMetadata>(name, std::nullopt, std::nullopt, std::nullopt, false,
                                                             std::nullopt, number);
    return std::make_shared<CreditCardItem>("vault", "card-" + name, "kg", nullptr, metadata, nullptr);
}

}  // namespace hearthcore::testing
