#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"

// The calls by D-Bus path (libsecret's paths API: a search's paths alone, an item made for one path) let a search
// look at only the items it reports.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <openssl/bn.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Hearthcore/Core/Platform/BusConnection.h"
#include "Hearthcore/Core/Platform/GLibLoopThread.h"

// The service's class of our own: libsecret asks it to show each prompt, and it gives the prompt its own limit in
// place of the operation's call time-out (see Operation below).
struct QlSecretService {
    SecretService parent;
};
struct QlSecretServiceClass {
    SecretServiceClass parent_class;
};
G_DEFINE_TYPE(QlSecretService, ql_secret_service, SECRET_TYPE_SERVICE)

namespace hearthcore {
namespace {

using namespace std::chrono_literals;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The calls of one operation, a prompt apart, and what is left to libsecret to end a cancelled one.
constexpr auto kCallTimeout = std::chrono::milliseconds(25s);
constexpr auto kCancelGrace = std::chrono::milliseconds(1s);
constexpr const char *kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

const SecretSchema *schema() {
    // Items are matched by their attributes alone, so that items written by other tools under the same service
    // and account are found too; the schema's name is stored with each item, as other tools expect.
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

// Only answers the protocol does not allow count as I/O errors; a locked collection, a refused or dismissed
// unlock, a missing service or bus, a time-out: the keychain is unavailable now.
KeychainStatus statusOf(const GError *error) {
    if (!error) return KeychainStatus::success;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_PROTOCOL) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE) ||
        // A reply of another shape than the call's (GIO's check of the reply's type).
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT))
        return KeychainStatus::ioError;
    return KeychainStatus::interactionNotAllowed;
}

// Takes the error libsecret set and gives its status.
KeychainStatus statusTaken(GError *error) {
    const KeychainStatus status = statusOf(error);
    if (error) g_error_free(error);
    return status;
}

GHashTable *attributeTable(const Attributes &pairs) {
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto &[key, value] : pairs) g_hash_table_insert(table, g_strdup(key.c_str()), g_strdup(value.c_str()));
    return table;
}

// The service's public value in its answer to the encrypted session, checked before libsecret takes it (libsecret
// takes any): it must lie in 2 … p-2 of the session's group (the 1024-bit group of RFC 2409), or the shared secret
// would be one anybody knows. An answer outside is made an error in the service's name.
struct SessionValueCheck {
    std::mutex mutex;
    std::set<guint32> asked;  // the serials of our calls for the encrypted session

