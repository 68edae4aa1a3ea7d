// The CSV export: the whole vault, list and trash, decrypted into one CSV file whose columns are the keys of
// the items' metadata and content. Items whose content is not held locally are fetched from the web service.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/ImportExport/Csv.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

// What the export asks of the web service client: the exportable form of some items of one vault, a JSON
// array of objects with "uuid", "keyGenerator", "metadata" and "encryptedContent".
class HEARTHCORE_EXPORT ExportItemFetcher {
public:
    virtual ~ExportItemFetcher();
    virtual Future<Json> getExportableItems(const std::string &vaultUuid, const std::vector<std::string> &items) = 0;
};

// The fetcher over the web service client ("/vaultitem/export", through its task queue).
class HEARTHCORE_EXPORT ApiExportItemFetcher final : public ExportItemFetcher {
public:
    explicit ApiExportItemFetcher(std::shared_ptr<ApiClientService> apiClient) : apiClient_(std::move(apiClient)) {}
    Future<Json> getExportableItems(const std::string &vaultUuid, const std::vector<std::string> &items) override {
        return apiClient_->getExportableItems(vaultUuid, items);
    }

private:
    std::shared_ptr<ApiClientService> apiClient_;
};

// The export's error for a file that could not be created or written (an errno): no space (a full disk or
// quota, a file too large), no permission (denied, a read-only file system), an existing file; else csvError.
HEARTHCORE_EXPORT SharedError exportFileError(int errorNumber);

class HEARTHCORE_EXPORT ExportService {
public:
    // What the app shows where it offers the export, before the user picks a file.
    static constexpr const char *kPlainTextWarning =
        "The exported file holds all your passwords, notes and card numbers in plain text. Anyone who can read "
        "the file can read them: keep it somewhere safe and delete it when you no longer need it.";

    virtual ~ExportService();
    // Writes the vault to the file `target` (a file URL's text, or an absolute path) and completes with
    // `target` once the file is in place. An item that cannot be read (a reply of the web service shorter than
    // the request, an entry without its key generator, metadata or content, one that does not decrypt) fails
    // the export and leaves no file, never a short file reported as success.
    virtual Future<std::string> exportToFilePath(const std::string &target) = 0;
    // Stops every export still running: each fails with userCancelled and leaves no file.
    virtual void cancelExport() = 0;
};

// One item ready for writing. Its decrypted content (passwords, one-time-password addresses, notes, card
// numbers) lives in wiping memory, and so does every copy made of it on the way to the file.
struct HEARTHCORE_EXPORT ExportedVaultItem {
    std::string uuid;
    std::string keyGenerator;
    Json metadata = Json::object();
    SecretJson content = SecretJson::object();
};

class HEARTHCORE_EXPORT ExportServiceImpl final : public ExportService {
public:
    static constexpr std::size_t kNumberOfItemsPerBatch = 10;

    ExportServiceImpl(std::shared_ptr<ExportItemFetcher> apiService, std::shared_ptr<VaultItemSource> vaultService,
                      std::shared_ptr<EncryptionService> encryptionService);

    Future<std::string> exportToFilePath(const std::string &target) override;
    void cancelExport() override;

    // The keys that never become columns.
    static const std::vector<std::string> &fieldsBlacklist();
    // The rows of the file, header first: one column per key with a text form, in the order the keys first
    // appear; every row has a cell per column. Cells hold the values exactly (nothing is added to guard against
    // spreadsheet formulas: the file is the user's backup and must import back unchanged), in wiping memory.
    static csv::Records prepareRows(const std::vector<ExportedVaultItem> &items);
    // The text of one value: integers in decimal, Booleans as "1" and "0", other numbers in their shortest form
    // with a decimal point (a number kept as its text, as it was read), texts as they are; nothing for null,
    // arrays and objects.
    static std::optional<SecretString> getWriteableValue(const Json &value);
    static std::optional<SecretString> getWriteableValue(const SecretJson &value);

private:
    CancellationToken currentToken();
    Future<std::vector<ExportedVaultItem>> getExportableItems(const CancellationToken &token);
    struct Fetched;
    Future<Fetched> getExportablePartialItems(const std::string &vaultUuid, const std::vector<std::string> &items,
                                              const CancellationToken &token);
    Result<ExportedVaultItem> getExportableFromVaultItem(const VaultItem &item);
    Result<SecretJson> decrypt(const std::string &text, const std::string &keyGenerator);

    std::shared_ptr<ExportItemFetcher> apiService_;
    std::shared_ptr<VaultItemSource> vaultService_;
    std::shared_ptr<EncryptionService> encryptionService_;
    std::mutex tokenMutex_;
    CancellationToken token_;
};

}  // namespace hearthcore
