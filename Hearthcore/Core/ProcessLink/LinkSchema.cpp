#include "Hearthcore/Core/ProcessLink/LinkSchema.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/ProcessLink/SearchRows.h"

namespace hearthcore::link {

namespace {

using archive::Value;

const std::string kArray(archive::kArrayClass);

// Every class that crosses the link, each with the class it descends from ("" for none), in a fixed order.
const std::vector<std::pair<std::string, std::string>> &classTree() {
    static const std::vector<std::pair<std::string, std::string>> tree = {
        {VaultItem::kClassName, ""},
        {LoginItem::kClassName, VaultItem::kClassName},
        {CreditCardItem::kClassName, VaultItem::kClassName},
        {NoteItem::kClassName, VaultItem::kClassName},
        {VaultItemMetadata::kClassName, ""},
        {LoginItemMetadata::kClassName, VaultItemMetadata::kClassName},
        {CreditCardItemMetadata::kClassName, VaultItemMetadata::kClassName},
        {NoteItemMetadata::kClassName, VaultItemMetadata::kClassName},
        {VaultItemContent::kClassName, ""},
        {LoginItemContent::kClassName, VaultItemContent::kClassName},
        {CreditCardItemContent::kClassName, VaultItemContent::kClassName},
        {NoteItemContent::kClassName, VaultItemContent::kClassName},
        {EncryptedContent::kClassName, ""},
        {SearchItemResult::kClassName, ""},
        {RankedVaultItem::kClassName, ""},
        {OTPToken::kClassName, ""},
        {UnimportedItem::kClassName, ""},
        {Achievement::kClassName, ""},
        {AppCommand::kClassName, ""},
        {InAppMessage::kClassName, ""},
        {InAppMessageAction::kClassName, ""},
        {InAppMessageButton::kClassName, ""},
        {InAppMessageFrequency::kClassName, ""},
        {InAppMessagePeriod::kClassName, ""},
        {InAppMessageCondition::kClassName, ""},
        {InAppMessageConditionCompare::kClassName, ""},
    };
    return tree;
}

bool contains(const archive::ClassList &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool descendsFromOneOf(const std::string &name, const archive::ClassList &classes) {
    std::string current = name;
    while (!current.empty()) {
        if (contains(classes, current)) return true;
        const auto &tree = classTree();
        auto it = std::find_if(tree.begin(), tree.end(), [&](const auto &p) { return p.first == current; });
        current = it == tree.end() ? std::string() : it->second;
    }
    return false;
}

// The short names of the contract tables.
const std::map<std::string, std::string> &objectTypes() {
    static const std::map<std::string, std::string> types = {
        {"VI", VaultItem::kClassName},
        {"LI", LoginItem::kClassName},
        {"CI", CreditCardItem::kClassName},
        {"NI", NoteItem::kClassName},
        {"EC", EncryptedContent::kClassName},
        {"LC", LoginItemContent::kClassName},
        {"CC", CreditCardItemContent::kClassName},
        {"NC", NoteItemContent::kClassName},
        {"SIR", SearchItemResult::kClassName},
        {"UI", UnimportedItem::kClassName},
        {"Ach", Achievement::kClassName},
        {"OTP", OTPToken::kClassName},
        {"CM", InAppMessage::kClassName},
        {"CCd", InAppMessageCondition::kClassName},
        {"CA", InAppMessageAction::kClassName},
        {"AC", AppCommand::kClassName},
    };
    return types;
}

// Permission sets a position may name instead of its declared class.
const std::map<std::string, archive::ClassList> &permissionSets() {
    static const std::map<std::string, archive::ClassList> sets = {
        // What the app lets the helper's replies hold where it names a list.
        {"W",
         {kArray, EncryptedContent::kClassName, LoginItem::kClassName, LoginItemContent::kClassName,
          LoginItemMetadata::kClassName, VaultItemMetadata::kClassName, VaultItem::kClassName,
          RankedVaultItem::kClassName, UnimportedItem::kClassName, Achievement::kClassName, OTPToken::kClassName,
          SearchItemResult::kClassName}},
        // Reviewed import rows.
        {"U", {kArray, UnimportedItem::kClassName}},
        // Lists of items and of in-app messages.
        {"VIA", {kArray, VaultItem::kClassName}},
        {"CMA", {kArray, InAppMessage::kClassName}},
    };
    return sets;
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split(std::string_view s, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(by, start);
        if (end == std::string_view::npos) end = s.size();
        std::string part = trim(s.substr(start, end - start));
        if (!part.empty()) out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

[[noreturn]] void badTable(const std::string &what) {
    throw std::logic_error("process link table: " + what);
}

Value defaultFill(const Position &p) {
    if (p.optional) return Value(archive::Null{});
    switch (p.kind) {
        case Kind::text:
        case Kind::url:
            return Value(std::string());
        case Kind::flag:
        case Kind::propertyList:
            return Value(false);
        case Kind::integer:
            return Value(int64_t(0));
        case Kind::textDictionary:
            return Value(archive::Dictionary{});
        case Kind::objectArray:
        case Kind::textArray:
            return Value(archive::Array{});
        default:
            return Value(archive::Null{});
    }
}

// "S? name", "[VI]? items=[]", "I status=1", "PL value=NO".
Position parsePosition(const std::string &token) {
    Position p;
    std::string spec = token;
    std::optional<std::string> fill;
    if (auto eq = spec.find('='); eq != std::string::npos) {
        fill = spec.substr(eq + 1);
        spec = spec.substr(0, eq);
    }
    auto space = spec.find(' ');
    if (space == std::string::npos) badTable("no name in \"" + token + "\"");
    std::string type = spec.substr(0, space);
    p.name = trim(spec.substr(space + 1));
    if (!type.empty() && type.back() == '?') {
        p.optional = true;
        type.pop_back();
    }
    bool array = type.size() > 2 && type.front() == '[' && type.back() == ']';
    if (array) type = type.substr(1, type.size() - 2);
    static const std::map<std::string, Kind> plain = {{"S", Kind::text},         {"B", Kind::flag},
                                                      {"I", Kind::integer},      {"Dt", Kind::date},
                                                      {"URL", Kind::url},        {"Dict", Kind::textDictionary},
                                                      {"PL", Kind::propertyList}};
    if (array && type == "S") {
        p.kind = Kind::textArray;
    } else if (auto it = objectTypes().find(type); it != objectTypes().end()) {
        p.kind = array ? Kind::objectArray : Kind::object;
        p.declared = withSubclasses({it->second});
        p.rows = array && it->second == SearchItemResult::kClassName;
    } else if (auto k = plain.find(type); k != plain.end() && !array) {
        p.kind = k->second;
    } else {
        badTable("unknown type in \"" + token + "\"");
    }
    // Without a permission, objects may be their declared class or a descendant, and arrays hold plain values.
    if (p.kind == Kind::object) p.allowed = p.declared;
    if (p.kind == Kind::objectArray || p.kind == Kind::textArray || p.kind == Kind::propertyList) p.allowed = {kArray};
    p.failValue = defaultFill(p);
    if (fill) {
        if (*fill == "[]") {
            p.failValue = Value(archive::Array{});
        } else if (*fill == "NO") {
            p.failValue = Value(false);
        } else {
            p.failValue = Value(int64_t(std::strtoll(fill->c_str(), nullptr, 10)));
        }
    }
    return p;
}

void permit(Position &p, const std::string &set) {
    auto it = permissionSets().find(set);
    if (it == permissionSets().end()) badTable("unknown permission " + set);
    if (p.kind != Kind::object && p.kind != Kind::objectArray) badTable("permission on a plain position");
    archive::ClassList allowed;
    archive::ClassList permitted = withSubclasses(it->second);
    if (p.kind == Kind::objectArray && contains(it->second, kArray)) allowed.push_back(kArray);
    for (const auto &name : p.declared)
        if (contains(permitted, name)) allowed.push_back(name);
    p.allowed = std::move(allowed);
}

struct Row {
    const char *selector;
    const char *arguments;         // "" for none
    const char *reply;             // "-" for a one-way message; "E" stands for the reply's error
    const char *permissions = "";  // "H0:U" = argument 0 decoded under U, "A0:W" = reply value 0 under W
};

Protocol build(std::string name, const std::vector<Row> &rows) {
    std::vector<MessageSpec> messages;
    for (const Row &row : rows) {
        MessageSpec m;
        m.number = int(messages.size()) + 1;
        m.selector = row.selector;
        for (const auto &t : split(row.arguments, ',')) m.arguments.push_back(parsePosition(t));
        if (std::string_view(row.reply) == "-") {
            m.oneWay = true;
            m.replyHasError = false;
        } else {
            m.replyHasError = false;
            for (const auto &t : split(row.reply, ',')) {
                if (t == "E") {
                    m.replyHasError = true;
                } else {
                    m.reply.push_back(parsePosition(t));
                }
            }
        }
        for (const auto &perm : split(row.permissions, ' ')) {
            auto colon = perm.find(':');
            if (colon == std::string::npos || colon < 2) badTable("bad permission " + perm);
            size_t index = std::strtoul(perm.substr(1, colon - 1).c_str(), nullptr, 10);
            auto &positions = perm[0] == 'H' ? m.arguments : m.reply;
            if (index >= positions.size()) badTable("permission beyond the positions of " + m.selector);
            permit(positions[index], perm.substr(colon + 1));
        }
        // Rows hold search results and nothing else: they stand only where a list of results is admitted.
        for (auto &position : m.reply)
            position.rows = position.rows && contains(position.allowed, kArray) &&
                            contains(position.allowed, SearchItemResult::kClassName);
        messages.push_back(std::move(m));
    }
    return Protocol(std::move(name), std::move(messages));
}

}  // namespace

Protocol::Protocol(std::string name, std::vector<MessageSpec> messages)
    : name_(std::move(name)), messages_(std::move(messages)) {}

const MessageSpec *Protocol::find(std::string_view selector) const {
    for (const auto &m : messages_)
        if (m.selector == selector) return &m;
    return nullptr;
}

archive::ClassList withSubclasses(const archive::ClassList &classes) {
    archive::ClassList out;
    if (contains(classes, kArray)) out.push_back(kArray);
    for (const auto &[name, parent] : classTree())
        if (descendsFromOneOf(name, classes)) out.push_back(name);
    return out;
}

// The tables are never destroyed: connections still reading at exit may look messages up.
const Protocol &agentProtocol() {
    static const Protocol &protocol = *new Protocol(build(
        "AgentProtocol",
        {
            {"getAgentInfo:", "", "S? version, S? build"},
            {"currentAccount:", "", "S? email, E"},
            {"hasAccount:", "", "B hasAccount, E"},  // carries a failed read as its error
            {"createAccount:vaultPass:reply:", "S email, S vaultPass", "E"},
            {"login:vaultPass:newDeviceKey:reply:", "S email, S vaultPass, S? newDeviceKey", "E"},
            {"loginVault:triggerSync:reply:", "S vaultPass, B triggerSync", "E"},
            {"logout:", "", "E"},
            {"verifyPassword::", "S vaultPass", "E"},
            {"changePassword:newPassword::", "S currentPassword, S newPassword", "E"},
            {"changeEmail:password::", "S newEmail, S vaultPass", "E"},
            {"softLogout:", "", "E"},
            {"getNewDeviceKey:", "", "S newDeviceKey, E"},
            {"getEmailAndNewDeviceKeyAsJsonString:", "", "S json, E"},
            {"getVaultStatus:", "", "I status=1, E"},
            {"getVaultStatusPurely:", "", "I status=1, E"},
            {"lockVault:", "", "E"},
            {"getAccountURL:", "", "URL? url, E"},
            {"getLoginURLWithParams::", "Dict? params", "URL? url, E"},
            {"createDB:", "", "E"},
            {"deleteVaultItem:notifyChange:reply:", "VI item, B notifyChange", "E"},
            {"restoreVaultItem:notifyChange:reply:", "VI item, B notifyChange", "VI? item, E"},
            {"trashVaultItem:notifyChange:reply:", "VI item, B notifyChange", "VI? item, E", "A0:W"},
            {"getMainVaultUuidWithVaultUuid:reply:", "S? vaultUuid", "S? mainVaultUuid, E"},
            {"createVaultItem:reply:", "VI item", "VI? item, E"},
            {"updateVaultItem:oldItem:notifyChange:reply:", "VI item, VI? oldItem, B notifyChange", "VI? item, E",
             "A0:W"},
            {"getVaultItem:reply:", "S uuid", "VI? item, E", "A0:W"},
            {"getVaultItems:", "", "[VI]? items, E", "A0:W"},
            {"getTrashedItems:", "", "[VI]? items, E", "A0:W"},
            {"getBrowsers:", "", "[S]? browsers, E"},
            {"bulkInsertVaultItems:reply:", "[VI] items", "[VI]? items, E", "H0:VIA A0:VIA"},
            {"createLoginContentWithPassword:otp:notes:keyGenerator:oldItem:reply:",
             "S? password, S? otp, S? notes, S keyGenerator, LI? oldItem", "EC? content, E"},
            {"createCreditCardContentWithCardholder:number:verification:expiryMonth:expiryYear:pin:zipCode:notes:"
             "keyGenerator:oldItem:reply:",
             "S cardholder, S number, S verification, I expiryMonth, I expiryYear, S pin, S zipCode, S notes, "
             "S keyGenerator, CI? oldItem",
             "EC? content, E"},
            {"createNoteContentWithNotes:keyGenerator:oldItem:reply:", "S notes, S keyGenerator, NI? oldItem",
             "EC? content, E"},
            {"getLoginContent:reply:", "LI item", "LC? content, E"},
            {"getCreditCardContent:reply:", "CI item", "CC? content, E"},
            {"getNoteContent:reply:", "NI item", "NC? content, E"},
            {"search:isUserInitiated:type:reply:", "S? query, B isUserInitiated, S? type", "[SIR]? results, E", "A0:W"},
            {"searchTrash:type:reply:", "S? query, S? type", "[SIR]? results, E", "A0:W"},
            {"match:isUserInitiated:query:type:trash:reply:", "VI item, B isUserInitiated, S? query, S? type, B trash",
             "SIR? result, E"},
            {"sync:", "", "E"},
            {"getSyncStatus:", "", "I status, Dt? date, E"},
            {"cancelSync", "", "-"},
            {"fillPassword::", "S password", "E"},
            {"fillVaultItem:query::", "VI item, S? query", "E"},
            {"installSafari", "", "-"},
            {"getPendingCommand:", "", "AC? command"},
            {"setPendingCommand:", "AC command", "-"},
            {"touchIDSet:forKey:reply:", "S value, S key", "E"},
            {"touchIDGet:reply:", "S key", "S? value, E"},
            {"touchIDDelete:reply:", "S key", "E"},
            {"postEvent:body:reply:", "S event, S? body", "E"},
            {"postUnauthenticatedEvent:body:reply:", "S event, S? body", "E"},
            {"postFeatureUsed:reply:", "S feature", "E"},
            {"postDeviceAdded:reply:", "S clientType", "E"},
            {"postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::",
             "I loginItemsCount, I creditCardItemsCount, I noteItemsCount", "E"},
            {"shouldSendSnapshot:", "", "B shouldSend, E"},
            {"viewedStage::", "S stage", "E"},
            {"viewedStage:isNewAccount::", "S stage, B isNewAccount", "E"},
            {"viewedStage:isLogin::", "S stage, B isLogin", "E"},
            {"viewedStage:isNewAccount:isLogin::", "S stage, B isNewAccount, B isLogin", "E"},
            {"sendPendingEvents:", "", "E"},
            {"setUserSettingsDefaultsWithForce::", "B force", "E"},
            {"setUserSettingsValue:for::", "PL value, S key", "E"},
            {"getUserSettingsValueFor::", "S key", "PL value=NO, E"},
            {"userDidInteract:", "", "E"},
            {"userDidCloseWindow:", "", "E"},
            {"importKeychainItems:reply:", "[UI] rows", "[VI]? items, E", "H0:U A0:W"},
            {"getKeychainUnimportedItems:reply:", "PL? source", "[UI]? rows=[], E", "A0:W"},
            {"importCsvItemsFromPath:reply:", "S path", "[VI]? items, E", "A0:W"},
            {"importCsvItems:reply:", "[UI] rows", "[VI]? items, E", "H0:U A0:W"},
            {"getCsvUnimportedItems:reply:", "PL? source", "[UI]? rows=[], E", "A0:W"},
            {"importChromeItems:reply:", "[UI] rows", "[VI]? items, E", "H0:U A0:W"},
            {"getChromeUnimportedItems:reply:", "PL? source", "[UI]? rows=[], E", "A0:W"},
            {"submitFeedback:reply:", "S text", "B sent, E"},
            {"submitFeedback:sendLogs:reply:", "S text, B sendLogs", "B sent, E"},
            {"getCompletedAchievementsCount:", "", "I count, E"},
            {"getViewableAchievements:", "", "[Ach]? achievements=[], E", "A0:W"},
            {"getAllAchievements:", "", "[Ach]? achievements=[], E", "A0:W"},
            {"obtain:raiseEvent:reply:", "S achievementID, B raiseEvent", "E"},
            {"postAchievementObtained:reply:", "S achievementID", "E"},
            {"postAchievementRevealed:reply:", "S achievementID", "E"},
            {"syncAchievements:", "", "E"},
            {"seenCompletedAchievement:reply:", "S achievementID", "E"},
            {"getUnseenAchievements:", "", "[Ach]? achievements=[], E", "A0:W"},
            {"isAchievementCompleted:reply:", "S achievementID", "B completed, E"},
            {"setupUpdater:", "S? bundlePath", "-"},
            {"checkForUpdates:", "", "E"},
            {"restartAndUpdate:", "", "E"},
            {"getReleaseNotesURL:", "", "S url, E"},
            {"export::", "S path", "S result, E"},
            {"cancelExport", "", "-"},
            {"shareItem:destroyOnView::", "VI item, B destroyOnView", "S? link, E"},
            {"forwardMessage:", "S message", "-"},
            {"generateOTPWithValue::", "S value", "OTP? token, E", "A0:W"},
            {"copyToClipboard:", "S text", "-"},
            {"getName:", "", "S name"},
            {"registerWithMessages:", "[CM] messages", "-", "H0:CMA"},
            {"registerWithMessage:", "CM message", "-"},
            {"shouldShowWithContext:::", "I context, B flag", "CM? message, E"},
            {"shouldShowMessageWithCondition:message::", "CCd condition, CM message", "B shouldShow, E"},
            {"postAction:message:", "CA action, CM message", "-"},
            {"shouldUpdatePSL:", "", "B shouldUpdate, E"},
            // What a logout would lose, counted while the vault may be locked.
            {"getUnsyncedVaultItemsCount:", "", "I count, E"},
        }));
    return protocol;
}

const Protocol &clientAgentProtocol() {
    static const Protocol &protocol = *new Protocol(
        build("ClientAgentProtocol", {
                                         {"appCommandReceivedWithAppCommand:", "AC command", "-"},
                                         {"syncStatusChanged:date:", "I status, Dt? date", "-"},
                                         {"achievementsChanged", "", "-"},
                                         {"updateStatusChanged:", "S status", "-"},
                                         {"vaultItemChangedNewItem:", "VI item", "-"},
                                         {"vaultItemChangedSyncedNewItem:", "VI item", "-"},
                                         {"vaultItemChangedUpdateItem:new:", "VI old, VI new", "-"},
                                         {"vaultItemChangedDeleteItem:", "VI item", "-"},
                                         {"vaultItemChangedSyncedLocalItem:oldUuid:", "VI? item, S oldUuid", "-"},
                                         {"vaultItemChangedSyncedDelete:", "VI item", "-"},
                                         {"vaultItemChangedClearItems", "", "-"},
                                         {"vaultItemSynced:oldUuid:", "VI item, S oldUuid", "-"},
                                         {"vaultStatusChanged:", "I status", "-"},
                                         {"browserExtensionInstalled:", "S browser", "-"},
                                     }));
    return protocol;
}

namespace {

bool isPlain(const Value &v) {
    if (v.get<std::shared_ptr<const archive::Codable>>() || v.get<std::shared_ptr<const archive::ArchivedObject>>())
        return false;
    if (auto a = v.get<archive::Array>()) return std::all_of(a->begin(), a->end(), isPlain);
    if (auto d = v.get<archive::Dictionary>())
        return std::all_of(d->begin(), d->end(), [](const auto &kv) { return isPlain(kv.second); });
    return true;
}

bool isAllowedObject(const Position &p, const Value &v) {
    auto o = v.get<std::shared_ptr<const archive::Codable>>();
    return o && *o && contains(p.allowed, (*o)->archiveClassName());
}

bool isSearchResult(const Value &v) {
    auto o = v.get<std::shared_ptr<const archive::Codable>>();
    return o && asSearchResult(*o) != nullptr;
}

}  // namespace

std::optional<std::string> checkValue(const Position &p, const Value &v, bool *missingRequired) {
    if (missingRequired) *missingRequired = false;
    if (v.isNull()) {
        if (p.optional) return std::nullopt;
        if (missingRequired) *missingRequired = true;
        return "\"" + p.name + "\" is missing";
    }
    bool fits = false;
    switch (p.kind) {
        case Kind::text:
        case Kind::url:
            fits = v.get<std::string>() != nullptr;
            break;
        case Kind::flag:
            fits = v.get<bool>() != nullptr;
            break;
        case Kind::integer:
            fits = v.get<int64_t>() != nullptr;
            break;
        case Kind::date:
            fits = v.get<archive::Date>() != nullptr;
            break;
        case Kind::textDictionary:
            if (auto d = v.get<archive::Dictionary>())
                fits = std::all_of(d->begin(), d->end(),
                                   [](const auto &kv) { return kv.second.template get<std::string>(); });
            break;
        case Kind::propertyList:
            fits = isPlain(v);
            break;
        case Kind::object:
            fits = isAllowedObject(p, v);
            break;
        case Kind::objectArray:
            if (auto a = v.get<archive::Array>()) {
                // Search results, often thousands: told by their type, without naming each one's class.
                const auto fitsHere =
                    p.rows && contains(p.allowed, SearchItemResult::kClassName) ? &isSearchResult : nullptr;
                fits = contains(p.allowed, kArray) && std::all_of(a->begin(), a->end(), [&](const Value &e) {
                           return fitsHere ? fitsHere(e) : isAllowedObject(p, e);
                       });
            }
            break;
        case Kind::textArray:
            if (auto a = v.get<archive::Array>())
                fits = std::all_of(a->begin(), a->end(), [](const Value &e) { return e.get<std::string>(); });
            break;
    }
    if (fits) return std::nullopt;
    return "\"" + p.name + "\" is not of its kind or class";
}

}  // namespace hearthcore::link
