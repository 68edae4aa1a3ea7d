#include "Platform/SecretServiceKeychain.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "Platform/DBusWire.h"

namespace hearthcore {
namespace {

using namespace std::chrono_literals;
using dbus::Message;
using dbus::MessageType;
using dbus::OutgoingMessage;
using dbus::Value;
using Attributes = std::vector<std::pair<std::string, std::string>>;

constexpr auto kCallTimeout = 25s;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
constexpr const char* kContentType = "application/octet-stream";
constexpr std::size_t kKeySize = 16;  // AES-128
constexpr std::size_t kPrimeBytes = 128;

// Only answers the protocol does not allow count as I/O errors; a locked collection, a refused or dismissed
// unlock, a missing service or bus, a timeout: the keychain is unavailable now.
KeychainStatus statusOfError(const Message& reply) {
    static constexpr const char* kProtocolErrors[] = {"org.freedesktop.DBus.Error.InvalidArgs",
                                                      "org.freedesktop.DBus.Error.UnknownMethod",
                                                      "org.freedesktop.DBus.Error.InvalidSignature"};
    for (const char* name : kProtocolErrors)
        if (reply.errorName == name) return KeychainStatus::ioError;
    return KeychainStatus::interactionNotAllowed;
}

struct BigNumFree {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// The session key: HKDF-SHA256 (no salt, no info) over the Diffie-Hellman secret of the 1024-bit group of
// RFC 2409, left-padded to the prime's length.
bool deriveKey(const SecretVector<std::uint8_t>& shared, SecretVector<std::uint8_t>& key) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    key.assign(kKeySize, 0);
    std::size_t size = key.size();
    return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), shared.data(), static_cast<int>(shared.size())) > 0 &&
           EVP_PKEY_derive(ctx.get(), key.data(), &size) > 0 && size == kKeySize;
}

// A connection to the Secret Service with an open session; each operation opens its own.
class ServiceSession {
public:
    explicit ServiceSession(std::chrono::milliseconds promptLimit = SecretServiceKeychain::kPromptLimit)
        : promptLimit_(promptLimit) {}

    KeychainStatus open() {
        std::string error;
        bus_ = dbus::Connection::open(dbus::BusKind::session, kCallTimeout, error);
        if (!bus_) return KeychainStatus::interactionNotAllowed;
        bool offered = true;
        KeychainStatus status = openEncrypted(offered);
        if (offered) return status;
        // Only a service that offers no encrypted session gets the secrets in the clear.
        OutgoingMessage plain = serviceCall("OpenSession", "sv");
        plain.body.string("plain");
        plain.body.variant("s");
        plain.body.string("");
        Message reply;
        if ((status = call(plain, "vo", reply)) != KeychainStatus::success) return status;
        session_ = std::string(reply.args[1].text);
        return KeychainStatus::success;
    }

    KeychainStatus call(const OutgoingMessage& m, std::string_view signature, Message& reply) {
        std::string error;
        if (!bus_->call(m, kCallTimeout, reply, error, owner_)) return KeychainStatus::interactionNotAllowed;
        if (reply.type == MessageType::error) return statusOfError(reply);
        if (!reply.hasArgs(signature)) return KeychainStatus::ioError;
        if (owner_.empty()) owner_ = reply.sender;
        return KeychainStatus::success;
    }

    static OutgoingMessage serviceCall(const char* member, const char* signature) {
        return dbus::methodCall(kSecrets, kServicePath, kServiceInterface, member, signature);
    }

