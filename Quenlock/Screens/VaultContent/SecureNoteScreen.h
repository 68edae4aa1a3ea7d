// The pane of a secure note beside the list: the note read (title, text with a Copy button, its dates), or
// typed and changed in the editor (title up to 200 characters, text within the note limit with its warning,
// Save offered only for a titled note within the limit). Under both, the item's action bar. A note's list
// row follows each keystroke; the hint a saved note gets comes from its title, never from its text.
//
// A failed save, trash, restore or delete is shown on the pane with its reason and leaves the pane usable:
// a failed save keeps the editor with what was typed. Leaving a note with unsaved changes asks first; "save"
// lets the caller go on only once the note is stored. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Screens/Detail/ItemControlsView.h"
#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"
#include "Hearthcore/Screens/Detail/VaultItemViewModel.h"
#include "Hearthcore/Screens/List/ItemListActions.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/VaultContent/DateFooterView.h"
#include "Quenlock/Screens/VaultContent/VaultContentRules.h"

namespace quenlock {

enum class QLSecureNoteViewControllerMode { isReading, isCreatingNew, isUpdating };

class QLSecureNoteReadView final : public QWidget {
    Q_OBJECT

public:
    explicit QLSecureNoteReadView(QWidget *parent = nullptr);
    // Fills the view from the model's note; the text arrives once the note's content is read.
    void bind(const std::shared_ptr<hearthcore::screens::QLSecureNoteViewModel> &model);
    QLabel *titleLabel() const { return title_; }
    QPlainTextEdit *noteTextview() const { return text_; }
    QPushButton *copyButton() const { return copy_; }
    DateFooterView *footerView() const { return footer_; }

private:
    QLabel *title_;
    QPlainTextEdit *text_;
    QPushButton *copy_;
    DateFooterView *footer_;
    std::uint64_t binding_ = 0;
};

class QLSecureNoteEditView final : public QWidget {
    Q_OBJECT

public:
    explicit QLSecureNoteEditView(QWidget *parent = nullptr);
    void bind(const std::shared_ptr<hearthcore::screens::QLSecureNoteViewModel> &model);
    // Whether the typed title or text differ from the stored note (a new note has nothing stored to lose).
    bool hasUnsavedChanges() const;
    void updateSaveButton();

    // Set by the pane.
    QPointer<QPushButton> saveButton;
    QPointer<hearthcore::desktop::CharacterLimitLabel> charLimitWarningLabel;
    // Each change of the title or the text: the note (none for a new one), the title and the text.
    std::function<void(const hearthcore::VaultItemPtr &, const QString &, const QString &)> onChange;

    QLineEdit *titleTextfield() const { return title_; }
    QPlainTextEdit *noteTextview() const { return text_; }
    DateFooterView *footerView() const { return footer_; }

private:
    void changed();

    std::shared_ptr<hearthcore::screens::QLSecureNoteViewModel> model_;
    QLineEdit *title_;
    QPlainTextEdit *text_;
    DateFooterView *footer_;
    std::uint64_t binding_ = 0;
    // The stored text is being put in: not a change of the user's.
    bool filling_ = false;
};

struct SecureNoteServices {
    std::shared_ptr<hearthcore::screens::QLSecureNoteViewModel> model;
    std::shared_ptr<hearthcore::ClipboardService> clipboard;
    ItemConfirmationAsker ask;
};

class QLSecureNoteViewController final : public ViewController {
    Q_OBJECT

public:
    static std::shared_ptr<QLSecureNoteViewController> make(SecureNoteServices services);

    QLSecureNoteViewControllerMode mode = QLSecureNoteViewControllerMode::isReading;
    // Brings the views and the action bar in line with `mode`.
    void applyMode();

    void beginEditing();
    void cancelEditing();
    // Stores the editor's note; `done` hears whether it was stored (a failure is shown on the pane).
    void saveNote(std::function<void(bool stored)> done = {});
    void trash(bool ask);
    void restore();
    void deletePermanently();

    // The item actions; ignored while a note is typed or changed.
    void perform(const hearthcore::screens::VaultItemVerb &verb);
    // True at once unless a stored note has unsaved changes in the editor; then the unsaved-edits question.
    void confirmLeavingCurrentItem(std::function<void(bool)> completion);
    bool hasUnsavedChanges() const;

    hearthcore::screens::QLSecureNoteViewModel &viewModel() const { return *services_.model; }
    QLSecureNoteReadView *readView() const { return read_; }
    QLSecureNoteEditView *editView() const { return edit_; }
    hearthcore::screens::QLItemControlsView *controlsView() const { return controls_; }
    hearthcore::desktop::CharacterLimitLabel *charLimitWarningLabel() const { return warning_; }
    QLabel *errorLabel() const { return error_; }
    bool isEditingViewShown() const { return editing_; }

    // The owner's hooks: a note was stored (new or changed); a new note was given up; the list row of the note
    // should read the typed title and text.
    std::function<void(const hearthcore::NoteItemPtr &)> onSaved;
    std::function<void()> onNewNoteCancelled;
    std::function<void(const hearthcore::VaultItemPtr &, const QString &, const QString &)> onRowUpdate;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    explicit QLSecureNoteViewController(SecureNoteServices services);
    void showFailure(const QString &what, const hearthcore::SharedError &error);
    void ask(ItemConfirmationKind kind, std::function<void(ItemConfirmationAnswer)> answer);
    void setEditingViewShown(bool shown);

    SecureNoteServices services_;
    bool editing_ = false;
    QPointer<QLSecureNoteReadView> read_;
    QPointer<QLSecureNoteEditView> edit_;
    QPointer<hearthcore::screens::QLItemControlsView> controls_;
    QPointer<hearthcore::desktop::CharacterLimitLabel> warning_;
    QPointer<QLabel> error_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