    static bool usable(GVariant *value) {
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) return false;
        gsize size = 0;
        const auto *bytes = static_cast<const unsigned char *>(g_variant_get_fixed_array(value, &size, 1));
        if (size == 0 || size > 128) return false;
        BIGNUM *prime = BN_get_rfc2409_prime_1024(nullptr);
        BIGNUM *peer = BN_bin2bn(bytes, static_cast<int>(size), nullptr);
        const bool ok =
            prime && peer && BN_sub_word(prime, 1) && BN_cmp(peer, prime) < 0 && !BN_is_zero(peer) && !BN_is_one(peer);
        BN_free(prime);
        BN_free(peer);
        return ok;
    }

    static GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data) {
        auto *self = static_cast<SessionValueCheck *>(data);
        const GDBusMessageType type = g_dbus_message_get_message_type(message);
        std::lock_guard lock(self->mutex);
        if (!incoming) {
            GVariant *body = g_dbus_message_get_body(message);
            const char *member = g_dbus_message_get_member(message);
            if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && member && std::string_view(member) == "OpenSession" &&
                body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sv)"))) {
                const gchar *algorithm = nullptr;
                g_variant_get_child(body, 0, "&s", &algorithm);
                if (std::string_view(algorithm) == kEncryptedSession) {
                    if (self->asked.size() > 64) self->asked.erase(self->asked.begin());
                    self->asked.insert(g_dbus_message_get_serial(message));
                }
            }
            return message;
        }
        if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN ||
            self->asked.erase(g_dbus_message_get_reply_serial(message)) == 0)
            return message;
        GVariant *body = g_dbus_message_get_body(message);
        bool ok = false;
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(vo)"))) {
            GVariant *boxed = g_variant_get_child_value(body, 0);
            GVariant *value = g_variant_get_variant(boxed);
            ok = usable(value);
            g_variant_unref(value);
            g_variant_unref(boxed);
        }
        // An answer of another shape is libsecret's to refuse.
        if (ok || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(vo)"))) return message;
        GDBusMessage *refusal = g_dbus_message_new();
        g_dbus_message_set_message_type(refusal, G_DBUS_MESSAGE_TYPE_ERROR);
        g_dbus_message_set_flags(refusal, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        g_dbus_message_set_reply_serial(refusal, g_dbus_message_get_reply_serial(message));
        g_dbus_message_set_sender(refusal, g_dbus_message_get_sender(message));
        g_dbus_message_set_destination(refusal, g_dbus_message_get_destination(message));
        g_dbus_message_set_error_name(refusal, "org.freedesktop.DBus.Error.InvalidArgs");
        g_dbus_message_set_body(refusal, g_variant_new("(s)", "the service's public value is not in its group"));
        g_object_unref(message);
        return refusal;
    }

    static void watch(GDBusConnection *connection) {
        static const char *kMark = "ql-session-value-check";
        if (g_object_get_data(G_OBJECT(connection), kMark)) return;
        g_object_set_data(G_OBJECT(connection), kMark, GINT_TO_POINTER(1));
        g_dbus_connection_add_filter(connection, &SessionValueCheck::filter, new SessionValueCheck(),
                                     [](gpointer check) { delete static_cast<SessionValueCheck *>(check); });
    }
};

// A step of an asynchronous chain: the callable that libsecret's callback runs, freed once it has run.
using Callback = std::function<void(GObject *source, GAsyncResult *result)>;

void onStep(GObject *source, GAsyncResult *result, gpointer data) {
    std::unique_ptr<Callback> callback(static_cast<Callback *>(data));
    (*callback)(source, result);
}

gpointer step(Callback callback) {
    return new Callback(std::move(callback));
}

GQuark operationQuark() {
    static const GQuark quark = g_quark_from_static_string("ql-keychain-operation");
    return quark;
}

// One keychain operation on the client's thread: its cancellable, which its deadline cancels (the call time-out,
// or while a prompt is shown, the prompt's limit), and its end, told once. A call libsecret does not end within a
// few seconds of its cancellation is given up.
class Operation {
public:
    Operation(GMainContext *context, std::chrono::milliseconds promptLimit, std::function<void(KeychainStatus)> done)
        : context_(g_main_context_ref(context)),
          cancellable_(g_cancellable_new()),
          promptLimit_(promptLimit),
          done_(std::move(done)) {
        g_object_set_qdata(G_OBJECT(cancellable_), operationQuark(), this);
    }
    ~Operation() {
        disarm();
        for (gpointer object : kept_) g_object_unref(object);
        g_object_set_qdata(G_OBJECT(cancellable_), operationQuark(), nullptr);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // The operation a prompt is shown for: the one whose cancellable libsecret passes on.
    static Operation *of(GCancellable *cancellable) {
        return cancellable ? static_cast<Operation *>(g_object_get_qdata(G_OBJECT(cancellable), operationQuark()))
                           : nullptr;
    }

    GCancellable *cancellable() const { return cancellable_; }
    // Keeps the object for as long as the operation runs.
    void keep(gpointer object) { kept_.push_back(g_object_ref(object)); }
    std::chrono::milliseconds promptLimit() const { return promptLimit_; }
    bool finished() const { return finished_; }

    // The deadline from now: what is left of the operation is cancelled then.
    void arm(std::chrono::milliseconds wait) {
        if (finished_ || g_cancellable_is_cancelled(cancellable_)) return;
        schedule(wait);
    }

    void finish(KeychainStatus status) {
        if (finished_) return;
        finished_ = true;
        disarm();
        done_(status);
    }

private:
    void schedule(std::chrono::milliseconds wait) {
        disarm();
        timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(1, wait.count())));
        g_source_set_callback(timer_, &Operation::onDeadline, this, nullptr);
        g_source_attach(timer_, context_);
    }
    void disarm() {
        if (!timer_) return;
        g_source_destroy(timer_);
        g_source_unref(timer_);
        timer_ = nullptr;
    }
    static gboolean onDeadline(gpointer data) {
        auto *self = static_cast<Operation *>(data);
        if (!g_cancellable_is_cancelled(self->cancellable_)) {
            // A prompt that is shown now is dismissed by libsecret as its cancellable is cancelled.
            g_cancellable_cancel(self->cancellable_);
            if (!self->finished_) self->schedule(kCancelGrace);
        } else {
            self->finish(KeychainStatus::interactionNotAllowed);
        }
        return G_SOURCE_REMOVE;
    }

    GMainContext *context_;
    GCancellable *cancellable_;
    std::chrono::milliseconds promptLimit_;
    std::function<void(KeychainStatus)> done_;
    GSource *timer_ = nullptr;
    bool finished_ = false;
    std::vector<gpointer> kept_;
};

