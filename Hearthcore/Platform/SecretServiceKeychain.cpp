#include "Platform/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace hearthcore {
namespace {

const SecretSchema* schema() {
    // Items are matched by their attributes alone, so that items written by other tools under the same service
    // and account are found too.
    static const SecretSchema kSchema = {
        SecretServiceKeychain::kSchemaName,
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &kSchema;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectDeleter {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct TableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListDeleter {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

// A locked collection, a refused or dismissed unlock, a missing service or bus: the keychain is unavailable now.
// Only answers the protocol does not allow count as I/O errors.
KeychainStatus statusFromError(const GError* error) {
    if (!error) return KeychainStatus::success;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_PROTOCOL) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE))
        return KeychainStatus::ioError;
    return KeychainStatus::interactionNotAllowed;
}

TablePtr attributes(const std::string& service, const std::string* account) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account) g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    return table;
}

KeychainStatus connect(ServicePtr& out) {
    GError* raw = nullptr;
    out.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!out) return error ? statusFromError(error.get()) : KeychainStatus::interactionNotAllowed;
    return KeychainStatus::success;
}

// Finds the items of the service (and account), unlocking them where the Secret Service allows.
KeychainStatus search(const std::string& service, const std::string* account, bool loadSecrets, ItemListPtr& items) {
    ServicePtr secretService;
    if (KeychainStatus s = connect(secretService); s != KeychainStatus::success) return s;
    TablePtr table = attributes(service, account);
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    items.reset(secret_service_search_sync(secretService.get(), schema(), table.get(),
                                           static_cast<SecretSearchFlags>(flags), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) return statusFromError(error.get());
    return items ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

KeychainStatus removeMatching(const std::string& service, const std::string* account) {
    ItemListPtr items;
    if (KeychainStatus s = search(service, account, false, items); s != KeychainStatus::success) return s;
    KeychainStatus result = KeychainStatus::success;
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            result = KeychainStatus::interactionNotAllowed;
            continue;
        }
        GError* raw = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &raw)) {
            ErrorPtr error(raw);
            result = error ? statusFromError(error.get()) : KeychainStatus::ioError;
        }
    }
    return result;
}

}  // namespace

KeychainStatus SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                            std::span<const std::uint8_t> secret) {
    ServicePtr secretService;
    if (KeychainStatus s = connect(secretService); s != KeychainStatus::success) return s;
    TablePtr table = attributes(service, &account);
    const char* bytes = secret.empty() ? "" : reinterpret_cast<const char*>(secret.data());
    ValuePtr value(secret_value_new(bytes, static_cast<gssize>(secret.size()), "application/octet-stream"));
    const std::string label = service + ": " + account;
    GError* raw = nullptr;
    // With matching attributes the Secret Service replaces the existing item's secret in the same call.
    const gboolean stored = secret_service_store_sync(secretService.get(), schema(), table.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                      &raw);
    ErrorPtr error(raw);
    if (stored) return KeychainStatus::success;
    return error ? statusFromError(error.get()) : KeychainStatus::interactionNotAllowed;
}

KeychainStatus SecretServiceKeychain::load(const std::string& service, const std::string& account,
                                           KeychainBytes& secret) {
    secret.clear();
    ItemListPtr items;
    if (KeychainStatus s = search(service, &account, true, items);
        s != KeychainStatus::success)
        return s;
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) continue;
        ValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        secret.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
        return KeychainStatus::success;
    }
    // Items exist but none could be unlocked or read.
    return KeychainStatus::interactionNotAllowed;
}

KeychainStatus SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    return removeMatching(service, &account);
}

KeychainStatus SecretServiceKeychain::removeAll(const std::string& service) { return removeMatching(service, nullptr); }

bool secretServiceAnswers() {
    ServicePtr secretService;
    return connect(secretService) == KeychainStatus::success;
}

namespace secretservice {

namespace {

struct CollectionDeleter {
    void operator()(SecretCollection* c) const { g_object_unref(c); }
};

// The attributes to match; the table refers to the texts of `match`, which must outlive it.
TablePtr attributes(const std::map<std::string, std::string>& match) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [key, value] : match) {
        g_hash_table_insert(table.get(), const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
    }
    return table;
}

ItemInfo infoOf(SecretItem* item) {
    ItemInfo info;
    info.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    gchar* label = secret_item_get_label(item);
    info.label = label ? label : "";
    g_free(label);
    TablePtr table(secret_item_get_attributes(item));
    GHashTableIter it;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&it, table.get());
    while (g_hash_table_iter_next(&it, &key, &value)) {
        info.attributes.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
    }
    return info;
}

}  // namespace

KeychainStatus findItems(const std::map<std::string, std::string>& match, bool defaultCollectionOnly,
                         std::size_t limit, std::vector<ItemInfo>& out) {
    out.clear();
    ServicePtr secretService;
    if (KeychainStatus s = connect(secretService); s != KeychainStatus::success) return s;
    TablePtr table = attributes(match);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GError* raw = nullptr;
    ItemListPtr items;
    if (defaultCollectionOnly) {
        std::unique_ptr<SecretCollection, CollectionDeleter> collection(secret_collection_for_alias_sync(
            secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        if (raw) return statusFromError(ErrorPtr(raw).get());
        if (!collection) return KeychainStatus::itemNotFound;
        items.reset(secret_collection_search_sync(collection.get(), nullptr, table.get(), flags, nullptr, &raw));
    } else {
        items.reset(secret_service_search_sync(secretService.get(), nullptr, table.get(), flags, nullptr, &raw));
    }
    if (raw) return statusFromError(ErrorPtr(raw).get());
    for (GList* l = items.get(); l && out.size() < limit; l = l->next) out.push_back(infoOf(static_cast<SecretItem*>(l->data)));
    return out.empty() ? KeychainStatus::itemNotFound : KeychainStatus::success;
}

KeychainStatus readSecret(const std::map<std::string, std::string>& match, const std::string& path,
                          SecretString& secret) {
    secret.clear();
    ServicePtr secretService;
    if (KeychainStatus s = connect(secretService); s != KeychainStatus::success) return s;
    TablePtr table = attributes(match);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(secretService.get(), nullptr, table.get(), flags, nullptr, &raw));
    if (raw) return statusFromError(ErrorPtr(raw).get());
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (path != g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))) continue;
        if (secret_item_get_locked(item)) return KeychainStatus::interactionNotAllowed;
        if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
            ErrorPtr error(raw);
            return error ? statusFromError(error.get()) : KeychainStatus::interactionNotAllowed;
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) return KeychainStatus::interactionNotAllowed;
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        secret.assign(data, length);
        return KeychainStatus::success;
    }
    return KeychainStatus::itemNotFound;
}

}  // namespace secretservice

}  // namespace hearthcore
