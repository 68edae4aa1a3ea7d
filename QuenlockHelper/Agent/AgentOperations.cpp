// The account, vault item, item content, search, sync and browser fill operations.
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "QuenlockHelper/Agent/Agent.h"
#include "QuenlockHelper/Agent/AgentSupport.h"

namespace quenlockhelper {

using namespace agent;
using hearthcore::VaultItem;
using hearthcore::VaultItemPtr;

namespace {

// A copy of a secret the operation had to make, wiped when the operation has handed it on.
struct WipedCopy {
    std::optional<std::string> text;
    ~WipedCopy() {
        if (text) hearthcore::link::wipe(*text);
    }
};

std::optional<hearthcore::VaultItemType> typeByName(const std::optional<std::string> &name) {
    if (!name) return std::nullopt;
    return hearthcore::vaultitemtype::fromRawValue(*name);
}

Value integerValue(int64_t v) {
    return Value(v);
}

Future<Values> missingArgument(const char *what) {
    return failed(SharedError::generalError(std::string(what) + " is missing or of another kind"));
}

// A new revision of `item` with a fresh identifier and no sync date, of the same kind of item.
VaultItemPtr newCopy(const VaultItem &item) {
    if (dynamic_cast<const hearthcore::LoginItem *>(&item))
        return std::make_shared<hearthcore::LoginItem>(item, nullptr, nullptr);
    if (dynamic_cast<const hearthcore::CreditCardItem *>(&item))
        return std::make_shared<hearthcore::CreditCardItem>(item, nullptr, nullptr);
    if (dynamic_cast<const hearthcore::NoteItem *>(&item))
        return std::make_shared<hearthcore::NoteItem>(item, nullptr, nullptr);
    return std::make_shared<VaultItem>(item, nullptr, nullptr);
}

}  // namespace

void Agent::serveAccountOperations() {
    serve("currentAccount:", [](Agent &a, const Values &) {
        return with(a.services_->accountInfo, [](hearthcore::InternalAccountInfoService &s) {
            return reply(s.currentAccount(),
                         [](const std::optional<std::string> &email) { return Values{textOrNull(email)}; });
        });
    });
    serve("hasAccount:", [](Agent &a, const Values &) {
        return with(a.services_->accountInfo, [](hearthcore::InternalAccountInfoService &s) {
            return reply(s.hasAccount(), [](bool has) { return Values{Value(has)}; });
        });
    });
    serve("createAccount:vaultPass:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->account, [&](AccountOperations &s) {
            return a.proving(done(s.createAccount(text(args, 0), text(args, 1))));
        });
    });
    serve("login:vaultPass:newDeviceKey:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->account, [&](AccountOperations &s) {
            WipedCopy newDeviceKey{optionalText(args, 2)};
            return a.proving(done(s.login(text(args, 0), text(args, 1), newDeviceKey.text)));
        });
    });
    serve("loginVault:triggerSync:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->account,
                    [&](AccountOperations &s) { return a.proving(done(s.loginVault(text(args, 0), flag(args, 1)))); });
    });
    serve("verifyPassword::", [](Agent &a, const Values &args) {
        return with(a.services_->account,
                    [&](AccountOperations &s) { return a.proving(done(s.verifyPassword(text(args, 0)))); });
    });
    serve("changePassword:newPassword::", [](Agent &a, const Values &args) {
        return with(a.services_->account, [&](AccountOperations &s) {
            return done(s.changePassword(text(args, 0), text(args, 1), std::nullopt));
        });
    });
    serve("changeEmail:password::", [](Agent &a, const Values &args) {
        return with(a.services_->account,
                    [&](AccountOperations &s) { return done(s.changeEmail(text(args, 0), text(args, 1))); });
    });
    // The three ends of a session answer once they are done, with their real outcome.
    serve("logout:", [](Agent &a, const Values &) {
        return with(a.services_->account, [](AccountOperations &s) { return done(s.logout()); });
    });
    serve("softLogout:", [](Agent &a, const Values &) {
        return with(a.services_->account, [](AccountOperations &s) { return done(s.softLogout()); });
    });
    serve("lockVault:", [](Agent &a, const Values &) {
        return with(a.services_->account, [](AccountOperations &s) { return done(s.lockVaultConfirmed()); });
    });
    // The key that joins another device to the account: only for a connection that has lately proven the
    // master password.
    serve("getNewDeviceKey:", [](Agent &a, const Values &) {
        return a.afterFreshProof([&a] {
            return with(a.services_->account, [](AccountOperations &s) {
                return reply(s.getNewDeviceKey(), [](const std::string &key) { return Values{Value(key)}; });
            });
        });
    });
    serve("getEmailAndNewDeviceKeyAsJsonString:", [](Agent &a, const Values &) {
        return a.afterFreshProof([&a] {
            return with(a.services_->account, [](AccountOperations &s) {
                return reply(s.getEmailAndNewDeviceKeyAsJsonString(),
                             [](const std::string &json) { return Values{Value(json)}; });
            });
        });
    });
    auto status = [](hearthcore::VaultStatus st) { return Values{integerValue(static_cast<int>(st))}; };
    serve("getVaultStatus:", [status](Agent &a, const Values &) {
        return with(a.services_->account, [&](AccountOperations &s) { return reply(s.getVaultStatus(), status); });
    });
    serve("getVaultStatusPurely:", [status](Agent &a, const Values &) {
        return with(a.services_->account,
                    [&](AccountOperations &s) { return reply(s.getVaultStatusPurely(), status); });
    });
    serve("getAccountURL:", [](Agent &a, const Values &) {
        return with(a.services_->account, [](AccountOperations &s) {
            return reply(s.getAccountURL(), [](const std::string &url) { return Values{Value(url)}; });
        });
    });
    serve("getLoginURLWithParams::", [](Agent &a, const Values &args) {
        return with(a.services_->account, [&](AccountOperations &s) {
            return reply(s.getLoginURL(textDictionary(args, 0)),
                         [](const std::string &url) { return Values{Value(url)}; });
        });
    });
}