using Body = std::function<void(const std::shared_ptr<Operation> &op, SecretService *service)>;

// The process's one connection to the Secret Service, with its session, on a thread of its own that runs every
// call of libsecret's; kept for the life of the process. The connection is GIO's shared one to the session bus
// (libsecret makes its services on no other), told not to end the process when the bus goes away.
class Client {
public:
    static Client &shared() {
        static Client *client = new Client();
        return *client;
    }

    // Runs `body` on the client's thread once the service's session is open (or ends the operation with the
    // failure to open it), and waits for the operation's end.
    KeychainStatus perform(std::chrono::milliseconds promptLimit, Body body) {
        auto done = std::make_shared<std::promise<KeychainStatus>>();
        std::future<KeychainStatus> result = done->get_future();
        loop_.run([this, promptLimit, body = std::move(body), done] {
            auto op = std::make_shared<Operation>(context_, promptLimit,
                                                  [done](KeychainStatus status) { done->set_value(status); });
            op->arm(kCallTimeout);
            withService(op, [op, body](SecretService *service, KeychainStatus status) {
                if (op->finished()) return;
                if (!service) return op->finish(status);
                // A newer session may replace this one while the operation still runs.
                op->keep(service);
                body(op, service);
            });
        });
        return result.get();
    }

private:
    using Ready = std::function<void(SecretService *service, KeychainStatus status)>;

    Client() : loop_([this] { context_ = g_main_context_ref_thread_default(); }, [] {}) {}

