// The app's one confirmation dialog: a sheet over the asking screen's window with a favicon, one or two texts
// and up to three buttons, which answers the asker with the button pressed. One sheet serves the whole app, so
// at most one question is open at a time; a new question first answers the open one with `error`. Locking the
// vault closes an open sheet with `error`, as does a question asked from a view in no window.
//
// Return answers with the right-most button unless that button deletes or discards (no destructive button is
// the default); Escape answers `cancel`. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace quenlock {

// The answer; the raw value is also the button's tag.
enum class ConfirmationSheetButton : std::int64_t { error = 0, cancel = 1, discard = 2, deleteItem = 3, save = 4 };
// None for a raw value outside 0 to 4.
std::optional<ConfirmationSheetButton> confirmationSheetButton(std::int64_t raw);
// "Cancel", "Discard", "Delete", "Save"; empty for `error`.
QString titleOf(ConfirmationSheetButton button);
// The three slots, left to right, filled from the right: one button takes the last slot, two the last two.
std::array<std::optional<ConfirmationSheetButton>, 3> buttonSlots(const std::vector<ConfirmationSheetButton> &buttons);
// What Return answers: the last button, unless there is none or it deletes or discards.
std::optional<ConfirmationSheetButton> returnKeyAnswer(const std::vector<ConfirmationSheetButton> &buttons);

// A window that places the sheets over it: the sheet is centred across on this x (window coordinates). The
// window's delegate answers; a window without one has its sheets centred over it.
class SheetHost {
public:
    virtual ~SheetHost();
    virtual int sheetCentreX() const = 0;
};

class ConfirmationSheetController final : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(ConfirmationSheetButton)>;

    static ConfirmationSheetController &shared();
    ~ConfirmationSheetController() override;

    // The vault status an open sheet follows; set once the app's services exist.
    void followVaultStatus(const std::shared_ptr<hearthcore::AccountService> &account);

    // Asks over the window of `from`: with a title the two-text layout, else the one text alone; the favicon
    // view (taken over) or the placeholder; then the buttons. The completion is called once.
    void showConfirmation(QWidget *from, const std::optional<QString> &title, const QString &body, QWidget *favicon,
                          const std::vector<ConfirmationSheetButton> &buttons, Completion completion);
    // Ends the open sheet with a return code (anything outside 0 to 4 answers `error`).
    void end(std::int64_t returnCode);
    bool isShown() const;

    // The sheet's parts, for tests and the gallery.
    hearthcore::desktop::QLWindow *window() const { return window_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *bodyLabel() const { return bodyLabel_; }
    QLabel *singleBodyLabel() const { return singleBodyLabel_; }
    const std::array<QPointer<hearthcore::desktop::QLButton>, 3> &buttonViews() const { return buttons_; }
    QWidget *faviconArea() const { return faviconArea_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ConfirmationSheetController();
    void loadWindow();
    void setButtons(const std::vector<ConfirmationSheetButton> &buttons);
    void setFavicon(QWidget *favicon);

    QPointer<hearthcore::desktop::QLWindow> window_;
    const QObject *filterTarget_ = nullptr;
    QPointer<QLabel> titleLabel_, bodyLabel_, singleBodyLabel_, placeholder_;
    QPointer<QWidget> faviconArea_, lastFavicon_;
    // The window the open question was asked over.
    QPointer<QWidget> owner_;
    std::array<QPointer<hearthcore::desktop::QLButton>, 3> buttons_;
    std::vector<ConfirmationSheetButton> shownButtons_;
    Completion completion_;
    std::shared_ptr<hearthcore::Disposable> onVaultStatusChanged_;
    std::shared_ptr<QPointer<ConfirmationSheetController>> guard_ =
        std::make_shared<QPointer<ConfirmationSheetController>>(this);
};

}  // namespace quenlock