    // Shows the service's prompt at `path` ("/" for none) and waits until it completes. dismissed is set when the
    // user (or the service, having no display) dismissed it; result is its result's value.
    KeychainStatus prompt(const std::string& path, bool& dismissed, Message& completed) {
        dismissed = false;
        if (path == "/") return KeychainStatus::success;
        // The Completed signal may come while a call waits for its reply; nothing else need be kept meanwhile.
        const dbus::SignalKind completion{owner_, kPromptInterface, "Completed", path};
        bus_->keepSignals({completion});
        OutgoingMessage watch = dbus::busCall("AddMatch", "s");
        watch.body.string(dbus::matchRule(owner_, kPromptInterface, "Completed", path));
        Message reply;
        if (KeychainStatus s = call(watch, "", reply); s != KeychainStatus::success) return s;
        OutgoingMessage show = dbus::methodCall(kSecrets, path, kPromptInterface, "Prompt", "s");
        show.body.string("");  // no parent window
        if (KeychainStatus s = call(show, "", reply); s != KeychainStatus::success) return s;
        const auto deadline = dbus::Connection::Clock::now() + promptLimit_;
        for (;;) {
            auto& received = bus_->received();
            while (!received.empty()) {
                Message m = std::move(received.front());
                received.pop_front();
                if (!completion.matches(m)) continue;
                if (!m.hasArgs("bv")) return KeychainStatus::ioError;
                dismissed = m.args[0].number != 0;
                completed = std::move(m);
                return KeychainStatus::success;
            }
            // A peer that keeps the socket busy keeps it readable: the deadline is checked on its own, once what
            // has come is read.
            if (dbus::Connection::Clock::now() >= deadline) return dismiss(path);
            std::string error;
            if (!bus_->waitReadable(deadline)) return dismiss(path);
            std::deque<Message> incoming;
            const bool ok = bus_->receiveAvailable(incoming, error);
            for (auto& m : incoming) received.push_back(std::move(m));
            if (!ok && received.empty()) return KeychainStatus::interactionNotAllowed;
        }
    }

    // Unlocks the objects, through the service's prompt where it asks for one; `unlocked` gets those now unlocked.
    KeychainStatus unlock(const std::vector<std::string>& objects, std::vector<std::string>& unlocked) {
        OutgoingMessage m = serviceCall("Unlock", "ao");
        const auto mark = m.body.beginArray(4);
        for (const auto& o : objects) m.body.string(o);
        m.body.endArray(mark);
        Message reply;
        if (KeychainStatus s = call(m, "aoo", reply); s != KeychainStatus::success) return s;
        for (const Value& v : reply.args[0].items) unlocked.emplace_back(v.text);
        bool dismissed = false;
        Message completed;
        if (KeychainStatus s = prompt(std::string(reply.args[1].text), dismissed, completed);
            s != KeychainStatus::success)
            return s;
        if (dismissed) return KeychainStatus::interactionNotAllowed;
        if (completed.args.size() == 2) {
            const Value& result = completed.args[1].unwrapped();
            if (!result.is("ao")) return KeychainStatus::ioError;
            for (const Value& v : result.items) unlocked.emplace_back(v.text);
        }
        return KeychainStatus::success;
    }

    struct Found {
        std::string path;
        bool locked;
    };

    // The items whose attributes hold every pair of `match` (in one collection, or in all; the first `limit` of
    // them), unlocked where the service allows; those that stay locked are kept, marked.
    KeychainStatus search(const Attributes& match, const std::string* collection, std::vector<Found>& out,
                          std::size_t limit = SIZE_MAX) {
        OutgoingMessage m = collection ? dbus::methodCall(kSecrets, *collection, kCollectionInterface, "SearchItems",
                                                          "a{ss}")
                                       : serviceCall("SearchItems", "a{ss}");
        m.body.stringMap(match);
        Message reply;
        if (KeychainStatus s = call(m, collection ? "ao" : "aoao", reply); s != KeychainStatus::success) return s;
        for (const Value& v : reply.args[0].items) out.push_back({std::string(v.text), false});
        if (!collection)
            for (const Value& v : reply.args[1].items) out.push_back({std::string(v.text), true});
        if (out.size() > limit) out.resize(limit);
        if (collection) {
            // A collection's search does not say which items are locked: their Locked property does.
            for (auto& f : out) {
                Message locked;
                if (KeychainStatus s = property(f.path, "Locked", locked); s != KeychainStatus::success) return s;
                const Value& v = locked.args[0].unwrapped();
                if (v.type != 'b') return KeychainStatus::ioError;
                f.locked = v.number != 0;
            }
        }
        std::vector<std::string> locked;
        for (const auto& f : out)
            if (f.locked) locked.push_back(f.path);
        if (locked.empty()) return KeychainStatus::success;
        // An unlock that fails leaves the items locked; the search itself stands.
        std::vector<std::string> unlocked;
        (void)unlock(locked, unlocked);
        for (auto& f : out)
            if (f.locked && std::find(unlocked.begin(), unlocked.end(), f.path) != unlocked.end()) f.locked = false;
        return KeychainStatus::success;
    }