    // The service's session, checked against the bus first: a service whose bus is gone, or whose name has
    // another owner (or none) than the one the session was opened with, is let go and a new session opened.
    void withService(const std::shared_ptr<Operation> &op, Ready ready) {
        const std::string address = busAddress(BusKind::session);
        if (address.empty()) return ready(nullptr, KeychainStatus::interactionNotAllowed);
        if (service_ &&
            (address != address_ || g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)))))
            g_clear_object(&service_);
        g_bus_get(G_BUS_TYPE_SESSION, op->cancellable(), onStep,
                  step([this, op, address, ready](GObject *, GAsyncResult *result) {
                      GError *error = nullptr;
                      GDBusConnection *bus = g_bus_get_finish(result, &error);
                      if (!bus) return ready(nullptr, statusTaken(error));
                      // The bus going away ends the connection, not the process; replies count only from their
                      // senders, and the service's public value only within its group.
                      g_dbus_connection_set_exit_on_close(bus, FALSE);
                      takeRepliesOnlyFromTheirSenders(bus);
                      SessionValueCheck::watch(bus);
                      g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetNameOwner",
                                             g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"),
                                             G_DBUS_CALL_FLAGS_NONE, -1, op->cancellable(), onStep,
                                             step([this, op, address, ready, bus](GObject *, GAsyncResult *asked) {
                                                 GError *failure = nullptr;
                                                 GVariant *answer = g_dbus_connection_call_finish(bus, asked, &failure);
                                                 std::string owner;
                                                 if (answer) {
                                                     const gchar *name = nullptr;
                                                     g_variant_get(answer, "(&s)", &name);
                                                     owner = name;
                                                     g_variant_unref(answer);
                                                 }
                                                 // No owner is no error: the bus may start the service for the
                                                 // session's call.
                                                 if (failure) g_error_free(failure);
                                                 g_object_unref(bus);
                                                 if (op->finished()) return;
                                                 if (service_ && !owner.empty() && owner == owner_)
                                                     return ready(service_, KeychainStatus::success);
                                                 g_clear_object(&service_);
                                                 open(op, address, ready);
                                             }));
                  }));
    }

    void open(const std::shared_ptr<Operation> &op, const std::string &address, Ready ready) {
        secret_service_open(ql_secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, op->cancellable(),
                            onStep, step([this, address, ready](GObject *, GAsyncResult *result) {
                                GError *error = nullptr;
                                SecretService *service = secret_service_open_finish(result, &error);
                                if (!service) return ready(nullptr, statusTaken(error));
                                gchar *owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
                                // A later operation may have opened one meanwhile; the newest is kept.
                                g_clear_object(&service_);
                                service_ = service;
                                owner_ = owner ? owner : "";
                                address_ = address;
                                g_free(owner);
                                ready(service_, KeychainStatus::success);
                            }));
    }

    // Set by the thread's setup, before the thread runs anything else.
    GMainContext *context_ = nullptr;
    GLibLoopThread loop_;
    // The client thread's own.
    SecretService *service_ = nullptr;
    std::string owner_;    // the unique name of the service whose session this is
    std::string address_;  // the session bus's address when it was opened
};

// Runs the operation through the process's client; without a session bus there is no Secret Service, and no client
// (nor its thread) is made.
KeychainStatus perform(std::chrono::milliseconds promptLimit, Body body) {
    if (busAddress(BusKind::session).empty()) return KeychainStatus::interactionNotAllowed;
    return Client::shared().perform(promptLimit, std::move(body));
}

