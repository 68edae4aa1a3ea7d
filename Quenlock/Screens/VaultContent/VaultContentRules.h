// The decisions of the vault's content screen that need no display: which pane stands beside the list, the
// texts and buttons of the item questions (trash, delete for good, unsaved edits), the lines of the date
// footer, the share window's texts, what a note's editor allows, and the reason a failure is shown with.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Model/Vault.h"

class QWidget;

namespace quenlock {

// What fills the pane beside the list.
enum class ContentPane { empty, login, card, note, other, importReview };
// By the item's type; none: the empty placeholder.
ContentPane paneFor(const hearthcore::VaultItem *item);
ContentPane paneForNew(hearthcore::VaultItemType type);

// The questions asked before an item is changed or left.
enum class ItemConfirmationKind { unsavedChanges = 0, trash = 1, permanentDelete = 2 };
// The answers; the raw values are those of the app's confirmation sheet.
enum class ItemConfirmationAnswer : std::int64_t { error = 0, cancel = 1, discard = 2, deleteItem = 3, save = 4 };

struct ItemConfirmation {
    std::optional<QString> title;
    QString body;
    std::vector<ItemConfirmationAnswer> buttons;
};
// "login", "credit card", "note", "item".
QString typeWord(hearthcore::VaultItemType type);
// The question about a stored item (none: about an unsaved new item named `newName` of `newType`, or about
// nothing when both are absent).
ItemConfirmation itemConfirmation(ItemConfirmationKind kind, const hearthcore::VaultItem *item,
                                  const std::optional<QString> &newName = std::nullopt,
                                  std::optional<hearthcore::VaultItemType> newType = std::nullopt);

// Asks the question over `presenter`'s window, with the item's favicon (taken over; none: the placeholder),
// and answers once; `error` when the question could not be shown.
using ItemConfirmationAsker = std::function<void(QWidget *presenter, const ItemConfirmation &question, QWidget *favicon,
                                                 std::function<void(ItemConfirmationAnswer)> answer)>;

// Whether the caller may go on after the unsaved-edits question: at once for discard; for save only once the
// edits are stored (`stored` is asked only then); never for cancel or error.
enum class LeaveStep { stay, discardAndGo, saveThenGo };
LeaveStep leaveStep(ItemConfirmationAnswer answer);

// The two lines under a note: "Created: <date>" and, when the item changed at least a second later,
// "Last Modified: <date>"; an absent line is hidden and holds its bare prefix.
struct DateFooterLines {
    bool createdHidden = true;
    QString created;
    bool updatedHidden = true;
    QString updated;
    friend bool operator==(const DateFooterLines &, const DateFooterLines &) = default;
};
DateFooterLines dateFooterLines(std::optional<hearthcore::Date> created, std::optional<hearthcore::Date> updated);

// The share window's title, question and the line above the link; empty without metadata (the window's
// default texts stay).
struct ShareTexts {
    QString windowTitle, question, linkLine;
};
std::optional<ShareTexts> shareTexts(const hearthcore::VaultItem *item);

// A note's editor: Save is offered for a titled note within the length limit.
inline constexpr int kNoteTitleLimit = 200;
bool noteSaveEnabled(const QString &title, const QString &text);
// Whether the typed title and text differ from the stored ones (nothing stored: nothing to lose).
bool noteHasUnsavedChanges(const std::optional<std::string> &storedTitle, const std::optional<std::string> &storedText,
                           const QString &title, const QString &text);

// The reason shown beside a failed action: "<what> failed: <reason>".
QString failureText(const QString &what, const hearthcore::SharedError &error);

}  // namespace quenlock
