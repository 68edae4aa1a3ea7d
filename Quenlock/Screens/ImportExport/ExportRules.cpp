#include "Quenlock/Screens/ImportExport/ExportRules.h"

#include <QDir>

namespace quenlock {

namespace {

const QString kExportTitle = QStringLiteral("Export Quenlock");
const QString kWarning = QStringLiteral("Warning:");
const QString kWarningText =
    QStringLiteral("Warning: Your passwords will be saved to a CSV file on your computer and no longer be encrypted.");

QString failureText(ExportFailure failure) {
    switch (failure) {
        case ExportFailure::noSpace:
            return QStringLiteral(
                "There is not enough space in your Downloads folder to save the export. Free some space and try "
                "again.");
        case ExportFailure::noPermission:
            return QStringLiteral(
                "Quenlock may not save files in your Downloads folder. Check the folder's permissions and try "
                "again.");
        case ExportFailure::noFolder:
            return QStringLiteral("Your Downloads folder could not be found or made. Please try again.");
        case ExportFailure::general:
            break;
    }
    return QStringLiteral("Sorry, something went wrong. Please check your internet connection and try again.");
}

}  // namespace

ExportStageLook exportStageLook(ExportStage stage, ExportFailure failure) {
    ExportStageLook look;
    switch (stage) {
        case ExportStage::authentication:
        case ExportStage::intro:
            look.title = kExportTitle;
            look.info = kWarningText;
            look.warningPart = kWarning;
            look.actionTitle = QStringLiteral("Export Anyway");
            look.actionWidth = 137.0;
            break;
        case ExportStage::exporting:
            look.title = kExportTitle;
            look.info = kWarningText;
            look.warningPart = kWarning;
            look.actionWidth = 137.0;
            look.spinnerShown = true;
            break;
        case ExportStage::exportComplete:
            look.title = QStringLiteral("Export Complete");
            look.completeMascot = true;
            look.actionTitle = QStringLiteral("OK");
            look.actionWidth = 87.0;
            break;
        case ExportStage::exportFailed:
            look.title = QStringLiteral("Rawwr!");
            look.info = failureText(failure);
            look.warningPart = look.info;
            look.closeShown = true;
            look.actionTitle = QStringLiteral("Try Again");
            look.actionWidth = 117.0;
            break;
    }
    look.titleTop = look.infoHidden() ? kExportTitleAdjustedTop : kExportTitleDefaultTop;
    return look;
}

ExportFailure exportFailureOf(const hearthcore::SharedError &error) {
    switch (error.area<hearthcore::ExportError>().value_or(hearthcore::ExportError::csvError)) {
        case hearthcore::ExportError::noSpace:
            return ExportFailure::noSpace;
        case hearthcore::ExportError::noPermission:
            return ExportFailure::noPermission;
        default:
            return ExportFailure::general;
    }
}

ExportOutcome exportOutcomeOf(const hearthcore::Result<std::string> &result) {
    if (result.isSuccess()) return ExportOutcome::complete;
    switch (result.error().area<hearthcore::ExportError>().value_or(hearthcore::ExportError::csvError)) {
        case hearthcore::ExportError::freshProofNeeded:
            return ExportOutcome::passwordAgain;
        case hearthcore::ExportError::fileExists:
            return ExportOutcome::nameTaken;
        default:
            return ExportOutcome::failed;
    }
}

QString exportFileName(int number) {
    if (number <= 1) return QStringLiteral("quenlock_export.csv");
    return QStringLiteral("quenlock_export %1.csv").arg(number);
}

std::optional<int> freeExportNameNumber(const QString &folder, int from,
                                        const std::function<bool(const QString &path)> &exists) {
    const QDir dir(folder);
    for (int number = std::max(from, 1); number <= kMaxExportNameNumber; ++number)
        if (!exists(dir.filePath(exportFileName(number)))) return number;
    return std::nullopt;
}

}  // namespace quenlock
