#include <charconv>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"

namespace hearthcore {

namespace {

using Field = ImportField;

// A decimal integer: an optional sign and digits only; anything else (or a value out of range) reads as 0.
int64_t decimal(std::string_view text) {
    if (text.empty()) return 0;
    size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
    }
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return text[0] == '-' ? -value : value;
}

// Splits at `separator`, dropping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The text without the blank lines before its first record and after its last one. A line is blank when it holds
// nothing but blanks (ASCII white space and the no-break space). Blanks on a line that holds anything else belong
// to its fields: a password may end in spaces, a tab or a no-break space, and is kept as the file has it.
std::string_view withoutBlankLines(std::string_view text) {
    auto blankAt = [&](size_t i) -> size_t {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) return 2;
        return 0;
    };
    size_t first = 0;  // the first byte that is no blank
    while (first < text.size()) {
        size_t n = blankAt(first);
        if (n == 0) break;
        first += n;
    }
    if (first == text.size()) return text.substr(text.size());
    size_t last = first;  // just after the last byte that is no blank
    for (size_t i = first; i < text.size();) {
        size_t n = blankAt(i);
        if (n == 0) {
            n = 1;
            last = i + 1;
        }
        i += n;
    }
    // From the line the first record starts on, to the line break that ends the last one.
    size_t start = text.find_last_of("\r\n", first);
    start = start == std::string_view::npos ? 0 : start + 1;
    size_t end = text.find_first_of("\r\n", last);
    if (end == std::string_view::npos) end = text.size();
    return text.substr(start, end - start);
}

// A text read from a record, wiped when it goes: every cell may be a secret.
struct Wiped {
    explicit Wiped(std::string value) : text(std::move(value)) {}
    std::string text;
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
    ~Wiped() { wipe(text); }
};

std::string extractValue(Field field, const csv::Record &record, const HeaderCategories &categories) {
    auto it = categories.find(field);
    if (it == categories.end()) return std::string();
    for (size_t column : it->second) {
        if (column < record.size() && !record[column].empty()) return std::string(record[column]);
    }
    return std::string();
}

// The value cut to the limit; `shortened` is set when that changed it.
std::string cut(std::string value, bool &shortened) {
    if (value.size() <= CsvImportServiceImpl::kFieldCharacterLimit) return value;
    std::string shorter = strings::trimmingToFitUTF16ByteCount(value, CsvImportServiceImpl::kFieldCharacterLimit);
    if (shorter.size() != value.size()) shortened = true;
    wipe(value);
    return shorter;
}

// The expiry cell as month and year: "12/2025" and "2025/12" alike; anything else gives 0 and 0.
std::pair<int64_t, int64_t> expiryOf(std::string_view text) {
    auto pieces = split(text, '/');
    if (pieces.size() != 2) return {0, 0};
    std::optional<std::string_view> month, year;
    for (auto piece : pieces) {
        if (!month && (piece.size() == 1 || piece.size() == 2)) month = piece;
        if (!year && piece.size() == 4) year = piece;
    }
    if (!month || !year) return {0, 0};
    return {decimal(*month), decimal(*year)};
}

UnimportedItemPtr cardRow(const csv::Record &record, const HeaderCategories &categories, std::string name,
                          std::string cardholder, const std::string &expiry, std::string notes, bool showWarning) {
    int64_t month = 0, year = 0;
    if (!expiry.empty()) {
        std::tie(month, year) = expiryOf(expiry);
    } else {
        const Wiped expiryMonth{extractValue(Field::ExpiryMonth, record, categories)};
        const Wiped expiryYear{extractValue(Field::ExpiryYear, record, categories)};
        month = decimal(expiryMonth.text);
        year = decimal(expiryYear.text);
    }
    return UnimportedItem::card(
        std::move(name), std::move(cardholder), extractValue(Field::CardNumber, record, categories), year, month,
        extractValue(Field::Verification, record, categories), extractValue(Field::PIN, record, categories),
        std::move(notes), extractValue(Field::Hint, record, categories),
        extractValue(Field::CardType, record, categories), extractValue(Field::ZipCode, record, categories),
        ImportSource::CSV, showWarning);
}