    // One property of an item, or of an object of another interface ("v" in the reply).
    KeychainStatus property(const std::string &item, const char *name, Message &reply,
                            const char *interface = kItemInterface) {
        OutgoingMessage m = dbus::methodCall(kSecrets, item, "org.freedesktop.DBus.Properties", "Get", "ss");
        m.body.string(interface);
        m.body.string(name);
        return call(m, "v", reply);
    }

    KeychainStatus readAlias(const char* alias, std::string& path) {
        OutgoingMessage m = serviceCall("ReadAlias", "s");
        m.body.string(alias);
        Message reply;
        if (KeychainStatus s = call(m, "o", reply); s != KeychainStatus::success) return s;
        path = std::string(reply.args[0].text);
        return KeychainStatus::success;
    }

    // Writes a secret struct "(oayays)" for the session.
    bool writeSecret(dbus::Writer& w, std::span<const std::uint8_t> secret) {
        w.beginStruct();
        w.string(session_);
        if (key_.empty()) {
            w.bytes({});
            w.bytes(secret);
        } else {
            std::uint8_t iv[16];
            if (RAND_bytes(iv, sizeof(iv)) != 1) return false;
            SecretVector<std::uint8_t> sealed(secret.size() + 16);
            std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
            int n = 0, last = 0;
            if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_.data(), iv) != 1 ||
                EVP_EncryptUpdate(ctx.get(), sealed.data(), &n, secret.data(), static_cast<int>(secret.size())) != 1 ||
                EVP_EncryptFinal_ex(ctx.get(), sealed.data() + n, &last) != 1)
                return false;
            sealed.resize(static_cast<std::size_t>(n + last));
            w.bytes(iv);
            w.bytes(sealed);
        }
        w.string(kContentType);
        return true;
    }

    // Reads a secret struct of this session into `out`.
    KeychainStatus readSecret(const Value& secret, SecretVector<std::uint8_t>& out) {
        if (!secret.is("(oayays)") || secret.items[0].text != session_) return KeychainStatus::ioError;
        const auto iv = secret.items[1].bytes;
        const auto value = secret.items[2].bytes;
        if (key_.empty()) {
            out.assign(value.begin(), value.end());
            return KeychainStatus::success;
        }
        if (iv.size() != 16 || value.empty() || value.size() % 16 != 0) return KeychainStatus::ioError;
        out.assign(value.size(), 0);
        std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
        int n = 0, last = 0;
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_.data(), iv.data()) != 1 ||
            EVP_DecryptUpdate(ctx.get(), out.data(), &n, value.data(), static_cast<int>(value.size())) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
            out.clear();
            return KeychainStatus::ioError;
        }
        out.resize(static_cast<std::size_t>(n + last));
        return KeychainStatus::success;
    }

    const std::string& session() const { return session_; }
    bool encrypted() const { return !key_.empty(); }

