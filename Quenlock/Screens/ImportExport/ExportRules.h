// The export window's decisions, free of any display: what each stage shows, what an export's outcome leads to,
// and the name the file gets in the Downloads folder ("quenlock_export.csv", or the first free numbered name
// after it: the helper creates the file new and never replaces one).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SharedError.h"

namespace quenlock {

// The window's stages, in their order.
enum class ExportStage { authentication, intro, exporting, exportComplete, exportFailed };

// Why an export failed, as the user is told.
enum class ExportFailure { general, noSpace, noPermission, noFolder };

// How a stage looks. The authentication stage is the lock screen over the export view, which keeps its look.
struct ExportStageLook {
    QString title;
    QString info;         // empty: the label is hidden
    QString warningPart;  // the part of the info in the warning colour
    double titleTop = 0;
    bool completeMascot = false;
    bool closeShown = false;
    QString actionTitle;  // empty: the button is disabled
    double actionWidth = 0;
    bool spinnerShown = false;

    bool infoHidden() const { return info.isEmpty(); }
    bool actionEnabled() const { return !actionTitle.isEmpty(); }
};

inline constexpr double kExportTitleDefaultTop = 40.0;
inline constexpr double kExportTitleAdjustedTop = 90.0;

ExportStageLook exportStageLook(ExportStage stage, ExportFailure failure = ExportFailure::general);

// What an export's result leads to.
enum class ExportOutcome {
    complete,
    failed,         // with the failure exportFailureOf gives
    passwordAgain,  // the helper wants the master password proven again first
    nameTaken,      // the file appeared meanwhile: the next numbered name is tried
};
ExportOutcome exportOutcomeOf(const hearthcore::Result<std::string> &result);
ExportFailure exportFailureOf(const hearthcore::SharedError &error);

// The file name of the `number`th try: 1 is "quenlock_export.csv", 2 "quenlock_export 2.csv", and so on.
QString exportFileName(int number);
inline constexpr int kMaxExportNameNumber = 999;
// The first try from `from` on whose name `exists` does not know in `folder`; nothing past kMaxExportNameNumber.
std::optional<int> freeExportNameNumber(const QString &folder, int from,
                                        const std::function<bool(const QString &path)> &exists);

}  // namespace quenlock