// A card kept as a secure note: "key:value" lines after a "NoteType:Credit Card" line.
UnimportedItemPtr lastpassCardRow(std::string name, const std::string &notes, bool showWarning) {
    auto lines = split(notes, '\n');
    auto value = [&](std::string_view prefix) -> std::string {
        for (auto line : lines) {
            if (line.substr(0, prefix.size()) == prefix) return std::string(line.substr(prefix.size()));
        }
        return std::string();
    };
    static const char *kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    int64_t month = 0, year = 0;
    Wiped expiry{value("Expiration Date:")};
    if (strings::length(expiry.text) >= 2) {
        auto pieces = split(expiry.text, ',');
        if (pieces.size() == 2) {
            for (int m = 0; m < 12; ++m) {
                if (pieces[0] == kMonths[m]) month = m + 1;
            }
            year = decimal(pieces[1]);
        }
    }
    std::string cardNotes;
    static constexpr std::string_view kNotes = "Notes:";
    cardNotes.reserve(notes.size());  // one block: a growing text would leave parts of the notes behind
    size_t at = notes.find(kNotes);
    while (at != std::string::npos) {
        size_t next = notes.find(kNotes, at + kNotes.size());
        cardNotes.append(notes, at + kNotes.size(),
                         (next == std::string::npos ? notes.size() : next) - at - kNotes.size());
        at = next;
    }
    return UnimportedItem::card(std::move(name), value("Name on Card:"), value("Number:"), year, month,
                                value("Security Code:"), std::string(), std::move(cardNotes), std::string(),
                                value("Type:"), std::string(), ImportSource::CSV, showWarning);
}

}  // namespace

const std::vector<std::pair<ImportField, std::vector<std::string>>> &CsvImportServiceImpl::importFieldKeywords() {
    static const std::vector<std::pair<ImportField, std::vector<std::string>>> keywords = {
        {Field::None, {}},
        {Field::AInfo, {"ainfo"}},
        {Field::Name, {"title", "name", "displayname"}},
        {Field::Website, {"urls", "url", "website"}},
        {Field::Username, {"username", "email", "login"}},
        {Field::Password, {"password", "pwd"}},
        {Field::Notes, {"notes", "extra", "notesPlain"}},
        {Field::Cardholder, {"cardholder name", "cardholder", "cardholder name(cardholder)", "name on card"}},
        {Field::Expiry, {"expiry date", "expiry date(expiry)"}},
        {Field::CardNumber, {"number", "number(ccnum)"}},
        {Field::Verification, {"verification number", "verification", "verification number(cvv)", "security code"}},
        {Field::PIN, {"pin", "password(pin)", "pin(pin)"}},
        {Field::ExpiryMonth, {"expiryMonth"}},
        {Field::ExpiryYear, {"expiryYear"}},
        {Field::Hint, {"hint"}},
        {Field::ZipCode, {"zipCode"}},
        {Field::CardType, {"cardType", "type(type)", "type"}},
    };
    return keywords;
}

bool CsvImportServiceImpl::parseHeaders(const csv::Record &header, HeaderCategories &categories) {
    categories.clear();
    std::vector<std::string> cells;
    cells.reserve(header.size());
    for (const auto &cell : header) cells.push_back(strings::lowercased(cell));
    bool named = false;
    for (const auto &[field, keywords] : importFieldKeywords()) {
        std::vector<size_t> columns;
        for (const auto &keyword : keywords) {
            std::string lowered = strings::lowercased(keyword);
            for (size_t i = 0; i < cells.size(); ++i) {
                if (!cells[i].empty() && cells[i] == lowered) columns.push_back(i);
            }
        }
        std::sort(columns.begin(), columns.end());
        if (!columns.empty()) named = true;
        categories[field] = std::move(columns);
    }
    return named;
}

UnimportedItemPtr CsvImportServiceImpl::parseRow(const csv::Record &record, const HeaderCategories &categories) {
    bool showWarning = false;
    for (const auto &cell : record) {
        // A text of at most the limit in bytes cannot have more characters than that.
        if (cell.size() > kFieldCharacterLimit && strings::length(cell) > kFieldCharacterLimit) showWarning = true;
    }
    // Every value is wiped when the row has taken its copy. A value cut short is warned about too, whatever its
    // count of characters: a password that lost its end must never look imported whole.
    Wiped username{cut(extractValue(Field::Username, record, categories), showWarning)};
    const Wiped password{cut(extractValue(Field::Password, record, categories), showWarning)};
    const Wiped notes{cut(extractValue(Field::Notes, record, categories), showWarning)};
    const Wiped cardholder{cut(extractValue(Field::Cardholder, record, categories), showWarning)};
    const Wiped expiry{cut(extractValue(Field::Expiry, record, categories), showWarning)};
    std::string name = extractValue(Field::Name, record, categories);

    UnimportedItemPtr row;
    bool noteLike = password.text.empty() && username.text.empty() && cardholder.text.empty() && !notes.text.empty();
    if (noteLike && notes.text.rfind("NoteType:Credit Card", 0) == 0) {
        row = lastpassCardRow(std::move(name), notes.text, showWarning);
    } else if (noteLike) {
        row = UnimportedItem::note(std::move(name), notes.text, ImportSource::CSV, showWarning);
    } else if (!cardholder.text.empty() || !expiry.text.empty()) {
        row = cardRow(record, categories, std::move(name), cardholder.text, expiry.text, notes.text, showWarning);
    } else if (!password.text.empty()) {
        if (username.text.empty()) username.text = extractValue(Field::AInfo, record, categories);
        row = UnimportedItem::login(std::move(name), username.text, extractValue(Field::Website, record, categories),
                                    notes.text, password.text, std::nullopt, ImportSource::CSV, showWarning);
    }
    return row;
}

