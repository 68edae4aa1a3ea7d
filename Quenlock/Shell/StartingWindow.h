// The app's main window as it first opens: the name and a line saying that the app is starting. It holds the
// requests that links make of the vault content until a screen that shows the vault takes them.
#pragma once

#include <QLabel>
#include <QWidget>

#include "DeepLink.h"
#include "Desktop/BaseViews.h"

namespace quenlock {

class StartingWindow final : public QWidget, public DeepLinkTarget {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};

    explicit StartingWindow(QWidget *parent = nullptr);
    ~StartingWindow() override;

    QLabel &titleLabel() { return *title_; }
    QLabel &statusLabel() { return *status_; }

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
    hearthcore::desktop::ColoredView *background_;
    QLabel *title_;
    QLabel *status_;
    PendingVaultRequests pending_;
};

}  // namespace quenlock
