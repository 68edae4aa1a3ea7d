// The app's main window as it first opens: a window controller whose one screen shows the name and a line
// saying that the app is starting (or why it cannot). It holds the requests that links make of the vault content until
// a screen that shows the vault takes them, and its screens hear of sleep and the screen saver.
#pragma once

#include <QLabel>
#include <memory>

#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Quenlock/Screens/Common/WindowController.h"
#include "Quenlock/Shell/DeepLink.h"

namespace quenlock {

class StartingScreen final : public ViewController {
    Q_OBJECT

public:
    explicit StartingScreen(QString status = QStringLiteral("Starting…")) : statusText_(std::move(status)) {}
    QLabel *titleLabel() const { return title_; }
    QLabel *statusLabel() const { return status_; }
    // The line under the name: what the app is doing or waiting for, or why it cannot start.
    void setStatus(const QString &status);
    const QString &status() const { return statusText_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    QString statusText_;
    QLabel *title_ = nullptr;
    QLabel *status_ = nullptr;
};

class StartingWindowController final : public WindowController, public DeepLinkTarget {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};

    // `status`: the starting screen's line (why the app cannot start, where it cannot).
    explicit StartingWindowController(hearthcore::SystemSleepMonitor *sleep = nullptr,
                                      WindowEnvironment environment = {}, QString status = QStringLiteral("Starting…"));
    ~StartingWindowController() override;

    bool isVaultContentShown() const override { return false; }
    PendingVaultRequests &pendingVaultRequests() override { return pending_; }
    void editVaultItem(const std::string &) override {}
    void addNewItem(hearthcore::VaultItemType) override {}
    void showSettings() override {}
    void showAchievements() override {}
    void showImport() override {}
    // The release notes and the sync need the helper, which the window starts later.
    void showWhatsNew() override;
    void sync() override;

private:
    PendingVaultRequests pending_;
};

}  // namespace quenlock