// Items found by a search of libsecret's, let go of with the list.
struct ItemList {
    GList *items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

void removeNext(const std::shared_ptr<Operation> &op, const std::shared_ptr<ItemList> &found, GList *at,
                KeychainStatus result) {
    for (; at; at = at->next) {
        auto *item = static_cast<SecretItem *>(at->data);
        if (secret_item_get_locked(item)) {
            result = KeychainStatus::interactionNotAllowed;
            continue;
        }
        secret_item_delete(item, op->cancellable(), onStep,
                           step([op, found, at, result](GObject *source, GAsyncResult *done) mutable {
                               GError *error = nullptr;
                               if (!secret_item_delete_finish(SECRET_ITEM(source), done, &error))
                                   result = error ? statusTaken(error) : KeychainStatus::ioError;
                               removeNext(op, found, at->next, result);
                           }));
        return;
    }
    op->finish(result);
}

KeychainStatus removeMatching(const std::string &service, const std::string *account,
                              std::chrono::milliseconds promptLimit) {
    Attributes attributes{{"service", service}};
    if (account) attributes.emplace_back("account", *account);
    return perform(promptLimit, [attributes](const std::shared_ptr<Operation> &op, SecretService *s) {
        GHashTable *table = attributeTable(attributes);
        secret_service_search(s, schema(), table,
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                              op->cancellable(), onStep, step([op](GObject *source, GAsyncResult *result) {
                                  GError *error = nullptr;
                                  auto found = std::make_shared<ItemList>();
                                  found->items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
                                  if (error) return op->finish(statusTaken(error));
                                  if (!found->items) return op->finish(KeychainStatus::itemNotFound);
                                  removeNext(op, found, found->items, KeychainStatus::success);
                              }));
        g_hash_table_unref(table);
    });
}

// The paths of a search (or a list of unlocked objects), as libsecret hands them over.
std::vector<std::string> takePaths(gchar **paths) {
    std::vector<std::string> out;
    for (gchar **p = paths; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    return out;
}

std::vector<const gchar *> pathArray(const std::vector<std::string> &paths) {
    std::vector<const gchar *> out;
    for (const auto &p : paths) out.push_back(p.c_str());
    out.push_back(nullptr);
    return out;
}

// Describes the items at `paths` one after another, into `out`.
void describeNext(const std::shared_ptr<Operation> &op, SecretService *service,
                  const std::shared_ptr<std::vector<std::string>> &paths, std::size_t next,
                  std::vector<secretservice::ItemInfo> *out) {
    if (next >= paths->size()) {
        if (!op->finished()) op->finish(out->empty() ? KeychainStatus::itemNotFound : KeychainStatus::success);
        return;
    }
    secret_item_new_for_dbus_path(service, (*paths)[next].c_str(), SECRET_ITEM_NONE, op->cancellable(), onStep,
                                  step([op, service, paths, next, out](GObject *, GAsyncResult *result) {
                                      GError *error = nullptr;
                                      SecretItem *item = secret_item_new_for_dbus_path_finish(result, &error);
                                      if (op->finished()) {
                                          if (item) g_object_unref(item);
                                          if (error) g_error_free(error);
                                          return;
                                      }
                                      if (!item) {
                                          out->clear();
                                          return op->finish(statusTaken(error));
                                      }
                                      secretservice::ItemInfo info;
                                      info.path = (*paths)[next];
                                      gchar *label = secret_item_get_label(item);
                                      info.label = label ? label : "";
                                      g_free(label);
                                      GHashTable *attributes = secret_item_get_attributes(item);
                                      GHashTableIter it;
                                      gpointer key = nullptr, value = nullptr;
                                      g_hash_table_iter_init(&it, attributes);
                                      while (g_hash_table_iter_next(&it, &key, &value))
                                          info.attributes.emplace(static_cast<const char *>(key),
                                                                  static_cast<const char *>(value));
                                      g_hash_table_unref(attributes);
                                      g_object_unref(item);
                                      out->push_back(std::move(info));
                                      describeNext(op, service, paths, next + 1, out);
                                  }));
}

// Unlocks the items among the first `limit` found (an unlock that fails leaves them locked; the search stands),
// then describes those.
void describeFound(const std::shared_ptr<Operation> &op, SecretService *service, std::vector<std::string> paths,
                   std::size_t limit, std::vector<secretservice::ItemInfo> *out) {
    if (paths.size() > limit) paths.resize(limit);
    if (paths.empty()) return op->finish(KeychainStatus::itemNotFound);
    auto kept = std::make_shared<std::vector<std::string>>(std::move(paths));
    auto array = pathArray(*kept);
    secret_service_unlock_dbus_paths(service, array.data(), op->cancellable(), onStep,
                                     step([op, service, kept, out](GObject *, GAsyncResult *result) {
                                         GError *error = nullptr;
                                         gchar **unlocked = nullptr;
                                         secret_service_unlock_dbus_paths_finish(service, result, &unlocked, &error);
                                         g_strfreev(unlocked);
                                         if (error) g_error_free(error);
                                         if (op->finished()) return;
                                         describeNext(op, service, kept, 0, out);
                                     }));
}

}  // namespace

KeychainStatus SecretServiceKeychain::store(const std::string &service, const std::string &account,
                                            std::span<const std::uint8_t> secret) {
    // The secret goes straight into libsecret's locked memory, from which it is encrypted for the session.
    const char *bytes = secret.empty() ? "" : reinterpret_cast<const char *>(secret.data());
    SecretValue *value = secret_value_new(bytes, static_cast<gssize>(secret.size()), "application/octet-stream");
    const Attributes attributes{{"service", service}, {"account", account}};
    const std::string label = service + ": " + account;
    const KeychainStatus status = perform(promptLimit_, [&](const std::shared_ptr<Operation> &op, SecretService *s) {
        GHashTable *table = attributeTable(attributes);
        // With matching attributes the service replaces the existing item's secret in the same call; a locked
        // collection is unlocked (the service may prompt) and the item written once more.
        secret_service_store(
            s, schema(), table, SECRET_COLLECTION_DEFAULT, label.c_str(), value, op->cancellable(), onStep,
            step([op](GObject *source, GAsyncResult *result) {
                GError *error = nullptr;
                const bool stored = secret_service_store_finish(SECRET_SERVICE(source), result, &error);
                op->finish(stored ? KeychainStatus::success
                                  : (error ? statusTaken(error) : KeychainStatus::interactionNotAllowed));
            }));
        g_hash_table_unref(table);
    });
    secret_value_unref(value);
    return status;
}

KeychainStatus SecretServiceKeychain::load(const std::string &service, const std::string &account,
                                           KeychainBytes &secret) {
    secret.clear();
    const Attributes attributes{{"service", service}, {"account", account}};
    return perform(promptLimit_, [&](const std::shared_ptr<Operation> &op, SecretService *s) {
        GHashTable *table = attributeTable(attributes);
        const auto flags =
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        secret_service_search(s, schema(), table, flags, op->cancellable(), onStep,
                              step([op, &secret](GObject *source, GAsyncResult *result) {
                                  GError *error = nullptr;
                                  ItemList found;
                                  found.items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
                                  if (op->finished()) {
                                      if (error) g_error_free(error);
                                      return;
                                  }
                                  if (error) return op->finish(statusTaken(error));
                                  if (!found.items) return op->finish(KeychainStatus::itemNotFound);
                                  for (GList *l = found.items; l; l = l->next) {
                                      auto *item = static_cast<SecretItem *>(l->data);
                                      if (secret_item_get_locked(item)) continue;
                                      SecretValue *value = secret_item_get_secret(item);
                                      if (!value) continue;
                                      gsize length = 0;
                                      const auto *data =
                                          reinterpret_cast<const std::uint8_t *>(secret_value_get(value, &length));
                                      secret.assign(data, data + length);
                                      secret_value_unref(value);
                                      return op->finish(KeychainStatus::success);
                                  }
                                  // Items exist but none could be unlocked or read.
                                  op->finish(KeychainStatus::interactionNotAllowed);
                              }));
        g_hash_table_unref(table);
    });
}

KeychainStatus SecretServiceKeychain::remove(const std::string &service, const std::string &account) {
    return removeMatching(service, &account, promptLimit_);
}

KeychainStatus SecretServiceKeychain::removeAll(const std::string &service) {
    return removeMatching(service, nullptr, promptLimit_);
}

bool secretServiceAnswers() {
    return perform(SecretServiceKeychain::kPromptLimit, [](const std::shared_ptr<Operation> &op, SecretService *) {
               op->finish(KeychainStatus::success);
           }) == KeychainStatus::success;
}

SecretServiceAccess secretServiceAccess() {
    SecretServiceAccess access = SecretServiceAccess::none;
    const KeychainStatus status =
        perform(SecretServiceKeychain::kPromptLimit, [&access](const std::shared_ptr<Operation> &op, SecretService *s) {
            secret_collection_for_alias(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, op->cancellable(), onStep,
                                        step([op, &access](GObject *, GAsyncResult *result) {
                                            GError *error = nullptr;
                                            SecretCollection *collection =
                                                secret_collection_for_alias_finish(result, &error);
                                            if (op->finished()) {
                                                if (collection) g_object_unref(collection);
                                                if (error) g_error_free(error);
                                                return;
                                            }
                                            if (error) return op->finish(statusTaken(error));
                                            // No default collection: making one asks for its password.
                                            access = collection && !secret_collection_get_locked(collection)
                                                         ? SecretServiceAccess::direct
                                                         : SecretServiceAccess::throughPrompt;
                                            if (collection) g_object_unref(collection);
                                            op->finish(KeychainStatus::success);
                                        }));
        });
    return status == KeychainStatus::success ? access : SecretServiceAccess::none;
}

namespace secretservice {

KeychainStatus findItems(const std::map<std::string, std::string> &match, bool defaultCollectionOnly, std::size_t limit,
                         std::vector<ItemInfo> &out) {
    out.clear();
    const Attributes attributes(match.begin(), match.end());
    return perform(SecretServiceKeychain::kPromptLimit, [&](const std::shared_ptr<Operation> &op, SecretService *s) {
        auto table = std::shared_ptr<GHashTable>(attributeTable(attributes), g_hash_table_unref);
        if (!defaultCollectionOnly) {
            secret_service_search_for_dbus_paths(s, nullptr, table.get(), op->cancellable(), onStep,
                                                 step([op, s, limit, &out](GObject *, GAsyncResult *result) {
                                                     GError *error = nullptr;
                                                     gchar **unlocked = nullptr;
                                                     gchar **locked = nullptr;
                                                     secret_service_search_for_dbus_paths_finish(s, result, &unlocked,
                                                                                                 &locked, &error);
                                                     std::vector<std::string> paths = takePaths(unlocked);
                                                     for (auto &p : takePaths(locked)) paths.push_back(std::move(p));
                                                     if (op->finished()) {
                                                         if (error) g_error_free(error);
                                                         return;
                                                     }
                                                     if (error) return op->finish(statusTaken(error));
                                                     describeFound(op, s, std::move(paths), limit, &out);
                                                 }));
            return;
        }
        secret_collection_for_alias(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, op->cancellable(), onStep,
                                    step([op, s, table, limit, &out](GObject *, GAsyncResult *result) {
                                        GError *error = nullptr;
                                        SecretCollection *collection =
                                            secret_collection_for_alias_finish(result, &error);
                                        if (op->finished()) {
                                            if (collection) g_object_unref(collection);
                                            if (error) g_error_free(error);
                                            return;
                                        }
                                        if (error) return op->finish(statusTaken(error));
                                        if (!collection) return op->finish(KeychainStatus::itemNotFound);
                                        // Only the items reported are looked at: the search gives their paths
                                        // alone.
                                        secret_collection_search_for_dbus_paths(
                                            collection, nullptr, table.get(), op->cancellable(), onStep,
                                            step([op, s, limit, &out](GObject *source, GAsyncResult *found) {
                                                GError *failure = nullptr;
                                                gchar **paths = secret_collection_search_for_dbus_paths_finish(
                                                    SECRET_COLLECTION(source), found, &failure);
                                                std::vector<std::string> taken = takePaths(paths);
                                                if (op->finished()) {
                                                    if (failure) g_error_free(failure);
                                                    return;
                                                }
                                                if (failure) return op->finish(statusTaken(failure));
                                                describeFound(op, s, std::move(taken), limit, &out);
                                            }));
                                        g_object_unref(collection);
                                    }));
    });
}

KeychainStatus readSecret(const std::map<std::string, std::string> &match, const std::string &path,
                          SecretString &secret) {
    secret.clear();
    const Attributes attributes(match.begin(), match.end());
    return perform(SecretServiceKeychain::kPromptLimit, [&](const std::shared_ptr<Operation> &op, SecretService *s) {
        const auto read = [op, s, &path, &secret] {
            secret_service_get_secret_for_dbus_path(
                s, path.c_str(), op->cancellable(), onStep, step([op, s, &secret](GObject *, GAsyncResult *result) {
                    GError *error = nullptr;
                    SecretValue *value = secret_service_get_secret_for_dbus_path_finish(s, result, &error);
                    if (op->finished()) {
                        if (value) secret_value_unref(value);
                        if (error) g_error_free(error);
                        return;
                    }
                    if (error) {
                        const bool gone = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
                        const KeychainStatus status = statusTaken(error);
                        return op->finish(gone ? KeychainStatus::itemNotFound : status);
                    }
                    if (!value) return op->finish(KeychainStatus::interactionNotAllowed);
                    gsize length = 0;
                    const gchar *data = secret_value_get(value, &length);
                    secret.assign(data, length);
                    secret_value_unref(value);
                    op->finish(KeychainStatus::success);
                }));
        };
        GHashTable *table = attributeTable(attributes);
        secret_service_search_for_dbus_paths(
            s, nullptr, table, op->cancellable(), onStep, step([op, s, &path, read](GObject *, GAsyncResult *result) {
                GError *error = nullptr;
                gchar **unlocked = nullptr;
                gchar **locked = nullptr;
                secret_service_search_for_dbus_paths_finish(s, result, &unlocked, &locked, &error);
                const std::vector<std::string> open = takePaths(unlocked);
                const std::vector<std::string> closed = takePaths(locked);
                if (op->finished()) {
                    if (error) g_error_free(error);
                    return;
                }
                if (error) return op->finish(statusTaken(error));
                if (std::find(open.begin(), open.end(), path) != open.end()) return read();
                if (std::find(closed.begin(), closed.end(), path) == closed.end())
                    return op->finish(KeychainStatus::itemNotFound);
                const std::vector<std::string> one{path};
                auto array = pathArray(one);
                secret_service_unlock_dbus_paths(s, array.data(), op->cancellable(), onStep,
                                                 step([op, s, &path, read](GObject *, GAsyncResult *done) {
                                                     GError *failure = nullptr;
                                                     gchar **now = nullptr;
                                                     secret_service_unlock_dbus_paths_finish(s, done, &now, &failure);
                                                     const std::vector<std::string> opened = takePaths(now);
                                                     if (failure) g_error_free(failure);
                                                     if (op->finished()) return;
                                                     if (std::find(opened.begin(), opened.end(), path) == opened.end())
                                                         return op->finish(KeychainStatus::interactionNotAllowed);
                                                     read();
                                                 }));
            }));
        g_hash_table_unref(table);
    });
}

std::string sessionAlgorithm() {
    std::string algorithm;
    const KeychainStatus status = perform(SecretServiceKeychain::kPromptLimit,
                                          [&algorithm](const std::shared_ptr<Operation> &op, SecretService *s) {
                                              const gchar *name = secret_service_get_session_algorithms(s);
                                              algorithm = name ? name : "";
                                              op->finish(KeychainStatus::success);
                                          });
    return status == KeychainStatus::success ? algorithm : std::string();
}

}  // namespace secretservice

}  // namespace hearthcore

