#include "Quenlock/Screens/ImportExport/ImportReviewRules.h"

#include <QFileInfo>
#include <map>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::SharedError;
using hearthcore::UnimportedItem;
using hearthcore::UnimportedItemPtr;
using hearthcore::VaultItemType;
using hearthcore::screens::localized;

namespace {

bool present(const std::optional<std::string> &text) {
    return text && !text->empty();
}

QString qt(const std::string &text) {
    return QString::fromStdString(text);
}

// "•••• 1234": only the last four digits of a number long enough to keep the rest unguessable.
QString maskedCardNumber(const std::string &number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() < 8) return maskedSecret();
    return QStringLiteral("•••• ") + qt(digits.substr(digits.size() - 4));
}

}  // namespace

QString importRowTypeText(const UnimportedItem &row) {
    if (row.cardNumber()) return localized(QStringLiteral("Credit Card"));
    if (row.password()) return localized(QStringLiteral("Login"));
    if (row.notes()) return localized(QStringLiteral("Notes"));
    return QString();
}

QString importRowSourceText(const UnimportedItem &row) {
    return qt(std::string(hearthcore::importsource::rawValue(row.source())));
}

QString importButtonTitle(size_t checked) {
    return QStringLiteral("%1 %2 %3")
        .arg(localized(QStringLiteral("Import")))
        .arg(checked)
        .arg(checked == 1 ? localized(QStringLiteral("Item")) : localized(QStringLiteral("Items")));
}

QString maskedSecret() {
    return QStringLiteral("••••••••");
}

std::optional<QString> importExpiryText(int64_t month, int64_t year) {
    if (month <= 0 || year <= 0) return std::nullopt;
    return QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year);
}

QString importWarningText() {
    return localized(
        QStringLiteral("Sorry, this item exceeds the maximum character limit (5000) and will only be partially "
                       "imported"));
}

std::vector<ImportDetailRow> importDetailRows(const UnimportedItem &row) {
    std::vector<ImportDetailRow> rows;
    const auto add = [&rows](const char *label, const std::optional<QString> &value, int lines = 1) {
        if (value && !value->isEmpty()) rows.push_back({localized(QString::fromUtf8(label)), *value, lines});
    };
    const auto text = [](const std::optional<std::string> &value) -> std::optional<QString> {
        if (!present(value)) return std::nullopt;
        return qt(*value);
    };
    const auto secret = [](const std::optional<std::string> &value) -> std::optional<QString> {
        if (!present(value)) return std::nullopt;
        return maskedSecret();
    };
    add("Item Name:", qt(row.name()));
    if (row.cardNumber()) {
        add("Cardholder:", text(row.cardholder()));
        if (present(row.cardNumber())) add("Number:", maskedCardNumber(*row.cardNumber()));
        add("Type:", text(row.cardType()));
        add("Expiry Date:", importExpiryText(row.expiryMonth(), row.expiryYear()));
        add("CVV Number:", secret(row.verification()));
        add("PIN:", secret(row.pin()));
        add("Zip/Postal Code:", text(row.zipCode()));
    } else if (row.password()) {
        add("Username:", text(row.username()));
        add("Website:", text(row.website()));
        add("Password:", secret(row.password()));
    } else {
        add("Notes:", text(row.notes()), 5);
    }
    add("Source:", importRowSourceText(row));
    return rows;
}

std::optional<ImportMatchKey> importMatchKey(const UnimportedItem &row) {
    ImportMatchKey key;
    key.type = row.cardNumber() ? VaultItemType::creditCardItem
               : row.password() ? VaultItemType::loginItem
                                : VaultItemType::noteItem;
    key.name = row.name();
    if (key.type == VaultItemType::loginItem) {
        key.username = row.username().value_or(std::string());
        key.website = row.website().value_or(std::string());
    }
    return key;
}

std::optional<ImportMatchKey> importMatchKey(const hearthcore::VaultItem &item) {
    const auto &metadata = item.metadata();
    if (!metadata || metadata->trash()) return std::nullopt;
    ImportMatchKey key;
    key.type = metadata->type();
    key.name = metadata->name();
    if (auto login = std::dynamic_pointer_cast<hearthcore::LoginItemMetadata>(metadata)) {
        key.username = login->username().value_or(std::string());
        key.website = login->website().value_or(std::string());
    }
    return key;
}

