// What the export window's tests and gallery states run over: an export service that answers as the test says
// (or holds its answer), an account service whose password check succeeds or fails, and a Downloads folder of
// their own.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Quenlock/Screens/ImportExport/ExportController.h"
#include "tests/support/fake_account_service.h"

namespace quenlock::testing {

class ScriptedExportService final : public hearthcore::ExportService {
public:
    // Each call takes the next answer; none left: it writes the file and succeeds. An answer with `hold` waits
    // for finish() or cancelExport().
    struct Answer {
        std::optional<hearthcore::SharedError> error;
        bool hold = false;
    };

    hearthcore::Future<std::string> exportToFilePath(const std::string &target) override {
        targets.push_back(target);
        Answer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer.error) return hearthcore::Future<std::string>::failed(*answer.error);
        if (answer.hold) {
            held = hearthcore::Promise<std::string>();
            heldTarget = target;
            return held->future();
        }
        write(target);
        return hearthcore::Future<std::string>::succeeded(target);
    }
    void cancelExport() override {
        ++cancels;
        if (cancelComesTooLate) return;
        if (auto promise = std::exchange(held, std::nullopt))
            promise->failure(hearthcore::SharedError::userCancelled());
    }
    // The held export ends well: the file is written.
    void finish() {
        if (auto promise = std::exchange(held, std::nullopt)) {
            write(heldTarget);
            promise->success(heldTarget);
        }
    }
    static void write(const std::string &target) { std::ofstream(target) << "title,password\r\n"; }

    std::deque<Answer> answers;
    std::vector<std::string> targets;
    std::optional<hearthcore::Promise<std::string>> held;
    std::string heldTarget;
    int cancels = 0;
    // The cancel reaches the export only once it has ended.
    bool cancelComesTooLate = false;
};

class CheckingAccountService final : public hearthcore::testing::FakeAccountService {
public:
    hearthcore::Future<hearthcore::Unit> verifyPassword(const std::string &password) override {
        checks.push_back(password);
        if (password == right) return hearthcore::Future<hearthcore::Unit>::succeeded(hearthcore::Unit{});
        return hearthcore::Future<hearthcore::Unit>::failed(
            hearthcore::SharedError::encryptionError(hearthcore::EncryptionError::wrongPassword));
    }
    std::string right = "right password";
    std::vector<std::string> checks;
};

struct ExportWorld {
    std::shared_ptr<ScriptedExportService> exporter = std::make_shared<ScriptedExportService>();
    std::shared_ptr<CheckingAccountService> account = std::make_shared<CheckingAccountService>();
    QTemporaryDir root;
    bool noFolder = false;
    std::vector<QString> revealed;
    hearthcore::desktop::RecordingWindowSystem windows;

    QString downloads() const { return QDir(root.path()).filePath("Downloads"); }

    ExportServices services() {
        ExportServices s;
        s.exportService = exporter;
        s.makeAuthentication = [this] {
            hearthcore::screens::LockScreenServices lock;
            lock.accountService = account;
            lock.windows = &windows;
            auto screen = hearthcore::screens::LockScreenController::create(std::move(lock));
            screen->authenticateOnly = true;
            return screen;
        };
        s.downloadsFolder = [this]() -> std::optional<QString> {
            if (noFolder) return std::nullopt;
            QDir().mkpath(downloads());
            return downloads();
        };
        s.reveal = [this](const QString &path) { revealed.push_back(path); };
        return s;
    }
};

}  // namespace quenlock::testing