void Agent::serveVaultOperations() {
    auto oneItem = [](const VaultItemPtr &item) { return Values{objectValue(item)}; };
    auto items = [](const std::vector<VaultItemPtr> &list) { return Values{objectArray(list)}; };
    serve("createDB:", [](Agent &a, const Values &) {
        return with(a.services_->vault, [](hearthcore::VaultService &s) { return done(s.createDB()); });
    });
    serve("getMainVaultUuidWithVaultUuid:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->vault, [&](hearthcore::VaultService &s) {
            return reply(s.getMainVaultUuid(optionalText(args, 0)),
                         [](const std::string &uuid) { return Values{Value(uuid)}; });
        });
    });
    serve("getVaultItem:reply:", [oneItem](Agent &a, const Values &args) {
        return with(a.services_->vault,
                    [&](hearthcore::VaultService &s) { return reply(s.getVaultItem(text(args, 0)), oneItem); });
    });
    serve("getVaultItems:", [items](Agent &a, const Values &) {
        return with(a.services_->vault, [&](hearthcore::VaultService &s) { return reply(s.getVaultItems(), items); });
    });
    serve("getTrashedItems:", [items](Agent &a, const Values &) {
        return with(a.services_->vault, [&](hearthcore::VaultService &s) { return reply(s.getTrashedItems(), items); });
    });
    serve("getUnsyncedVaultItemsCount:", [](Agent &a, const Values &) {
        return with(a.services_->vault, [](hearthcore::VaultService &s) {
            return reply(s.getUnsyncedVaultItemsCount(),
                         [](std::int64_t count) { return Values{integerValue(count)}; });
        });
    });
    serve("getBrowsers:", [](Agent &a, const Values &) {
        return with(a.services_->vault, [](hearthcore::VaultService &s) {
            return reply(s.getBrowsers(), [](const std::vector<std::string> &names) {
                hearthcore::archive::Array out(names.begin(), names.end());
                return Values{Value(std::move(out))};
            });
        });
    });
    serve("createVaultItem:reply:", [oneItem](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->vault, [&](hearthcore::VaultService &s) {
            return reply(s.updateVaultItem(newCopy(*item), nullptr, true), oneItem);
        });
    });
    serve("updateVaultItem:oldItem:notifyChange:reply:", [oneItem](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->vault, [&](hearthcore::VaultService &s) {
            return reply(s.updateVaultItem(item, object<VaultItem>(args, 1), flag(args, 2)), oneItem);
        });
    });
    serve("trashVaultItem:notifyChange:reply:", [oneItem](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->vault,
                    [&](hearthcore::VaultService &s) { return reply(s.trashVaultItem(item, flag(args, 1)), oneItem); });
    });
    serve("restoreVaultItem:notifyChange:reply:", [oneItem](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->vault, [&](hearthcore::VaultService &s) {
            return reply(s.restoreVaultItem(item, flag(args, 1)), oneItem);
        });
    });
    serve("deleteVaultItem:notifyChange:reply:", [](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->vault,
                    [&](hearthcore::VaultService &s) { return done(s.deleteVaultItem(item, flag(args, 1))); });
    });
    serve("bulkInsertVaultItems:reply:", [items](Agent &a, const Values &args) {
        return with(a.services_->vault, [&](hearthcore::VaultService &s) {
            return reply(s.bulkInsertVaultItems(objects<VaultItem>(args, 0)), items);
        });
    });

    auto content = [](const auto &c) { return Values{objectValue(c)}; };
    serve("createLoginContentWithPassword:otp:notes:keyGenerator:oldItem:reply:",
          [content](Agent &a, const Values &args) {
              return with(a.services_->loginItems, [&](hearthcore::InternalLoginItemService &s) {
                  WipedCopy password{optionalText(args, 0)}, otp{optionalText(args, 1)}, notes{optionalText(args, 2)};
                  return reply(s.createLoginContent(password.text, otp.text, notes.text, text(args, 3),
                                                    object<hearthcore::LoginItem>(args, 4)),
                               content);
              });
          });
    serve(
        "createCreditCardContentWithCardholder:number:verification:expiryMonth:expiryYear:pin:zipCode:notes:"
        "keyGenerator:oldItem:reply:",
        [content](Agent &a, const Values &args) {
            return with(a.services_->creditCardItems, [&](hearthcore::CreditCardItemService &s) {
                return reply(s.createCreditCardContent(text(args, 0), text(args, 1), text(args, 2), integer(args, 3),
                                                       integer(args, 4), text(args, 5), text(args, 6), text(args, 7),
                                                       text(args, 8), object<hearthcore::CreditCardItem>(args, 9)),
                             content);
            });
        });
    serve("createNoteContentWithNotes:keyGenerator:oldItem:reply:", [content](Agent &a, const Values &args) {
        return with(a.services_->noteItems, [&](hearthcore::NoteItemService &s) {
            return reply(s.createNoteContent(text(args, 0), text(args, 1), object<hearthcore::NoteItem>(args, 2)),
                         content);
        });
    });
    serve("getLoginContent:reply:", [content](Agent &a, const Values &args) {
        auto item = object<hearthcore::LoginItem>(args, 0);
        if (!item) return missingArgument("the login");
        return with(a.services_->loginItems,
                    [&](hearthcore::InternalLoginItemService &s) { return reply(s.getLoginContent(item), content); });
    });
    serve("getCreditCardContent:reply:", [content](Agent &a, const Values &args) {
        auto item = object<hearthcore::CreditCardItem>(args, 0);
        if (!item) return missingArgument("the card");
        return with(a.services_->creditCardItems, [&](hearthcore::CreditCardItemService &s) {
            return reply(s.getCreditCardItemContent(item), content);
        });
    });
    serve("getNoteContent:reply:", [content](Agent &a, const Values &args) {
        auto item = object<hearthcore::NoteItem>(args, 0);
        if (!item) return missingArgument("the note");
        return with(a.services_->noteItems,
                    [&](hearthcore::NoteItemService &s) { return reply(s.getNoteItemContent(item), content); });
    });
}

