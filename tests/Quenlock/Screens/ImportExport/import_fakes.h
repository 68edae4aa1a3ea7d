// What the import screens' tests and gallery states stand on: a CSV importer whose replies the test gives, a vault
// that lists the items it is given, and candidate rows of each kind.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Quenlock/Screens/ImportExport/ImportScreens.h"

namespace quenlock::import_testing {

using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::UnimportedItem;
using hearthcore::UnimportedItemPtr;
using hearthcore::VaultItemPtr;

// Every call waits for the test's answer, kept in the promise it made.
class ScriptedCsvImport final : public hearthcore::CsvImportService {
public:
    using Imported = std::optional<std::vector<VaultItemPtr>>;
    using hearthcore::CsvImportService::getUnimportedItems;
    using hearthcore::CsvImportService::importItems;

    Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &argument) override {
        const auto *path = std::any_cast<std::string>(&argument);
        paths.push_back(path ? *path : std::string("(none)"));
        rows = Promise<std::vector<UnimportedItemPtr>>();
        return rows.future();
    }
    Future<Imported> importItems(const std::vector<UnimportedItemPtr> &given) override {
        imported.push_back(given);
        answer = Promise<Imported>();
        return answer.future();
    }
    Future<Imported> importItems(const std::string &) override {
        return Future<Imported>::failed(hearthcore::SharedError::expectedError());
    }

    std::vector<std::string> paths;
    std::vector<std::vector<UnimportedItemPtr>> imported;
    Promise<std::vector<UnimportedItemPtr>> rows;
    Promise<Imported> answer;
};

class ListedVault final : public hearthcore::VaultService {
public:
    std::vector<VaultItemPtr> items;

    std::string getName() const override { return "VaultService"; }
    Future<std::vector<VaultItemPtr>> getVaultItems() override {
        return Future<std::vector<VaultItemPtr>>::succeeded(items);
    }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return no<VaultItemPtr>();
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return no<std::vector<VaultItemPtr>>();
    }
    Future<hearthcore::Unit> deleteVaultItem(const VaultItemPtr &, bool) override { return no<hearthcore::Unit>(); }
    Future<hearthcore::Unit> createDB() override { return no<hearthcore::Unit>(); }
    Future<std::vector<std::string>> getBrowsers() override { return no<std::vector<std::string>>(); }
    hearthcore::Event<hearthcore::LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    hearthcore::Event<hearthcore::VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

private:
    template <class T>
    static Future<T> no() {
        return Future<T>::failed(hearthcore::SharedError::expectedError());
    }
    hearthcore::Event<hearthcore::LocalVaultItemChange> changed_;
    hearthcore::Event<hearthcore::VaultItemSynced> synced_;
};

inline UnimportedItemPtr login(const std::string &name, std::optional<std::string> username = "ana@example.org",
                               const std::string &address = "https://bank.example.org/login",
                               std::string password = "correct horse", bool warning = false) {
    return UnimportedItem::login(name, std::move(username), address, std::nullopt, std::move(password), std::nullopt,
                                 hearthcore::ImportSource::CSV, warning);
}
inline UnimportedItemPtr note(const std::string &name, std::string notes) {
    return UnimportedItem::note(name, std::move(notes), hearthcore::ImportSource::CSV, false);
}
inline UnimportedItemPtr card(const std::string &name, std::string number = "4111 1111 1111 1234", int64_t month = 3,
                              int64_t year = 2031) {
    return UnimportedItem::card(name, "Ana Lima", std::move(number), year, month, "987", "4321", std::nullopt,
                                std::nullopt, "Visa", "10115", hearthcore::ImportSource::CSV, false);
}

struct ImportWorld {
    std::shared_ptr<ScriptedCsvImport> csv = std::make_shared<ScriptedCsvImport>();
    std::shared_ptr<ListedVault> vault = std::make_shared<ListedVault>();
    ImportServices services() const {
        ImportServices s;
        s.csvImport = csv;
        s.vault = vault;
        return s;
    }
};

}  // namespace quenlock::import_testing