// ---- the service's prompts

namespace {

struct PromptShown {
    hearthcore::Operation *op;
    GTask *task;
};

// Shows the prompt (libsecret's own way, with no parent window) and tells its end through a task of our own: a
// dismissed prompt ends as an error, where libsecret's own class would leave its caller waiting.
void promptAsync(SecretService *self, SecretPrompt *prompt, const GVariantType *type, GCancellable *cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    // While the prompt is shown the operation waits for the user, up to the prompt's limit; then the call
    // time-out counts again.
    hearthcore::Operation *op = hearthcore::Operation::of(cancellable);
    if (op) op->arm(op->promptLimit());
    GTask *task = g_task_new(self, cancellable, callback, data);
    secret_prompt_perform(
        prompt, nullptr, type, cancellable,
        [](GObject *source, GAsyncResult *result, gpointer shown) {
            const PromptShown p = *static_cast<PromptShown *>(shown);
            delete static_cast<PromptShown *>(shown);
            if (p.op) p.op->arm(hearthcore::kCallTimeout);
            GError *error = nullptr;
            GVariant *value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
            if (value) {
                g_task_return_pointer(p.task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
            } else if (error) {
                g_task_return_error(p.task, error);
            } else {
                g_task_return_new_error(p.task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt was dismissed");
            }
            g_object_unref(p.task);
        },
        new PromptShown{op, task});
}

GVariant *promptFinish(SecretService *, GAsyncResult *result, GError **error) {
    return static_cast<GVariant *>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void ql_secret_service_init(QlSecretService *) {}

static void ql_secret_service_class_init(QlSecretServiceClass *klass) {
    SECRET_SERVICE_CLASS(klass)->prompt_async = promptAsync;
    SECRET_SERVICE_CLASS(klass)->prompt_finish = promptFinish;
}
