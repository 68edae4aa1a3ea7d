#include "Quenlock/Screens/VaultContent/VaultContentRules.h"

#include <cmath>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::VaultItemType;
using hearthcore::screens::localized;

ContentPane paneForNew(VaultItemType type) {
    switch (type) {
        case VaultItemType::loginItem:
            return ContentPane::login;
        case VaultItemType::creditCardItem:
            return ContentPane::card;
        case VaultItemType::noteItem:
            return ContentPane::note;
        case VaultItemType::other:
            return ContentPane::other;
    }
    return ContentPane::other;
}

ContentPane paneFor(const hearthcore::VaultItem *item) {
    if (!item) return ContentPane::empty;
    if (dynamic_cast<const hearthcore::NoteItem *>(item)) return ContentPane::note;
    if (dynamic_cast<const hearthcore::LoginItem *>(item)) return ContentPane::login;
    if (dynamic_cast<const hearthcore::CreditCardItem *>(item)) return ContentPane::card;
    return ContentPane::other;
}

QString typeWord(VaultItemType type) {
    switch (type) {
        case VaultItemType::creditCardItem:
            return QStringLiteral("credit card");
        case VaultItemType::loginItem:
            return QStringLiteral("login");
        case VaultItemType::noteItem:
            return QStringLiteral("note");
        case VaultItemType::other:
            return QStringLiteral("item");
    }
    return QStringLiteral("item");
}

ItemConfirmation itemConfirmation(ItemConfirmationKind kind, const hearthcore::VaultItem *item,
                                  const std::optional<QString> &newName, std::optional<VaultItemType> newType) {
    QString name, word;
    if (item) {
        const auto &meta = item->metadata();
        name = meta ? QString::fromStdString(meta->name()) : QString();
        word = meta ? typeWord(meta->type()) : QStringLiteral("item");
    } else if (newType) {
        name = newName.value_or(QString());
        word = typeWord(*newType);
    }
    using A = ItemConfirmationAnswer;
    switch (kind) {
        case ItemConfirmationKind::trash:
            return {localized("Are you sure you want to delete the") + ' ' + name + ' ' + word + '?',
                    localized("This item will be moved to the Trash."),
                    {A::cancel, A::deleteItem}};
        case ItemConfirmationKind::permanentDelete:
            return {
                localized("Are you sure you want to permanently delete the item:"), name, {A::cancel, A::deleteItem}};
        case ItemConfirmationKind::unsavedChanges:
            break;
    }
    return {std::nullopt, localized("Would you like to save these changes?"), {A::cancel, A::discard, A::save}};
}

LeaveStep leaveStep(ItemConfirmationAnswer answer) {
    switch (answer) {
        case ItemConfirmationAnswer::discard:
            return LeaveStep::discardAndGo;
        case ItemConfirmationAnswer::save:
            return LeaveStep::saveThenGo;
        default:
            return LeaveStep::stay;
    }
}

DateFooterLines dateFooterLines(std::optional<hearthcore::Date> created, std::optional<hearthcore::Date> updated) {
    DateFooterLines lines;
    const QString createdPrefix = localized("Created: ");
    const QString updatedPrefix = localized("Last Modified: ");
    lines.createdHidden = !created;
    lines.created = createdPrefix + (created ? QString::fromStdString(hearthcore::formatAsDateAtTime(*created)) : "");
    std::optional<hearthcore::Date> shownUpdate;
    if (created && updated &&
        std::fabs(updated->time_since_epoch().count() - created->time_since_epoch().count()) >= 1.0)
        shownUpdate = updated;
    lines.updatedHidden = !shownUpdate;
    lines.updated =
        updatedPrefix + (shownUpdate ? QString::fromStdString(hearthcore::formatAsDateAtTime(*shownUpdate)) : "");
    return lines;
}

std::optional<ShareTexts> shareTexts(const hearthcore::VaultItem *item) {
    if (!item || !item->metadata()) return std::nullopt;
    const QString word = typeWord(item->metadata()->type());
    const QString name = QString::fromStdString(item->metadata()->name());
    return ShareTexts{localized("Share this ") + word,
                      localized("Are you sure you want to generate a shareable link for this ") + word + '?',
                      localized("Below is the shareable link for ") + name + ' ' + word};
}

bool noteSaveEnabled(const QString &title, const QString &text) {
    return !title.isEmpty() && title.size() <= kNoteTitleLimit &&
           hearthcore::desktop::NoteCharacterLimit::numOfCharsOverflown(text) == 0;
}

bool noteHasUnsavedChanges(const std::optional<std::string> &storedTitle, const std::optional<std::string> &storedText,
                           const QString &title, const QString &text) {
    if (!storedTitle || !storedText) return false;
    return text != QString::fromStdString(*storedText) || title != QString::fromStdString(*storedTitle);
}

QString failureText(const QString &what, const hearthcore::SharedError &error) {
    using hearthcore::SharedErrorCase;
    QString reason;
    if (error.message() && !error.message()->empty()) {
        reason = QString::fromStdString(*error.message());
    } else if (auto api = error.area<hearthcore::ApiError>()) {
        reason = *api == hearthcore::ApiError::cantReachApi ? localized("the web service cannot be reached")
                                                            : localized("the web service refused the request");
    } else {
        switch (error.errorCase()) {
            case SharedErrorCase::agentError:
                reason = localized("the helper did not answer");
                break;
            case SharedErrorCase::vaultError:
            case SharedErrorCase::persistenceError:
                reason = localized("the vault could not be written");
                break;
            case SharedErrorCase::encryptionError:
                reason = localized("the item could not be encrypted");
                break;
            default:
                reason = QString::fromUtf8(hearthcore::caseName(error.errorCase()));
                break;
        }
    }
    return what + ' ' + localized("failed: ") + reason;
}

}  // namespace quenlock