Result<std::vector<UnimportedItemPtr>> CsvImportServiceImpl::parseText(std::string_view text) {
    std::string_view body = withoutBlankLines(text);
    // Lines are counted in the file as the user sees it, blank lines before the header included.
    std::string_view before = text.substr(0, static_cast<size_t>(body.data() - text.data()));
    size_t firstLine = 1;
    for (size_t k = 0; k < before.size(); ++k) {
        if (before[k] == '\n' || (before[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) ++firstLine;
    }
    // Every cell is kept exactly as the file has it: the file is the user's own, and any rewriting (a guard
    // against spreadsheet formulas, for one) would change passwords.
    Result<csv::Records> parsed = csv::parse(body, {}, firstLine);
    if (parsed.hasError()) return parsed.error();
    const csv::Records &records = parsed.value();
    std::vector<UnimportedItemPtr> rows;
    if (records.empty()) return rows;
    HeaderCategories categories;
    if (!parseHeaders(records.front(), categories)) return SharedError::importError(ImportError::failedParseNoHeaders);
    for (size_t i = 1; i < records.size(); ++i) {
        if (auto row = parseRow(records[i], categories)) rows.push_back(std::move(row));
    }
    return rows;
}

CsvImportServiceImpl::CsvImportServiceImpl(std::shared_ptr<AccountService> accountService,
                                           std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService,
                                           VaultLookup vaultLookup)
    : accountService_(std::move(accountService)),
      vaultItemFactoryService_(std::move(vaultItemFactoryService)),
      vaultLookup_(std::move(vaultLookup)) {}

std::shared_ptr<CsvImportServiceImpl> CsvImportServiceImpl::create(
    std::shared_ptr<AccountService> accountService, std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService,
    VaultLookup vaultLookup) {
    UnimportedItem::registerClass();
    std::shared_ptr<CsvImportServiceImpl> service(new CsvImportServiceImpl(
        std::move(accountService), std::move(vaultItemFactoryService), std::move(vaultLookup)));
    if (service->accountService_) {
        service->vaultLockEventHandler_ = service->accountService_->vaultLockEvent().addHandler(
            service, [](CsvImportServiceImpl &, const VaultStatus &status) { handleVaultLockEvent(status); });
    }
    return service;
}

CsvImportServiceImpl::~CsvImportServiceImpl() {
    if (vaultLockEventHandler_) vaultLockEventHandler_->dispose();
}

Future<std::vector<UnimportedItemPtr>> CsvImportServiceImpl::getUnimportedItems(const std::any &argument) {
    Promise<std::vector<UnimportedItemPtr>> promise;
    const std::string *path = std::any_cast<std::string>(&argument);
    if (path == nullptr) {
        promise.failure(SharedError::importError(ImportError::failedParse));
        return promise.future();
    }
    Queue::background()->async([promise, path = *path]() mutable {
        Result<csv::TextFile> file = csv::readTextFile(path);
        if (file.hasError()) {
            QL_LOG_ERROR("CSV import: {}", file.error().message().value_or(file.error().name()));
            promise.failure(file.error());
            return;
        }
        if (file.value().convertedFrom) {
            QL_LOG_WARNING("CSV import: the file is not UTF-8; read as {} and converted", *file.value().convertedFrom);
        }
        Result<std::vector<UnimportedItemPtr>> rows = parseText(file.value().text);
        if (rows.hasError() && rows.error().message()) QL_LOG_ERROR("CSV import: {}", *rows.error().message());
        promise.complete(std::move(rows));
    });
    return promise.future();
}

Future<std::optional<std::vector<VaultItemPtr>>> CsvImportServiceImpl::importItems(
    const std::vector<UnimportedItemPtr> &rows) {
    std::shared_ptr<VaultItemStore> vault = vaultLookup_ ? vaultLookup_() : nullptr;
    if (!vault)
        return Future<std::optional<std::vector<VaultItemPtr>>>::failed(
            SharedError::importError(ImportError::failedImport));
    return importIntoMainVault(rows, *vault, ImportSource::CSV, vaultItemFactoryService_);
}

Future<std::optional<std::vector<VaultItemPtr>>> CsvImportServiceImpl::importItems(const std::string &path) {
    std::weak_ptr<CsvImportServiceImpl> weak = weak_from_this();
    return getUnimportedItems(std::any(path))
        .flatMap(ExecutionContext::immediate(), [weak](const std::vector<UnimportedItemPtr> &rows) {
            auto self = weak.lock();
            if (!self)
                return Future<std::optional<std::vector<VaultItemPtr>>>::failed(
                    SharedError::importError(ImportError::failedImport));
            return self->importItems(rows);
        });
}

}  // namespace hearthcore
