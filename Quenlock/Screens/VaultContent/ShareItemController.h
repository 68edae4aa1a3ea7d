// The window that turns the shown item into a shareable link: it asks first, then on Generate has the helper
// share the item as a message destroyed once viewed, shows the link and copies it through the clipboard
// service, which clears the clipboard again after its time-out. Generate is disabled while a request is under
// way; a failed request is shown with its reason and Generate offered again. The window floats above the app,
// keeps the rest of the app waiting while it is open, cannot be minimised or resized, and closes when the vault
// locks. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace quenlock {

struct ShareItemServices {
    std::shared_ptr<hearthcore::ItemSharingService> sharing;
    std::shared_ptr<hearthcore::ClipboardService> clipboard;
    std::shared_ptr<hearthcore::AccountService> account;
};

class ShareItemController final : public QObject, public hearthcore::desktop::QLWindowDelegate {
    Q_OBJECT

public:
    explicit ShareItemController(ShareItemServices services);
    ~ShareItemController() override;

    // Shows the window for the item over `parent`'s window; returns at once. `closed` runs when the window has
    // closed, however it was closed.
    void present(const hearthcore::VaultItemPtr &item, QWidget *parent, std::function<void()> closed = {});

    void generateLink();
    void copyLink();
    void close();

    hearthcore::desktop::QLWindow *window() const { return window_; }
    QWidget *generatePanel() const { return generatePanel_; }
    QWidget *copyPanel() const { return copyPanel_; }
    QLabel *questionLabel() const { return question_; }
    QLabel *linkLineLabel() const { return linkLine_; }
    QLabel *errorLabel() const { return error_; }
    QLineEdit *linkField() const { return link_; }
    QPushButton *generateButton() const { return generate_; }
    QPushButton *copyButton() const { return copy_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *doneButton() const { return done_; }
    bool isRequesting() const { return requesting_; }

    void windowWillClose(hearthcore::desktop::QLWindow &) override;

private:
    void build();

    ShareItemServices services_;
    hearthcore::VaultItemPtr item_;
    QPointer<hearthcore::desktop::QLWindow> window_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> generatePanel_, copyPanel_;
    QPointer<QLabel> question_, linkLine_, error_;
    QPointer<QLineEdit> link_;
    QPointer<QPushButton> generate_, copy_, cancel_, done_;
    std::shared_ptr<hearthcore::Disposable> onVaultStatusChanged_;
    std::function<void()> closed_;
    bool requesting_ = false;
    std::uint64_t request_ = 0;
    std::shared_ptr<QPointer<ShareItemController>> guard_ = std::make_shared<QPointer<ShareItemController>>(this);
};

}  // namespace quenlock
