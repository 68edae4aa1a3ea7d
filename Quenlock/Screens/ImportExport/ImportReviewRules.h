// The decisions of the import screens, kept apart from their widgets: what the review's rows say, what its button
// says and allows, which rows are already in the vault, what the details popover lists (secrets masked), what the
// CSV step shows in each of its states, which dropped or chosen file it takes, and which achievements an import
// earns.
//
// The review's presenter always ends an import it started: the running state goes on every reply, success or
// failure, and a failure leaves its cause on the screen with the rows and ticks as they were, so the user can try
// again.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"

namespace quenlock {

// "Credit Card" with a card number, else "Login" with a password, else "Notes" with notes, else empty.
QString importRowTypeText(const hearthcore::UnimportedItem &row);
// The source's raw value ("Keychain", "CSV", "Chrome", "Other").
QString importRowSourceText(const hearthcore::UnimportedItem &row);
// "Import 1 Item", "Import 0 Items", "Import 12 Items".
QString importButtonTitle(size_t checked);

// What every secret shows in the details popover: the same length whatever the secret's.
QString maskedSecret();

// One row of the details popover: its label and value, and how many lines the value may take.
struct ImportDetailRow {
    QString label;
    QString value;
    int maxLines = 1;
};
// The rows of the item's kind (a card when it has a card number, a login when it has a password, else a note),
// leaving out every row whose value is absent or empty. Passwords, card numbers (but their last four digits),
// security codes and PINs are masked.
std::vector<ImportDetailRow> importDetailRows(const hearthcore::UnimportedItem &row);
// "MM/YYYY" when both month and year are above 0; none otherwise.
std::optional<QString> importExpiryText(int64_t month, int64_t year);
// The warning of a row the importer had to cut short.
QString importWarningText();

// The duplicate key of a row or an item: its kind, name, user name and website, the texts as stored.
struct ImportMatchKey {
    hearthcore::VaultItemType type = hearthcore::VaultItemType::other;
    std::string name, username, website;
    auto operator<=>(const ImportMatchKey &) const = default;
};
std::optional<ImportMatchKey> importMatchKey(const hearthcore::UnimportedItem &row);
// None for an item without metadata or in the Trash.
std::optional<ImportMatchKey> importMatchKey(const hearthcore::VaultItem &item);

// The import's cause in the user's words.
QString importFailureText(const hearthcore::SharedError &error);
// The kinds of the made items that carry metadata.
std::set<hearthcore::VaultItemType> importedKinds(const std::vector<hearthcore::VaultItemPtr> &items);
// macosImportItems, then creditCardAdded with a card, then secureNoteAdded with a note.
std::vector<hearthcore::AchievementID> importAchievements(const std::set<hearthcore::VaultItemType> &kinds);

// The review's state.
class ImportReviewPresenter {
public:
    static constexpr const char *kNoItemsMessage = "No items retrieved from import service.";

    // The rows as received, all ticked as the importer made them.
    void setRows(std::vector<hearthcore::UnimportedItemPtr> rows);
    // Unticks every row that matches an item of the vault (or an earlier row of the same list) and marks it, so
    // that importing the same file again offers nothing twice. The user may still tick such a row.
    void markExisting(const std::vector<hearthcore::VaultItemPtr> &vaultItems);

    const std::vector<hearthcore::UnimportedItemPtr> &rows() const { return rows_; }
    size_t rowCount() const { return rows_.size(); }
    bool isChecked(size_t row) const;
    // The row matches an item the vault already holds.
    bool isExisting(size_t row) const;
    size_t existingCount() const;
    size_t checkedCount() const { return checked_; }

    // The all check box: true when every row is ticked (an empty list counts as all ticked).
    bool allOn() const { return allOn_; }
    bool allOff() const { return checked_ == 0; }
    void toggleAll(bool on);
    void toggleRow(size_t row, bool on);

    QString importTitle() const { return importButtonTitle(checked_); }
    // Enabled with at least one ticked row and no import running.
    bool importEnabled() const { return checked_ > 0 && !running_; }
    // Ticks are locked too while an import runs.
    bool editable() const { return !running_; }
    bool isRunning() const { return running_; }
    const QString &failureText() const { return failure_; }
    // A line under the table: how many rows are already in the vault, when any.
    QString existingText() const;

    // Starts an import of the ticked rows, `batchSize` at a time (each batch's reply, and the changes the helper
    // reports for it, stay small enough for the link): false (nothing changes) when none may start now.
    bool beginImport(size_t batchSize = kImportBatchSize);
    // The rows of the batch to send now.
    std::vector<hearthcore::UnimportedItemPtr> currentBatch() const;
    enum class Step { next, done, failed };
    // The reply to the current batch: `next` when another batch follows, `done` when all are made, `failed` when
    // the import stopped (its cause kept). Rows of batches already made are unticked and marked as in the vault,
    // so trying again makes nothing twice.
    Step batchFinished(const hearthcore::Result<std::optional<std::vector<hearthcore::VaultItemPtr>>> &result);
    // The kinds of the items made so far.
    const std::set<hearthcore::VaultItemType> &madeKinds() const { return kinds_; }
    // Rows made and rows to make in the import under way.
    size_t madeCount() const { return made_; }
    size_t totalCount() const { return queue_.size(); }

    static constexpr size_t kImportBatchSize = 500;

private:
    void recount();

    std::vector<hearthcore::UnimportedItemPtr> rows_;
    std::vector<bool> existing_;
    size_t checked_ = 0;
    bool allOn_ = true;
    bool running_ = false;
    QString failure_;
    std::vector<size_t> queue_;  // the rows being imported, in order
    size_t made_ = 0;            // how many of them are made
    size_t batchSize_ = kImportBatchSize;
    std::set<hearthcore::VaultItemType> kinds_;
};

// The preload of the review: succeeds after `delayMs` when the source gave at least one row, and fails after it
// with kNoItemsMessage when it gave none, or with the source's own error. The rows go to `rows`.
hearthcore::Future<hearthcore::Unit> preloadImportItems(
    const hearthcore::Future<std::vector<hearthcore::UnimportedItemPtr>> &items, int delayMs,
    std::function<void(std::vector<hearthcore::UnimportedItemPtr>)> rows,
    const std::shared_ptr<hearthcore::Clock> &clock = hearthcore::Clock::system());

// The CSV step.
enum class CsvStepState { initial, loading, invalidFile };

struct CsvStepLook {
    bool armShown = true;
    bool dropAreaShown = true;
    bool spinnerShown = false;
    bool spinnerError = false;
    bool tryAgainShown = false;
    bool skipShown = false;
    bool howToExportShown = true;
    bool backShown = true;
    QString mainText;
    QString subText;  // empty: hidden
    bool subTextIsError = false;
};
CsvStepLook csvStepLook(CsvStepState state, bool onboarding,
                        const std::optional<hearthcore::SharedError> &error = std::nullopt);
// The header text for a file without headers, the shared text for every other failure, and the cause after it
// when the error carries one.
QString csvErrorText(const hearthcore::SharedError &error);

// A file path whose extension is "csv" in any letter case.
bool isAcceptedCsvPath(const QString &path);
// The first local file of a drop when it is a CSV file, as an absolute path; none otherwise (a remote URL, no
// file, a first file that is no CSV).
std::optional<QString> csvFileFromDrop(const QList<QUrl> &urls);

}  // namespace quenlock
