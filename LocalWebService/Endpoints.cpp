#include "LocalWebService/Endpoints.h"

#include <sodium.h>

#include <algorithm>
#include <functional>

namespace localservice {

namespace {

constexpr size_t kMaxBatch = 100;   // sub-requests of one /batch (the client sends at most 15)
constexpr size_t kMaxExport = 100;  // uuids of one export (the client sends at most 10)
constexpr size_t kMaxShortText = 1024;
constexpr size_t kMaxRequestId = 128;
// How long an upload's request id is remembered: far longer than any client keeps retrying one upload.
constexpr int64_t kUploadRequestKeepMs = 30LL * 24 * 3600 * 1000;

const std::string *text_field(const Json &object, const char *name, size_t max_size = kMaxShortText) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    const auto *s = it->get_ptr<const std::string *>();
    return s->size() <= max_size ? s : nullptr;
}

bool has_field(const Json &object, const char *name) {
    return object.find(name) != object.end() && !object.at(name).is_null();
}

bool is_hex(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool positive_int32(const Json &v) {
    return v.is_number_integer() && v.get<int64_t>() > 0 && v.get<int64_t>() <= INT32_MAX;
}

Json item_json(const ItemRecord &r, bool with_content = true) {
    Json j{{"uuid", r.uuid},          {"vaultUuid", r.vault_uuid},
           {"itemUuid", r.item_uuid}, {"keyGenerator", r.key_generator},
           {"metadata", r.metadata},  {"dateSynced", r.date_synced}};
    if (with_content && r.encrypted_content) j["encryptedContent"] = *r.encrypted_content;
    if (r.previous_uuid) j["previousUuid"] = *r.previous_uuid;
    return j;
}

bool own_vault(Call &call, const std::string &vault_uuid) {
    auto owner = call.tx.vault_owner(vault_uuid);
    return owner && *owner == call.account.id;
}

const Json &params_or_empty(const Call &call) {
    static const Json empty = Json::object();
    return call.params ? *call.params : empty;
}

// --- account ---

Reply update_user(Call &call) {
    auto fields = call.params ? account_from_request(*call.params) : std::nullopt;
    if (!fields) return Reply::sealed(400, {{"error", "invalid account"}});
    auto other = call.tx.account_by_email(fields->email);
    if (other && other->id != call.account.id) return Reply::sealed(409, {{"error", "account already exists"}});
    const int64_t now = now_ms();
    fields->id = call.account.id;
    fields->login_changed_ms = now;
    call.tx.update_account(*fields);
    // The device that made the change keeps its session as current; every other one is told its login changed.
    call.tx.update_session_login(call.session.device_id, now);
    call.account = *fields;
    return Reply::sealed(201, Json::object());
}

Reply authenticated(Call &call) {
    return Reply::sealed(200, {{"email", call.account.email}});
}

Reply keypair(Call &call) {
    return Reply::sealed_raw(200, call.account.keypair);
}

Reply login_token(Call &) {
    return Reply::sealed(200, Json(random_hex(32)));
}

// --- vault items ---

std::string body_hash(const Json &params) {
    const std::string text = params.dump();
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    return hex_encode(hash, sizeof hash);
}

Reply upload_item(Call &call) {
    if (call.request_id.size() > kMaxRequestId) return Reply::refused(400);
    const Json &p = params_or_empty(call);
    const std::string hash = body_hash(p);
    // The revision an earlier attempt under this request id stored. The same upload again (its answer was lost on
    // the way) gets the first answer and stores nothing; a changed one (the item was edited before the retry) is
    // the next revision of that same item, never a second item.
    std::optional<ItemRecord> earlier;
    if (!call.request_id.empty()) {
        auto record = call.tx.uploaded_item(call.account.id, call.request_id);
        if (record) earlier = call.tx.item(record->item_uuid);
        if (earlier && record->body_hash == hash) {
            Reply reply = Reply::sealed(200, item_json(*earlier));
            reply.echo_request_id = true;
            return reply;
        }
    }
    const std::string *vault = text_field(p, "vaultUuid"), *key_generator = text_field(p, "keyGenerator");
    const std::string *metadata = text_field(p, "metadata", SIZE_MAX);
    if (!p.is_object() || !vault || !key_generator || !metadata) return Reply::refused(400);
    const std::string *content = text_field(p, "encryptedContent", SIZE_MAX);
    const std::string *item_uuid = text_field(p, "itemUuid"), *previous = text_field(p, "previousUuid");
    const std::string *minimum = text_field(p, "versionMinimum");
    if ((has_field(p, "encryptedContent") && !content) || (has_field(p, "itemUuid") && !item_uuid) ||
        (has_field(p, "previousUuid") && !previous) || (has_field(p, "versionMinimum") && !minimum))
        return Reply::refused(400);
    if (!own_vault(call, *vault)) return Reply::refused(404);

    ItemRecord r;
    r.uuid = random_uuid();
    r.vault_uuid = *vault;
    r.key_generator = *key_generator;
    r.metadata = *metadata;
    if (content) r.encrypted_content = *content;
    if (minimum) r.version_minimum = *minimum;
    r.date_synced = now_ms();
    // A revision takes the place of the revision it names. When that one was already replaced (an edit on two
    // devices), the last upload wins: it replaces whatever revision of the item is current.
    std::optional<ItemRecord> replaced = previous ? call.tx.item(*previous) : earlier;
    if (replaced && replaced->vault_uuid != *vault) replaced.reset();
    if (previous) r.previous_uuid = *previous;
    r.item_uuid = replaced ? replaced->item_uuid : item_uuid ? *item_uuid : random_uuid();
    for (const ItemRecord &current : call.tx.current_revisions(*vault, r.item_uuid)) call.tx.mark_deleted(current.uuid);
    call.tx.insert_item(r);
    call.tx.touch_vault(*vault, r.date_synced);
    if (!call.request_id.empty())
        call.tx.record_upload(call.account.id, call.request_id, UploadRecord{r.uuid, hash}, r.date_synced,
                              kUploadRequestKeepMs);
    Reply reply = Reply::sealed(200, item_json(r));
    reply.echo_request_id = true;
    return reply;
}

Reply delete_item(Call &call) {
    const Json &p = params_or_empty(call);
    const std::string *uuid = text_field(p, "uuid"), *vault = text_field(p, "vaultUuid");
    if (!uuid || !vault) return Reply::sealed(400, {{"error", "uuid and vaultUuid are required"}});
    if (!own_vault(call, *vault)) return Reply::sealed(404, {{"error", "unknown vault"}});
    // Unknown uuids are answered 200 too: the client also sends revisions that never reached the service.
    auto named = call.tx.item(*uuid);
    if (named && named->vault_uuid == *vault) {
        for (const ItemRecord &current : call.tx.current_revisions(*vault, named->item_uuid))
            call.tx.mark_deleted(current.uuid);
        call.tx.touch_vault(*vault, now_ms());
    }
    return Reply::sealed(200, Json::object());
}

Reply groups(Call &call) {
    Json vaults = Json::array();
    for (const VaultRecord &v : call.tx.vaults(call.account.id))
        vaults.push_back({{"uuid", v.uuid}, {"name", v.name}, {"dateSynced", v.date_synced}});
    return Reply::sealed(200, Json::array({{{"vaults", vaults}}}));
}

const std::string *query_vault(Call &call) {
    auto it = call.query.find("vaultUuid");
    if (it == call.query.end() || !own_vault(call, it->second)) return nullptr;
    return &it->second;
}

Reply vault_items(Call &call) {
    const std::string *vault = query_vault(call);
    if (!vault) return Reply::refused(404);
    Json items = Json::array();
    for (const ItemRecord &r : call.tx.current_items(*vault)) items.push_back(item_json(r));
    return Reply::sealed(200, items);
}

Reply sync_vault(Call &call) {
    const std::string *vault = query_vault(call);
    if (!vault) return Reply::refused(404);
    // The text is written entry by entry: a vault's list has as many entries as it has items.
    // shouldBeRevealed says whether /batch hands the item out with its content, so the two always agree.
    // Texts are written as the JSON library writes them; one that is not plain ASCII goes through the library.
    auto append_uuid = [](std::string &out, const std::string &uuid) {
        if (std::all_of(uuid.begin(), uuid.end(), [](char c) { return (c & 0x80) == 0; }))
            append_json_string(out, uuid);
        else
            out += Json(uuid).dump();
    };
    const std::vector<std::string> deleted = call.tx.deleted_items(*vault);
    const auto current = call.tx.current_item_states(*vault);
    std::string body;
    body.reserve(64 + (deleted.size() + current.size()) * 72);
    body += "{\"deletedVaultItems\":[";
    bool first = true;
    for (const std::string &uuid : deleted) {
        body += first ? "{\"uuid\":" : ",{\"uuid\":";
        append_uuid(body, uuid);
        body += "}";
        first = false;
    }
    body += "],\"vaultItems\":[";
    first = true;
    for (const auto &[uuid, revealed] : current) {
        body += first ? "{\"shouldBeRevealed\":" : ",{\"shouldBeRevealed\":";
        body += revealed ? "true" : "false";
        body += ",\"uuid\":";
        append_uuid(body, uuid);
        body += "}";
        first = false;
    }
    body += "]}";
    return Reply::sealed_raw(200, std::move(body));
}

Json batch_entry(Call &call, const Json &request, const std::optional<std::vector<int>> &client_version) {
    auto not_found = [] { return Json{{"status", 404}, {"body", Json::object()}}; };
    if (!request.is_object() || !request.contains("body") || !request["body"].is_object()) return not_found();
    const Json &body = request["body"];
    const std::string *uuid = text_field(body, "uuid"), *vault = text_field(body, "vaultUuid");
    if (!uuid || !vault || !own_vault(call, *vault)) return not_found();
    auto r = call.tx.item(*uuid);
    if (!r || r->deleted || r->vault_uuid != *vault) return not_found();
    if (r->version_minimum) {
        auto minimum = parse_client_version(*r->version_minimum);
        // A client whose version cannot be read is taken as too old for an item that names a minimum.
        if (!client_version || (minimum && version_below(*client_version, *minimum)))
            return Json{{"status", 400}, {"body", Json::object()}};
    }
    return Json{{"status", 200}, {"body", item_json(*r)}};
}

Reply batch(Call &call) {
    if (!call.params || !call.params->is_array() || call.params->size() > kMaxBatch) return Reply::refused(400);
    auto client_version = parse_client_version(call.client_version);
    Json out = Json::array();
    for (const Json &request : *call.params) out.push_back(batch_entry(call, request, client_version));
    return Reply::sealed(200, out);
}

Reply export_items(Call &call) {
    const Json &p = params_or_empty(call);
    const std::string *vault = text_field(p, "vaultUuid");
    auto items = p.find("items");
    if (!vault || items == p.end() || !items->is_array() || items->size() > kMaxExport)
        return Reply::sealed(400, {{"error", "vaultUuid and at most 100 items are required"}});
    if (!own_vault(call, *vault)) return Reply::sealed(404, {{"error", "unknown vault"}});
    Json out = Json::array();
    for (const Json &uuid : *items) {
        if (!uuid.is_string()) continue;
        auto r = call.tx.item(uuid.get<std::string>());
        if (!r || r->deleted || r->vault_uuid != *vault) continue;
        Json j{{"uuid", r->uuid}, {"keyGenerator", r->key_generator}, {"metadata", r->metadata}};
        if (r->encrypted_content) j["encryptedContent"] = *r->encrypted_content;
        out.push_back(j);
    }
    return Reply::sealed(200, out);
}

// --- achievements ---

Reply list_achievements(Call &call) {
    auto stored = call.tx.achievements(call.account.id);
    Json out = Json::array();
    for (const std::string &id : achievement_ids()) {
        auto it = std::find_if(stored.begin(), stored.end(), [&](const AchievementRecord &a) { return a.id == id; });
        Json a{{"achievementId", id}, {"completed", false}, {"seen", false}};
        if (it != stored.end()) {
            a["completed"] = it->completed;
            a["seen"] = it->seen;
            if (it->completed) a["timestamp"] = it->timestamp_ms;
        }
        out.push_back(a);
    }
    return Reply::sealed(200, out);
}

Reply change_achievement(Call &call, bool completed) {
    auto it = call.query.find("id");
    const auto &ids = achievement_ids();
    if (it == call.query.end() || std::find(ids.begin(), ids.end(), it->second) == ids.end())
        return Reply::sealed(400, {{"error", "unknown achievement"}});
    auto stored = call.tx.achievements(call.account.id);
    auto found =
        std::find_if(stored.begin(), stored.end(), [&](const AchievementRecord &a) { return a.id == it->second; });
    AchievementRecord a = found != stored.end() ? *found : AchievementRecord{it->second};
    if (completed && !a.completed) {
        a.completed = true;
        a.timestamp_ms = now_ms();
    }
    if (!completed) a.seen = true;
    call.tx.put_achievement(call.account.id, a);
    return Reply::sealed(200, Json::object());
}

// --- records ---

Reply keep_object(Call &call, const char *kind) {
    if (!call.params || !call.params->is_object()) return Reply::sealed(400, {{"error", "a JSON object is required"}});
    call.tx.add_record(kind, call.account.id, call.params->dump());
    return Reply::sealed(200, Json::object());
}

Reply register_browser_key(Call &call) {
    auto it = call.query.find("pk_hash");
    if (it == call.query.end() || it->second.empty() || it->second.size() > 128)
        return Reply::sealed(400, {{"error", "pk_hash is required"}});
    call.tx.add_record("browser_key", call.account.id, it->second);
    return Reply::sealed(200, Json::object());
}

Reply onboarding(Call &call) {
    call.tx.add_record("onboarding", call.account.id, "sendDownloadABrom");
    return Reply::sealed(200, Json::object());
}

struct Route {
    const char *method;
    const char *path;
    std::function<Reply(Call &)> handler;
};

const std::vector<Route> &routes() {
    static const std::vector<Route> table = {
        {"POST", "/user/update", update_user},
        {"GET", "/user/authenticated", authenticated},
        {"GET", "/user/keypair", keypair},
        {"GET", "/account/loginToken", login_token},
        {"POST", "/vaultitem", upload_item},
        {"POST", "/vaultitem/delete", delete_item},
        {"GET", "/groups", groups},
        {"GET", "/vault", vault_items},
        {"GET", "/vault/sync", sync_vault},
        {"POST", "/batch", batch},
        {"POST", "/vaultitem/export", export_items},
        {"GET", "/achievements", list_achievements},
        {"POST", "/achievements/update", [](Call &c) { return change_achievement(c, true); }},
        {"POST", "/achievements/seen", [](Call &c) { return change_achievement(c, false); }},
        {"POST", "/feedback", [](Call &c) { return keep_object(c, "feedback"); }},
        {"POST", "/events/add", [](Call &c) { return keep_object(c, "event"); }},
        {"POST", "/analytics", [](Call &c) { return keep_object(c, "analytics"); }},
        {"POST", "/extension/pk/register", register_browser_key},
        {"GET", "/onboarding/sendDownloadABrom", onboarding},
    };
    return table;
}

}  // namespace

Reply route_enveloped(Call &call) {
    bool path_known = false;
    for (const Route &r : routes()) {
        if (call.path != r.path) continue;
        path_known = true;
        if (call.method == r.method) return r.handler(call);
    }
    if (path_known) return Reply::sealed(405, {{"error", "method not allowed"}});
    return Reply::sealed(404, {{"error", "not found"}});
}

bool valid_identity(const std::string &identity) {
    if (identity.empty() || identity.size() > 254) return false;
    for (size_t i = 0; i < identity.size();) {
        const auto c = static_cast<unsigned char>(identity[i]);
        if (c < 0x20 || c == 0x7F) return false;
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > identity.size()) return false;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(identity[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and numbers past Unicode are no UTF-8; C1 controls are controls.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
            (code >= 0x80 && code <= 0x9F))
            return false;
        i += length;
    }
    return true;
}

std::string lower_email(std::string email) {
    for (char &c : email)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return email;
}

std::optional<AccountRecord> account_from_request(const Json &body) {
    if (!body.is_object()) return std::nullopt;
    const std::string *email = text_field(body, "email", 254);
    auto keypair = body.find("keypair");
    auto srp = body.find("srp_parameters");
    if (!email || !valid_identity(*email) || keypair == body.end() || !keypair->is_object() || srp == body.end() ||
        !srp->is_object())
        return std::nullopt;
    const std::string *identity = text_field(*srp, "email", 254), *verifier = text_field(*srp, "verifier", 1024);
    const std::string *salt = text_field(*srp, "salt_srp", 64), *slow = text_field(*srp, "salt_slow_hash", 64);
    auto factors = srp->find("work_factors");
    if (!verifier || !is_hex(*verifier) || !salt || !is_hex(*salt) || !slow || factors == srp->end() ||
        !factors->is_object() || !factors->contains("opslimit") || !factors->contains("memlimit") ||
        !positive_int32((*factors)["opslimit"]) || !positive_int32((*factors)["memlimit"]))
        return std::nullopt;
    if (identity && !identity->empty() && !valid_identity(*identity)) return std::nullopt;
    auto slow_bytes = base64_decode(*slow);
    if (!slow_bytes || slow_bytes->size() != 32) return std::nullopt;
    AccountRecord a;
    a.email = lower_email(*email);
    a.identity = identity && !identity->empty() ? *identity : *email;
    a.verifier = *verifier;
    a.salt_srp = *salt;
    a.salt_slow_hash = *slow;
    a.opslimit = (*factors)["opslimit"].get<int64_t>();
    a.memlimit = (*factors)["memlimit"].get<int64_t>();
    a.keypair = keypair->dump();
    return a;
}

const std::vector<std::string> &achievement_ids() {
    static const std::vector<std::string> ids = {
        "strongMasterPassword",    "windowsBrowserExtensionAdded", "macosBrowserExtensionAdded",
        "iosSafariExtensionAdded", "androidAutofillEnabled",       "windowsImportItems",
        "macosImportItems",        "newDeviceAddedWindows",        "newDeviceAddedMacOS",
        "newDeviceAddediOS",       "newDeviceAddedAndroid",        "creditCardAdded",
        "secureNoteAdded",         "iosAutofillEnabled",           "shareABrom"};
    return ids;
}

}  // namespace localservice