private:
    // Dismisses the prompt at path that stayed open too long.
    KeychainStatus dismiss(const std::string& path) {
        Message reply;
        (void)call(dbus::methodCall(kSecrets, path, kPromptInterface, "Dismiss"), "", reply);
        return KeychainStatus::interactionNotAllowed;
    }

    // `offered` is cleared when the service does not offer the encrypted session.
    KeychainStatus openEncrypted(bool& offered) {
        std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
        BigNum prime(BN_get_rfc2409_prime_1024(nullptr)), generator(BN_new()), secret(BN_new()), pub(BN_new());
        if (!ctx || !prime || !generator || !secret || !pub || !BN_set_word(generator.get(), 2) ||
            !BN_priv_rand_range(secret.get(), prime.get()) || !BN_add_word(secret.get(), 2) ||
            !BN_mod_exp_mont_consttime(pub.get(), generator.get(), secret.get(), prime.get(), ctx.get(), nullptr))
            return KeychainStatus::ioError;
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(BN_num_bytes(pub.get())));
        BN_bn2bin(pub.get(), ours.data());
        OutgoingMessage m = serviceCall("OpenSession", "sv");
        m.body.string(kEncryptedSession);
        m.body.variant("ay");
        m.body.bytes(ours);
        Message reply;
        std::string error;
        if (!bus_->call(m, kCallTimeout, reply, error)) return KeychainStatus::interactionNotAllowed;
        if (reply.type == MessageType::error) {
            offered = reply.errorName != "org.freedesktop.DBus.Error.NotSupported";
            return statusOfError(reply);
        }
        if (!reply.hasArgs("vo")) return KeychainStatus::ioError;
        const Value& theirs = reply.args[0].unwrapped();
        if (!theirs.is("ay") || theirs.bytes.empty() || theirs.bytes.size() > kPrimeBytes)
            return KeychainStatus::ioError;
        owner_ = reply.sender;
        BigNum peer(BN_bin2bn(theirs.bytes.data(), static_cast<int>(theirs.bytes.size()), nullptr));
        BigNum upper(BN_dup(prime.get())), shared(BN_new());
        // The peer's value must lie in 2 … p-2, or the shared secret would be trivial.
        if (!peer || !upper || !shared || !BN_sub_word(upper.get(), 1) || BN_cmp(peer.get(), upper.get()) >= 0 ||
            BN_is_zero(peer.get()) || BN_is_one(peer.get()))
            return KeychainStatus::ioError;
        if (!BN_mod_exp_mont_consttime(shared.get(), peer.get(), secret.get(), prime.get(), ctx.get(), nullptr))
            return KeychainStatus::ioError;
        SecretVector<std::uint8_t> bytes(kPrimeBytes);
        if (BN_bn2binpad(shared.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(kPrimeBytes) ||
            !deriveKey(bytes, key_))
            return KeychainStatus::ioError;
        session_ = std::string(reply.args[1].text);
        return KeychainStatus::success;
    }

    std::chrono::milliseconds promptLimit_;
    std::unique_ptr<dbus::Connection> bus_;
    std::string owner_;    // the service's unique name: the only sender of its prompts' signals
    std::string session_;  // the session's object path
    SecretVector<std::uint8_t> key_;  // empty for the plain session
};

Attributes attributesOf(const std::string& service, const std::string* account) {
    Attributes a{{"service", service}};
    if (account) a.emplace_back("account", *account);
    return a;
}

Attributes attributesOf(const std::map<std::string, std::string>& match) { return {match.begin(), match.end()}; }

KeychainStatus removeMatching(const std::string& service, const std::string* account,
                              std::chrono::milliseconds promptLimit) {
    ServiceSession session(promptLimit);
    if (KeychainStatus s = session.open(); s != KeychainStatus::success) return s;
    std::vector<ServiceSession::Found> items;
    if (KeychainStatus s = session.search(attributesOf(service, account), nullptr, items); s != KeychainStatus::success)
        return s;
    if (items.empty()) return KeychainStatus::itemNotFound;
    KeychainStatus result = KeychainStatus::success;
    for (const auto& item : items) {
        if (item.locked) {
            result = KeychainStatus::interactionNotAllowed;
            continue;
        }
        Message reply;
        KeychainStatus s = session.call(dbus::methodCall(kSecrets, item.path, kItemInterface, "Delete"), "o", reply);
        bool dismissed = false;
        Message completed;
        if (s == KeychainStatus::success) s = session.prompt(std::string(reply.args[0].text), dismissed, completed);
        if (s == KeychainStatus::success && dismissed) s = KeychainStatus::interactionNotAllowed;
        if (s != KeychainStatus::success) result = s;
    }
    return result;
}

// The default collection, created (through the service's prompt) when there is none.
KeychainStatus defaultCollection(ServiceSession& session, std::string& path) {
    if (KeychainStatus s = session.readAlias("default", path); s != KeychainStatus::success || path != "/") return s;
    OutgoingMessage m = ServiceSession::serviceCall("CreateCollection", "a{sv}s");
    const auto props = m.body.beginArray(8);
    m.body.beginStruct();
    m.body.string("org.freedesktop.Secret.Collection.Label");
    m.body.variant("s");
    m.body.string("Default keyring");
    m.body.endArray(props);
    m.body.string("default");
    Message reply;
    if (KeychainStatus s = session.call(m, "oo", reply); s != KeychainStatus::success) return s;
    path = std::string(reply.args[0].text);
    if (path != "/") return KeychainStatus::success;
    bool dismissed = false;
    Message completed;
    if (KeychainStatus s = session.prompt(std::string(reply.args[1].text), dismissed, completed);
        s != KeychainStatus::success)
        return s;
    if (dismissed) return KeychainStatus::interactionNotAllowed;
    // A prompt of "/" completes nothing: a collection path of "/" with it is no collection.
    if (completed.args.size() != 2) return KeychainStatus::ioError;
    const Value& result = completed.args[1].unwrapped();
    if (result.type != 'o') return KeychainStatus::ioError;
    path = std::string(result.text);
    return KeychainStatus::success;
}

}  // namespace