QString importFailureText(const SharedError &error) {
    QString cause;
    if (error.message() && !error.message()->empty()) {
        cause = qt(*error.message());
    } else if (error.area<hearthcore::AgentError>()) {
        cause = localized(QStringLiteral("Quenlock's helper is not answering."));
    } else if (error.area<hearthcore::ImportError>()) {
        cause = localized(QStringLiteral("The importer could not make the items."));
    } else if (error.errorCase() == hearthcore::SharedErrorCase::vaultError) {
        cause = localized(QStringLiteral("The vault could not store the items."));
    } else if (error.errorCase() == hearthcore::SharedErrorCase::encryptionError) {
        cause = localized(QStringLiteral("The items could not be encrypted."));
    } else {
        cause = qt(error.toDescriptiveString().value_or(error.name()));
    }
    return localized(QStringLiteral("Nothing was imported: %1 Try again.")).arg(cause);
}

std::set<VaultItemType> importedKinds(const std::vector<hearthcore::VaultItemPtr> &items) {
    std::set<VaultItemType> kinds;
    for (const auto &item : items)
        if (item && item->metadata()) kinds.insert(item->metadata()->type());
    return kinds;
}

std::vector<hearthcore::AchievementID> importAchievements(const std::set<VaultItemType> &kinds) {
    std::vector<hearthcore::AchievementID> ids{hearthcore::AchievementID::macosImportItems};
    if (kinds.count(VaultItemType::creditCardItem)) ids.push_back(hearthcore::AchievementID::creditCardAdded);
    if (kinds.count(VaultItemType::noteItem)) ids.push_back(hearthcore::AchievementID::secureNoteAdded);
    return ids;
}

void ImportReviewPresenter::setRows(std::vector<UnimportedItemPtr> rows) {
    rows_ = std::move(rows);
    existing_.assign(rows_.size(), false);
    recount();
    allOn_ = checked_ == rows_.size();
}

void ImportReviewPresenter::markExisting(const std::vector<hearthcore::VaultItemPtr> &vaultItems) {
    std::set<ImportMatchKey> known;
    for (const auto &item : vaultItems)
        if (item)
            if (auto key = importMatchKey(*item)) known.insert(std::move(*key));
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto key = importMatchKey(*rows_[i]);
        if (!key) continue;
        if (!known.insert(*key).second) {
            existing_[i] = true;
            rows_[i]->setChecked(false);
        }
    }
    recount();
    allOn_ = checked_ == rows_.size();
}

bool ImportReviewPresenter::isChecked(size_t row) const {
    return row < rows_.size() && rows_[row]->isChecked();
}

bool ImportReviewPresenter::isExisting(size_t row) const {
    return row < existing_.size() && existing_[row];
}

size_t ImportReviewPresenter::existingCount() const {
    return static_cast<size_t>(std::count(existing_.begin(), existing_.end(), true));
}

QString ImportReviewPresenter::existingText() const {
    const size_t n = existingCount();
    if (n == 0) return QString();
    if (n == 1) return localized(QStringLiteral("1 item is already in your vault and is not ticked."));
    return localized(QStringLiteral("%1 items are already in your vault and are not ticked.")).arg(n);
}

void ImportReviewPresenter::toggleAll(bool on) {
    if (running_) return;
    for (auto &row : rows_) row->setChecked(on);
    checked_ = on ? rows_.size() : 0;
    allOn_ = on;
}

void ImportReviewPresenter::toggleRow(size_t row, bool on) {
    if (running_ || row >= rows_.size()) return;
    if (rows_[row]->isChecked() != on) {
        rows_[row]->setChecked(on);
        if (on)
            ++checked_;
        else
            --checked_;
    }
    allOn_ = checked_ == rows_.size();
}

bool ImportReviewPresenter::beginImport(size_t batchSize) {
    if (!importEnabled()) return false;
    running_ = true;
    failure_.clear();
    kinds_.clear();
    made_ = 0;
    batchSize_ = std::max<size_t>(1, batchSize);
    queue_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->isChecked()) queue_.push_back(i);
    return true;
}

std::vector<UnimportedItemPtr> ImportReviewPresenter::currentBatch() const {
    std::vector<UnimportedItemPtr> batch;
    if (!running_) return batch;
    for (size_t k = made_; k < queue_.size() && k < made_ + batchSize_; ++k) batch.push_back(rows_[queue_[k]]);
    return batch;
}

