#include "Screens/ItemListActions.h"

#include <algorithm>

#include "Core/Foundation/Log.h"
#include "Core/Foundation/ProcessFlags.h"
#include "Core/Foundation/Queue.h"
#include "Core/Hosts/HostResolverService.h"
#include "Core/Model/CreditCardItem.h"
#include "Core/Model/LoginItem.h"
#include "Core/Model/NoteItem.h"
#include "Platform/Preferences.h"
#include "Screens/Localized.h"
#include "Screens/VaultItemDetailController.h"

namespace hearthcore::screens {


namespace {

class SuiteSortOrderStore final : public SortOrderStore {
public:
    std::optional<std::string> read() const override {
        const PreferenceRead stored = PreferencesSuite::standard().get(kKey);
        if (stored.status != PreferencesStatus::success || !stored.value.is_string()) return std::nullopt;
        return stored.value.get<std::string>();
    }
    void write(const std::string &raw) override {
        if (PreferencesSuite::standard().set(kKey, raw) != PreferencesStatus::success)
            QL_LOG_ERROR("The sort order could not be stored");
    }
};

}  // namespace

std::shared_ptr<SortOrderStore> SortOrderStore::standard() { return std::make_shared<SuiteSortOrderStore>(); }

SortType cachedSortType(const SortOrderStore &store) {
    const auto stored = store.read();
    if (!stored) return SortType::alphabetical;
    return sorttype::fromRawValue(*stored).value_or(SortType::alphabetical);
}

void setCachedSortType(SortOrderStore &store, SortType type) { store.write(std::string(sorttype::rawValue(type))); }

bool typeFilterDropsPlaceholder(const std::optional<VaultItemType> &placeholderType,
                                const std::optional<VaultItemType> &newFilter) {
    return placeholderType && (!newFilter || *newFilter != *placeholderType);
}

QueryPlan queryPlan(bool creditCardWidget, bool inApp, const std::optional<VaultItemType> &listType) {
    if (creditCardWidget) return {SortType::alphabetical, VaultItemType::creditCardItem};
    return {SortType::mostRelevant, inApp ? listType : std::nullopt};
}

namespace {

// Hides the entries from the first titled `from` through the first titled `to`.
void hideRun(std::vector<ContextMenuEntry> &entries, const QString &from, const QString &to) {
    bool inRun = false;
    for (ContextMenuEntry &entry : entries) {
        if (entry.title == from) inRun = true;
        if (inRun) entry.hidden = true;
        if (inRun && entry.title == to) return;
    }
}

}  // namespace

std::vector<ContextMenuEntry> contextMenuEntries(bool inTrash, bool isLogin, bool isAvailable) {
    std::vector<ContextMenuEntry> entries;
    for (const QString &title : contextMenuTitles()) entries.push_back({title});
    hideRun(entries, "Select All", kContextMenuDummyTitle);
    if (inTrash) {
        hideRun(entries, "Edit", "Move to Trash");
    } else {
        hideRun(entries, "Restore", "Delete Permanently");
        if (!isLogin) hideRun(entries, "Copy Password", "Log In");
    }
    for (ContextMenuEntry &entry : entries)
        if (!entry.title.isEmpty() && entry.title != "Select All") entry.enabled = isAvailable;
    return entries;
}

QPointF contextMenuPoint(QPointF pointInList, double yInWindow, double menuHeight) {
    if (yInWindow - menuHeight < 0) pointInList.setY(pointInList.y() - menuHeight);
    return pointInList;
}

void handleContextMenuAction(const QString &title, ItemListOwner *owner) {
    const auto action = contextMenuActionFromTitle(title);
    if (action && owner) owner->performContextMenuAction(*action);
}

void openItemInHelper(const VaultItemPtr &item, bool widgetList, const ItemOpenerServices &services) {
    if (!item || !services.push) return;
    const auto push = services.push;
    if (const auto login = std::dynamic_pointer_cast<LoginItem>(item)) {
        if (!services.logins || !services.makeDetail) return;
        auto detail = services.makeDetail();
        detail->setVaultItem(item);
        detail->vaultItemType = VaultItemType::loginItem;
        if (widgetList) detail->detailMode = DetailMode::widget;
        services.logins->getLoginContent(login).onSuccess([detail, push](const std::shared_ptr<LoginItemContent> &c) {
            detail->loginItemContent = c;
            push(detail);
        });
    } else if (const auto card = std::dynamic_pointer_cast<CreditCardItem>(item)) {
        if (!services.cards || !services.makeDetail) return;
        auto detail = services.makeDetail();
        detail->setVaultItem(item);
        detail->vaultItemType = VaultItemType::creditCardItem;
        if (widgetList) detail->detailMode = DetailMode::widget;
        services.cards->getCreditCardItemContent(card).onSuccess(
            [detail, push](const std::shared_ptr<CreditCardItemContent> &c) {
                detail->creditCardItemContent = c;
                push(detail);
            });
    } else if (const auto note = std::dynamic_pointer_cast<NoteItem>(item)) {
        if (!services.makeNote) return;
        auto holder = std::make_shared<std::shared_ptr<desktop::QLViewController>>();
        *holder = services.makeNote(note, [holder, push] {
            if (*holder) push(*holder);
        });
    }
}

std::string generatedPasswordItemName(const std::optional<std::string> &siteName, Date now) {
    if (siteName && !siteName->empty()) return *siteName;
    return localized("Generated password –").toStdString() + " " + DateHelpers::stringMMMddyyyy(now);
}

void GeneratedPasswordFiller::passwordGeneratorControllerDidFillStringPassword(const std::string &password) {
    if (!query || !EXTENSION || !services_.browserAgent || !services_.factory || !services_.hosts) return;
    const Date now = services_.now ? services_.now() : Date(std::chrono::system_clock::now());
    const std::string page = *query;
    const std::string name = generatedPasswordItemName(services_.hosts->getNameOfTopLevelHost(page), now);
    auto meta = std::make_shared<LoginItemMetadata>(name, std::nullopt, page, std::nullopt, now, std::nullopt, now,
                                                    std::nullopt, std::nullopt, false, std::nullopt);
    const auto agent = services_.browserAgent;
    services_.factory->newLoginItem(password, std::nullopt, "", meta, std::nullopt, nullptr, true)
        .onComplete(ExecutionContext(Queue::main()), [agent, page](const Result<LoginItemPtr> &saved) {
            if (!saved.isSuccess() || !saved.value()) {
                // Nothing is filled and the user is not told; the password itself is never logged.
                QL_LOG_ERROR("The generated password could not be saved as a login");
                return;
            }
            QL_LOG_INFO("generated password for {}", hostOf(page));
            (void)agent->fillVaultItem(saved.value(), page);
        });
}

}  // namespace hearthcore::screens
