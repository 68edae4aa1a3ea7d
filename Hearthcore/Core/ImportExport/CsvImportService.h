// The CSV file importer: recognises a file's columns by the words of its header record and turns each later
// record into a login, credit-card or secure-note row; after review it creates the checked rows in the main
// vault.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/ImportExport/Csv.h"
#include "Hearthcore/Core/ImportExport/ImportService.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"

namespace hearthcore {

class HEARTHCORE_EXPORT CsvImportService : public ImportService {
public:
    using ImportService::importItems;
    // Reads the file at `path` and imports every row it gives.
    virtual Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::string &path) = 0;
};

// The fields a column can feed.
enum class ImportField : int {
    None = 0,
    AInfo,
    Name,
    Website,
    Username,
    Password,
    Notes,
    Cardholder,
    Expiry,
    CardNumber,
    Verification,
    PIN,
    ExpiryMonth,
    ExpiryYear,
    Hint,
    ZipCode,
    CardType
};

// The parse of one file: for each field, the columns whose header names it, in column order.
using HeaderCategories = std::map<ImportField, std::vector<size_t>>;

class HEARTHCORE_EXPORT CsvImportServiceImpl final : public CsvImportService,
                                                     public std::enable_shared_from_this<CsvImportServiceImpl> {
public:
    // The vault service, found at each import (the service container's lookup).
    using VaultLookup = std::function<std::shared_ptr<VaultItemStore>()>;

    static constexpr size_t kFieldCharacterLimit = 5000;

    static std::shared_ptr<CsvImportServiceImpl> create(
        std::shared_ptr<AccountService> accountService,
        std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService, VaultLookup vaultLookup);
    ~CsvImportServiceImpl() override;

    using ImportService::getUnimportedItems;
    // `argument`: the file's path as a std::string. A file that cannot be read or decoded fails with a
    // generalError that says why (for damaged UTF-8, the first bad line); one converted from another encoding
    // is logged as such.
    Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &argument) override;
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::vector<UnimportedItemPtr> &rows) override;
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::string &path) override;

    // The header keywords of each field, as stored.
    static const std::vector<std::pair<ImportField, std::vector<std::string>>> &importFieldKeywords();

    // The steps of one file, exposed for tests. The header pass fills `categories` and says whether any cell
    // names a field (empty cells are skipped); the row pass gives a record's row, or none for a record that fits
    // no kind. Nothing here keeps state between files.
    static bool parseHeaders(const csv::Record &header, HeaderCategories &categories);
    static UnimportedItemPtr parseRow(const csv::Record &record, const HeaderCategories &categories);
    // Rows of a whole text, every cell kept exactly; importError(failedParseNoHeaders) when its first record
    // names no field, and the reader's error (naming the line or the limit) when the text is no CSV. A text that
    // does not parse gives no rows at all.
    static Result<std::vector<UnimportedItemPtr>> parseText(std::string_view text);

private:
    CsvImportServiceImpl(std::shared_ptr<AccountService> accountService,
                         std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService, VaultLookup vaultLookup);

    std::shared_ptr<Disposable> vaultLockEventHandler_;
    std::shared_ptr<AccountService> accountService_;
    std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService_;
    VaultLookup vaultLookup_;
};

}  // namespace hearthcore