void Agent::serveSearchAndSyncOperations() {
    // The results leave as rows straight from the search's own list.
    using Results = Future<hearthcore::SearchItemResults>;
    serveResults("search:isUserInitiated:type:reply:", [](Agent &a, const Values &args) {
        return withService<Results>(a.services_->search, [&](hearthcore::SearchService &s) {
            return s.search(optionalText(args, 0).value_or(""), flag(args, 1), typeByName(optionalText(args, 2)));
        });
    });
    serveResults("searchTrash:type:reply:", [](Agent &a, const Values &args) {
        return withService<Results>(a.services_->search, [&](hearthcore::SearchService &s) {
            return s.searchTrash(optionalText(args, 0).value_or(""));
        });
    });
    serve("match:isUserInitiated:query:type:trash:reply:", [](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->search, [&](hearthcore::SearchService &s) {
            return reply(
                s.match(item, flag(args, 1), optionalText(args, 2), typeByName(optionalText(args, 3)), flag(args, 4)),
                [](const hearthcore::SearchItemResultPtr &r) { return Values{objectValue(r)}; });
        });
    });
    serve("sync:", [](Agent &a, const Values &) {
        return with(a.services_->sync, [](hearthcore::SyncService &s) { return done(s.sync()); });
    });
    serve("getSyncStatus:", [](Agent &a, const Values &) {
        return with(a.services_->sync, [](SyncService &s) {
            return reply(s.getSyncStatus(), [](const SyncState &state) {
                return Values{integerValue(static_cast<int>(state.status)),
                              state.lastSyncDate ? Value(*state.lastSyncDate) : Value(hearthcore::archive::Null{})};
            });
        });
    });
    serve("cancelSync", [](Agent &a, const Values &) {
        if (auto s = a.services_->sync.get()) static_cast<hearthcore::SyncService &>(*s).cancelSync();
        return Future<Values>::succeeded({});
    });

    serve("fillPassword::", [](Agent &a, const Values &args) {
        return with(a.services_->browserAgent,
                    [&](hearthcore::BrowserAgentProtocol &s) { return done(s.fillPassword(text(args, 0))); });
    });
    serve("fillVaultItem:query::", [](Agent &a, const Values &args) {
        auto item = object<VaultItem>(args, 0);
        if (!item) return missingArgument("the item");
        return with(a.services_->browserAgent, [&](hearthcore::BrowserAgentProtocol &s) {
            return done(s.fillVaultItem(item, optionalText(args, 1)));
        });
    });
    serve("installSafari", [](Agent &a, const Values &) {
        if (auto s = a.services_->browserAgent.get()) s->installSafari();
        return Future<Values>::succeeded({});
    });
}

}  // namespace quenlockhelper