ImportReviewPresenter::Step ImportReviewPresenter::batchFinished(
    const hearthcore::Result<std::optional<std::vector<hearthcore::VaultItemPtr>>> &result) {
    if (!running_) return Step::failed;
    if (result.hasError()) {
        running_ = false;
        failure_ = importFailureText(result.error());
        if (made_ > 0)
            failure_ = localized(QStringLiteral("%1 of %2 items were imported; they are no longer ticked. %3"))
                           .arg(made_)
                           .arg(queue_.size())
                           .arg(failure_);
        return Step::failed;
    }
    for (auto kind : importedKinds(result.value().value_or(std::vector<hearthcore::VaultItemPtr>())))
        kinds_.insert(kind);
    const size_t end = std::min(queue_.size(), made_ + batchSize_);
    for (size_t k = made_; k < end; ++k) {
        rows_[queue_[k]]->setChecked(false);
        existing_[queue_[k]] = true;
    }
    made_ = end;
    recount();
    allOn_ = checked_ == rows_.size();
    if (made_ < queue_.size()) return Step::next;
    running_ = false;
    return Step::done;
}

void ImportReviewPresenter::recount() {
    checked_ = static_cast<size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const UnimportedItemPtr &row) { return row->isChecked(); }));
}

hearthcore::Future<hearthcore::Unit> preloadImportItems(const hearthcore::Future<std::vector<UnimportedItemPtr>> &items,
                                                        int delayMs,
                                                        std::function<void(std::vector<UnimportedItemPtr>)> rows,
                                                        const std::shared_ptr<hearthcore::Clock> &clock) {
    hearthcore::Promise<hearthcore::Unit> promise;
    const double delay = std::max(0, delayMs) / 1000.0;
    items.onComplete(hearthcore::ExecutionContext::immediate(),
                     [promise, delay, clock, rows = std::move(rows)](
                         const hearthcore::Result<std::vector<UnimportedItemPtr>> &result) mutable {
                         hearthcore::Result<hearthcore::Unit> outcome =
                             result.hasError()        ? hearthcore::Result<hearthcore::Unit>(result.error())
                             : result.value().empty() ? hearthcore::Result<hearthcore::Unit>(SharedError::generalError(
                                                            ImportReviewPresenter::kNoItemsMessage))
                                                      : hearthcore::Result<hearthcore::Unit>(hearthcore::Unit{});
                         if (result.isSuccess() && rows) rows(result.value());
                         hearthcore::Queue::background()->asyncLater(
                             delay, [promise, outcome]() mutable { promise.complete(outcome); }, clock);
                     });
    return promise.future();
}

CsvStepLook csvStepLook(CsvStepState state, bool onboarding, const std::optional<SharedError> &error) {
    CsvStepLook look;
    switch (state) {
        case CsvStepState::initial:
            look.skipShown = onboarding;
            look.mainText = localized(QStringLiteral("Import"));
            look.subText =
                localized(QStringLiteral("First you'll need to export a CSV file from your old password manager."));
            break;
        case CsvStepState::loading:
            look.dropAreaShown = false;
            look.spinnerShown = true;
            look.howToExportShown = false;
            look.backShown = false;
            look.skipShown = onboarding;
            look.mainText = localized(QStringLiteral("Brom with us!"));
            look.subText = localized(QStringLiteral("Reading your file…"));
            break;
        case CsvStepState::invalidFile:
            look.armShown = false;
            look.dropAreaShown = false;
            look.spinnerShown = true;
            look.spinnerError = true;
            look.tryAgainShown = true;
            look.skipShown = onboarding;
            look.mainText = localized(QStringLiteral("Rawwr!"));
            look.subText = csvErrorText(error.value_or(SharedError::importError(hearthcore::ImportError::failedParse)));
            look.subTextIsError = true;
            break;
    }
    return look;
}

QString csvErrorText(const SharedError &error) {
    if (error.area<hearthcore::ImportError>() == hearthcore::ImportError::failedParseNoHeaders)
        return localized(QStringLiteral("Grrr. Can you make sure there are headers in the first row of your CSV?"));
    QString text = localized(QStringLiteral("Sorry, your Brom doesn't like this file"));
    if (error.message() && !error.message()->empty()) text += QStringLiteral(": ") + qt(*error.message());
    return text;
}

bool isAcceptedCsvPath(const QString &path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> csvFileFromDrop(const QList<QUrl> &urls) {
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = QFileInfo(urls.front().toLocalFile()).absoluteFilePath();
    if (!isAcceptedCsvPath(path)) return std::nullopt;
    return path;
}

}  // namespace quenlock
