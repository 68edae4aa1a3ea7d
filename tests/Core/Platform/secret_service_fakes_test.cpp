// The Secret Service keychain against Secret Services that are not the keyring daemon, each on a bus of the test's
// own: one that offers only the plain session, ones whose answers break the protocol, a new collection of nothing
// and a prompt that never completes; and peers that forge the service's answers.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Platform/KeychainBackend.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"
#include "tests/Core/Platform/platform_support.h"
#include "tests/support/private_bus.h"

namespace {

using namespace hearthcore;
using testsupport::BusPeer;
using testsupport::PrivateBus;

constexpr const char *kSecrets = "org.freedesktop.secrets";
constexpr const char *kItem = "/org/freedesktop/secrets/collection/login/1";
constexpr const char *kRealSession = "/org/freedesktop/secrets/session/real";

GDBusMessage *reply(GDBusMessage *call, GVariant *body = nullptr) {
    GDBusMessage *m = g_dbus_message_new_method_reply(call);
    if (body) g_dbus_message_set_body(m, body);
    return m;
}

GDBusMessage *error(GDBusMessage *call, const char *name) {
    return g_dbus_message_new_method_error(call, name, "%s", name);
}

std::string member(GDBusMessage *call) {
    const char *m = g_dbus_message_get_member(call);
    return m ? m : "";
}

// The call's first argument as a text, or "".
std::string firstText(GDBusMessage *call) {
    GVariant *body = g_dbus_message_get_body(call);
    if (!body || g_variant_n_children(body) == 0) return "";
    GVariant *first = g_variant_get_child_value(body, 0);
    std::string text =
        g_variant_is_of_type(first, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(first, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(first, nullptr)
            : "";
    g_variant_unref(first);
    return text;
}

// A Secret Service of the test's own: every method call that reaches it is answered by its script, whose messages
// (replies, errors) it sends as they are; a script that returns nothing leaves the call unanswered. Once a call of
// the member `streamAfter` names is answered, signals of no interest stream to the caller until the service ends.
class ScriptedService final : public BusPeer {
public:
    using Script = std::function<std::vector<GDBusMessage *>(GDBusMessage *call)>;

    ScriptedService(const std::string &address, Script script, std::string streamAfter = "")
        : BusPeer(address), script_(std::move(script)), streamAfter_(std::move(streamAfter)) {
        filter_ = g_dbus_connection_add_filter(connection(), &ScriptedService::onMessage, this, nullptr);
        // The service of the case before may not have left the name yet.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(owned_ = requestName(kSecrets)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedService() override {
        streaming_ = false;
        if (streamer_.joinable()) streamer_.join();
        g_dbus_connection_remove_filter(connection(), filter_);
        stop();
    }
    bool owned() const { return owned_; }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The session each call that names one (GetSecrets, GetSecret) named.
    std::vector<std::string> sessionsNamed() {
        std::lock_guard lock(mutex_);
        return sessions_;
    }

private:
    static GDBusMessage *onMessage(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data) {
        auto *self = static_cast<ScriptedService *>(data);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        // Handled on the service's own thread; GIO answers nothing itself.
        GDBusMessage *call = G_DBUS_MESSAGE(g_object_ref(message));
        self->run([self, call] {
            self->answer(call);
            g_object_unref(call);
        });
        g_object_unref(message);
        return nullptr;
    }
    void answer(GDBusMessage *call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(member(call));
            if (member(call) == "GetSecrets" || member(call) == "GetSecret") {
                GVariant *body = g_dbus_message_get_body(call);
                GVariant *last = g_variant_get_child_value(body, g_variant_n_children(body) - 1);
                sessions_.emplace_back(g_variant_get_string(last, nullptr));
                g_variant_unref(last);
            }
        }
        for (GDBusMessage *m : script_(call)) {
            g_dbus_connection_send_message(connection(), m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(m);
        }
        if (!streamAfter_.empty() && member(call) == streamAfter_ && !streamer_.joinable()) {
            streaming_ = true;
            const std::string to = g_dbus_message_get_sender(call);
            streamer_ = std::thread([this, to] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                for (std::uint32_t i = 0; streaming_ && std::chrono::steady_clock::now() < until; ++i) {
                    g_dbus_connection_emit_signal(connection(), to.c_str(), "/org/example/Object",
                                                  "org.example.Interface", "Noise", g_variant_new("(u)", i), nullptr);
                    if (i % 64 == 63) g_dbus_connection_flush_sync(connection(), nullptr, nullptr);
                }
            });
        }
    }

    Script script_;
    std::string streamAfter_;
    guint filter_ = 0;
    bool owned_ = false;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> sessions_;
    std::atomic<bool> streaming_{false};
    std::thread streamer_;
};

// One bus of the test's own for this process, named as the session's: the keychain keeps its one connection to
// it, and each case brings a service of its own (a new owner of the service's name, so a new session).
class OnPrivateBus {
public:
    OnPrivateBus() {
        static PrivateBus bus;
        if (!bus.address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        address_ = bus.address();
    }
    const std::string &address() const { return address_; }

private:
    std::string address_;
};

// The answer to OpenSession of a service that offers the plain session alone.
GDBusMessage *plainSession(GDBusMessage *call) {
    if (firstText(call) != "plain") return error(call, "org.freedesktop.DBus.Error.NotSupported");
    return reply(call, g_variant_new("(vo)", g_variant_new_string(""), kRealSession));
}

// An item's properties, as GIO's proxy for it loads them.
GDBusMessage *itemProperties(GDBusMessage *call) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "Locked", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&properties, "{sv}", "Label", g_variant_new_string("an item"));
    g_variant_builder_add(&properties, "{sv}", "Attributes", g_variant_new("a{ss}", nullptr));
    g_variant_builder_add(&properties, "{sv}", "Created", g_variant_new_uint64(0));
    g_variant_builder_add(&properties, "{sv}", "Modified", g_variant_new_uint64(0));
    return reply(call, g_variant_new("(a{sv})", &properties));
}

// A service that opens the plain session alone and holds one item, whose secret is "plain-secret".
std::vector<GDBusMessage *> plainOnly(GDBusMessage *call) {
    const std::string m = member(call);
    if (m == "OpenSession") return {plainSession(call)};
    if (m == "GetAll" && std::string(g_dbus_message_get_path(call)) == kItem) return {itemProperties(call)};
    if (m == "SearchItems") {
        const char *unlocked[] = {kItem, nullptr};
        const char *locked[] = {nullptr};
        return {reply(call, g_variant_new("(^ao^ao)", unlocked, locked))};
    }
    if (m == "GetSecrets") {
        const std::string value = "plain-secret";
        GVariantBuilder secrets;
        g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
        g_variant_builder_add(
            &secrets, "{o(o@ay@ays)}", kItem, kRealSession, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1), "text/plain");
        return {reply(call, g_variant_new("(a{o(oayays)})", &secrets))};
    }
    return {error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
}

// Secret Services that are not the keyring daemon: one that offers only the plain session, and ones whose
// answers break the protocol.
TEST(FakeSecretService, ThePlainSessionOnlyWhereNothingElseIsOfferedAndBrokenAnswersAreErrors) {
    {
        OnPrivateBus bus;
        ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
        ScriptedService service(bus.address(), plainOnly);
        ASSERT_TRUE(service.owned());
        EXPECT_EQ(secretservice::sessionAlgorithm(), "plain");
        SecretServiceKeychain keychain;
        KeychainBytes secret;
        EXPECT_EQ(keychain.load("com.marrowind.quenlock", "FilePP", secret), KeychainStatus::success);
        EXPECT_EQ(std::string(secret.begin(), secret.end()), "plain-secret");
        const auto calls = service.calls();
        // The process's one session: the encrypted one asked for first, then the plain one, once each.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenSession"), 2);
    }

    struct Case {
        const char *what;
        ScriptedService::Script script;  // empty: nobody owns the service's name
        KeychainStatus status;
    };
    const auto openSessionAnswer = [](std::function<GVariant *()> body) {
        return [body](GDBusMessage *call) -> std::vector<GDBusMessage *> {
            if (member(call) == "OpenSession") return {reply(call, body())};
            return {error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
        };
    };
    const auto publicValue = [](std::vector<std::uint8_t> bytes) {
        return [bytes] {
            return g_variant_new("(vo)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1),
                                 "/s/1");
        };
    };
    const Case cases[] = {
        {"no Secret Service on the bus", {}, KeychainStatus::interactionNotAllowed},
        {"a session answer of another shape", openSessionAnswer([] { return g_variant_new("(u)", 1u); }),
         KeychainStatus::ioError},
        {"a public value of 1", openSessionAnswer(publicValue({1})), KeychainStatus::ioError},
        {"a public value longer than the group's prime",
         openSessionAnswer(publicValue(std::vector<std::uint8_t>(129, 0xFF))), KeychainStatus::ioError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OnPrivateBus bus;
        std::unique_ptr<ScriptedService> service;
        if (c.script) service = std::make_unique<ScriptedService>(bus.address(), c.script);
        SecretServiceKeychain keychain;
        KeychainBytes secret;
        EXPECT_EQ(keychain.load("com.marrowind.quenlock", "FilePP", secret), c.status);
        EXPECT_EQ(keychain.store("com.marrowind.quenlock", "FilePP", KeychainBytes{1, 2}), c.status);
        EXPECT_TRUE(secret.empty());
        EXPECT_FALSE(secretServiceAnswers());
    }
}

TEST(FakeSecretService, AStoreEndsWithAnErrorOnANewCollectionOfNothingOrAPromptThatNeverCompletes) {
    struct Case {
        const char *what;
        ScriptedService::Script answer;  // to the calls of a store past the session
        const char *streamAfter;         // signals stream once this is answered
        KeychainStatus status;
    };
    const Case cases[] = {
        {"a new collection of \"/\" without a prompt",
         [](GDBusMessage *call) -> std::vector<GDBusMessage *> {
             if (member(call) == "ReadAlias") return {reply(call, g_variant_new("(o)", "/"))};
             if (member(call) == "CreateCollection") return {reply(call, g_variant_new("(oo)", "/", "/"))};
             return {error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
         },
         "", KeychainStatus::ioError},
        {"a prompt that never completes while other signals stream",
         [](GDBusMessage *call) -> std::vector<GDBusMessage *> {
             if (member(call) == "ReadAlias")
                 return {reply(call, g_variant_new("(o)", "/org/freedesktop/secrets/c/login"))};
             if (member(call) == "CreateItem")
                 return {reply(call, g_variant_new("(oo)", "/", "/org/freedesktop/secrets/prompt/p1"))};
             if (member(call) == "Prompt" || member(call) == "Dismiss") return {reply(call)};
             return {error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
         },
         "Prompt", KeychainStatus::interactionNotAllowed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OnPrivateBus bus;
        ScriptedService service(
            bus.address(),
            [&](GDBusMessage *call) -> std::vector<GDBusMessage *> {
                if (member(call) == "OpenSession") return {plainSession(call)};
                return c.answer(call);
            },
            c.streamAfter);
        SecretServiceKeychain keychain(std::chrono::milliseconds(300));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(keychain.store("com.marrowind.quenlock", "FilePP", KeychainBytes{1, 2}), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const auto calls = service.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Dismiss"), *c.streamAfter ? 1 : 0);
    }
}

// Another peer on the bus answers in the service's place: a reply to the client's OpenSession with the forger's
// session (sent, with the call's serial, before the service's own answer), and a Completed signal for the
// client's prompt. Neither counts: the bus refuses a reply nobody asked of that peer, and GIO hands a signal
// subscribed for the service's name on only from the name's owner.
TEST(FakeSecretService, AnswersForgedByAnotherPeerAreIgnored) {
    {
        SCOPED_TRACE("a forged OpenSession reply");
        OnPrivateBus bus;
        BusPeer forger(bus.address());
        ScriptedService service(bus.address(), [&forger](GDBusMessage *call) -> std::vector<GDBusMessage *> {
            if (member(call) == "OpenSession" && firstText(call) != "plain") {
                GDBusMessage *forged = g_dbus_message_new();
                g_dbus_message_set_message_type(forged, G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
                g_dbus_message_set_flags(forged, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
                g_dbus_message_set_reply_serial(forged, g_dbus_message_get_serial(call));
                g_dbus_message_set_destination(forged, g_dbus_message_get_sender(call));
                const std::uint8_t two[] = {2};
                g_dbus_message_set_body(forged,
                                        g_variant_new("(vo)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, two, 1, 1),
                                                      "/forged/session"));
                forger.sendAndSettle(forged);
                g_object_unref(forged);
            }
            return plainOnly(call);
        });
        SecretServiceKeychain keychain;
        KeychainBytes secret;
        EXPECT_EQ(keychain.load("com.marrowind.quenlock", "FilePP", secret), KeychainStatus::success);
        EXPECT_EQ(std::string(secret.begin(), secret.end()), "plain-secret");
        EXPECT_EQ(service.sessionsNamed(), std::vector<std::string>{kRealSession});
        EXPECT_EQ(secretservice::sessionAlgorithm(), "plain");
    }
    {
        SCOPED_TRACE("a forged Completed signal");
        OnPrivateBus bus;
        BusPeer forger(bus.address());
        const char *prompt = "/org/freedesktop/secrets/prompt/p1";
        ScriptedService service(bus.address(), [&](GDBusMessage *call) -> std::vector<GDBusMessage *> {
            const std::string m = member(call);
            if (m == "OpenSession") return {plainSession(call)};
            if (m == "ReadAlias") return {reply(call, g_variant_new("(o)", "/org/freedesktop/secrets/c/login"))};
            if (m == "CreateItem") return {reply(call, g_variant_new("(oo)", "/", prompt))};
            if (m == "Prompt") {
                // The forger's word that the prompt completed (not dismissed) with a new item; the service itself
                // never completes it.
                GDBusMessage *forged = g_dbus_message_new_signal(prompt, "org.freedesktop.Secret.Prompt", "Completed");
                g_dbus_message_set_destination(forged, g_dbus_message_get_sender(call));
                g_dbus_message_set_body(
                    forged,
                    g_variant_new("(bv)", FALSE, g_variant_new_object_path("/org/freedesktop/secrets/c/login/forged")));
                forger.sendAndSettle(forged);
                g_object_unref(forged);
                return {reply(call)};
            }
            if (m == "Dismiss") return {reply(call)};
            return {error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
        });
        SecretServiceKeychain keychain(std::chrono::milliseconds(300));
        EXPECT_EQ(keychain.store("com.marrowind.quenlock", "FilePP", KeychainBytes{1, 2}),
                  KeychainStatus::interactionNotAllowed);
        const auto calls = service.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Dismiss"), 1);
    }
}

}  // namespace