KeychainStatus SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                            std::span<const std::uint8_t> secret) {
    ServiceSession session(promptLimit_);
    if (KeychainStatus s = session.open(); s != KeychainStatus::success) return s;
    std::string collection;
    if (KeychainStatus s = defaultCollection(session, collection); s != KeychainStatus::success) return s;
    // With matching attributes the service replaces the existing item's secret in the same call. The schema's
    // name is stored with the item, as other tools expect; items are found by "service" and "account" alone.
    const Attributes attributes{{"xdg:schema", kSchemaName}, {"service", service}, {"account", account}};
    const std::string label = service + ": " + account;
    for (int attempt = 0;; ++attempt) {
        OutgoingMessage m = dbus::methodCall(kSecrets, collection, kCollectionInterface, "CreateItem", "a{sv}(oayays)b");
        dbus::Writer& w = m.body;
        const auto props = w.beginArray(8);
        w.beginStruct();
        w.string("org.freedesktop.Secret.Item.Label");
        w.variant("s");
        w.string(label);
        w.beginStruct();
        w.string("org.freedesktop.Secret.Item.Attributes");
        w.variant("a{ss}");
        w.stringMap(attributes);
        w.endArray(props);
        if (!session.writeSecret(w, secret)) return KeychainStatus::ioError;
        w.boolean(true);
        Message reply;
        KeychainStatus s = session.call(m, "oo", reply);
        if (s == KeychainStatus::interactionNotAllowed && attempt == 0 && reply.type == MessageType::error &&
            reply.errorName == "org.freedesktop.Secret.Error.IsLocked") {
            // A locked collection is unlocked (the service may prompt) and the item written once more.
            std::vector<std::string> unlocked;
            if (KeychainStatus u = session.unlock({collection}, unlocked); u != KeychainStatus::success) return u;
            if (std::find(unlocked.begin(), unlocked.end(), collection) == unlocked.end())
                return KeychainStatus::interactionNotAllowed;
            continue;
        }
        if (s != KeychainStatus::success) return s;
        bool dismissed = false;
        Message completed;
        if ((s = session.prompt(std::string(reply.args[1].text), dismissed, completed)) != KeychainStatus::success)
            return s;
        return dismissed ? KeychainStatus::interactionNotAllowed : KeychainStatus::success;
    }
}

KeychainStatus SecretServiceKeychain::load(const std::string& service, const std::string& account,
                                           KeychainBytes& secret) {
    secret.clear();
    ServiceSession session(promptLimit_);
    if (KeychainStatus s = session.open(); s != KeychainStatus::success) return s;
    std::vector<ServiceSession::Found> items;
    if (KeychainStatus s = session.search(attributesOf(service, &account), nullptr, items); s != KeychainStatus::success)
        return s;
    if (items.empty()) return KeychainStatus::itemNotFound;
    // Items exist but none could be unlocked.
    if (std::all_of(items.begin(), items.end(), [](const auto& i) { return i.locked; }))
        return KeychainStatus::interactionNotAllowed;
    OutgoingMessage m = ServiceSession::serviceCall("GetSecrets", "aoo");
    const auto mark = m.body.beginArray(4);
    for (const auto& item : items)
        if (!item.locked) m.body.string(item.path);
    m.body.endArray(mark);
    m.body.string(session.session());
    Message reply;
    if (KeychainStatus s = session.call(m, "a{o(oayays)}", reply); s != KeychainStatus::success) return s;
    for (const auto& item : items) {
        if (item.locked) continue;
        for (const Value& entry : reply.args[0].items) {
            if (entry.items[0].text != item.path) continue;
            SecretVector<std::uint8_t> value;
            if (KeychainStatus s = session.readSecret(entry.items[1], value); s != KeychainStatus::success) return s;
            secret.assign(value.begin(), value.end());
            return KeychainStatus::success;
        }
    }
    // Items exist but none could be read.
    return KeychainStatus::interactionNotAllowed;
}

KeychainStatus SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    return removeMatching(service, &account, promptLimit_);
}

KeychainStatus SecretServiceKeychain::removeAll(const std::string& service) {
    return removeMatching(service, nullptr, promptLimit_);
}

bool secretServiceAnswers() {
    ServiceSession session;
    return session.open() == KeychainStatus::success;
}

SecretServiceAccess secretServiceAccess() {
    ServiceSession session;
    if (session.open() != KeychainStatus::success) return SecretServiceAccess::none;
    std::string collection;
    if (session.readAlias("default", collection) != KeychainStatus::success) return SecretServiceAccess::none;
    // No default collection: making one asks for its password.
    if (collection == "/") return SecretServiceAccess::throughPrompt;
    Message locked;
    if (session.property(collection, "Locked", locked, kCollectionInterface) != KeychainStatus::success)
        return SecretServiceAccess::throughPrompt;
    const Value &v = locked.args[0].unwrapped();
    return v.type == 'b' && v.number == 0 ? SecretServiceAccess::direct : SecretServiceAccess::throughPrompt;
}

namespace secretservice {

KeychainStatus findItems(const std::map<std::string, std::string>& match, bool defaultCollectionOnly,
                         std::size_t limit, std::vector<ItemInfo>& out) {
    out.clear();
    ServiceSession session;
    if (KeychainStatus s = session.open(); s != KeychainStatus::success) return s;
    std::string collection;
    if (defaultCollectionOnly) {
        if (KeychainStatus s = session.readAlias("default", collection); s != KeychainStatus::success) return s;
        if (collection == "/") return KeychainStatus::itemNotFound;
    }
    std::vector<ServiceSession::Found> items;
    if (KeychainStatus s =
            session.search(attributesOf(match), defaultCollectionOnly ? &collection : nullptr, items, limit);
        s != KeychainStatus::success)
        return s;
    for (const auto& item : items) {
        if (out.size() >= limit) break;
        ItemInfo info;
        info.path = item.path;
        Message label, attributes;
        if (KeychainStatus s = session.property(item.path, "Label", label); s != KeychainStatus::success) return s;
        if (KeychainStatus s = session.property(item.path, "Attributes", attributes); s != KeychainStatus::success)
            return s;
        const Value& l = label.args[0].unwrapped();
        const Value& a = attributes.args[0].unwrapped();
        if (l.type != 's' || !a.is("a{ss}")) return KeychainStatus::ioError;
        info.label = std::string(l.text);
        for (const Value& e : a.items) info.attributes.emplace(std::string(e.items[0].text), std::string(e.items[1].text));
        out.push_back(std::move(info));
    }
    return out.empty() ? KeychainStatus::itemNotFound : KeychainStatus::success;
}

KeychainStatus readSecret(const std::map<std::string, std::string>& match, const std::string& path,
                          SecretString& secret) {
    secret.clear();
    ServiceSession session;
    if (KeychainStatus s = session.open(); s != KeychainStatus::success) return s;
    std::vector<ServiceSession::Found> items;
    if (KeychainStatus s = session.search(attributesOf(match), nullptr, items); s != KeychainStatus::success) return s;
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.path == path; });
    if (found == items.end()) return KeychainStatus::itemNotFound;
    if (found->locked) return KeychainStatus::interactionNotAllowed;
    OutgoingMessage m = dbus::methodCall(kSecrets, path, kItemInterface, "GetSecret", "o");
    m.body.string(session.session());
    Message reply;
    if (KeychainStatus s = session.call(m, "(oayays)", reply); s != KeychainStatus::success) return s;
    SecretVector<std::uint8_t> value;
    if (KeychainStatus s = session.readSecret(reply.args[0], value); s != KeychainStatus::success) return s;
    secret.assign(value.begin(), value.end());
    return KeychainStatus::success;
}

std::string sessionAlgorithm() {
    ServiceSession session;
    if (session.open() != KeychainStatus::success) return {};
    return session.encrypted() ? kEncryptedSession : "plain";
}

}  // namespace secretservice

}  // namespace hearthcore
