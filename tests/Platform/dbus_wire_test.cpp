// The bus client's messages: what it writes reads back as written, and what a peer sends that is not a valid
// message within the bounds is refused before memory is spent on it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/DBusWire.h"
#include "Platform/KeychainBackend.h"
#include "Platform/SecretServiceKeychain.h"
#include "support/scoped_environment.h"

namespace {

using namespace hearthcore;
using dbus::Buffer;
using dbus::Message;
using dbus::Writer;

// A signal's wire form with the given body (the header is the client's own).
Buffer signalWith(const std::string &signature, const std::function<void(Writer &)> &body) {
    dbus::OutgoingMessage m;
    m.type = dbus::MessageType::signal;
    m.path = "/org/example/Object";
    m.interface = "org.example.Interface";
    m.member = "Changed";
    m.signature = signature;
    body(m.body);
    return dbus::encode(m, 7);
}

std::size_t sizeOf(const Buffer &wire) {
    return dbus::messageSize(std::span<const std::uint8_t, 16>(wire.data(), 16));
}

// A message written by hand, header and all: its type, serial, header fields and body.
struct Field {
    std::uint8_t code;
    const char *signature;  // "s", "o", "g" or "u"
    std::string text;
    std::uint32_t number = 0;
};
Buffer handMade(std::uint8_t type, std::uint32_t serial, const std::vector<Field> &fields, const std::string &signature,
                const std::function<void(Writer &)> &body = {}) {
    Writer b;
    if (body) body(b);
    Writer h;
    for (std::uint8_t c : {std::uint8_t('l'), type, std::uint8_t(0), std::uint8_t(1)}) h.byte(c);
    h.u32(static_cast<std::uint32_t>(b.body().size()));
    h.u32(serial);
    const auto a = h.beginArray(8);
    std::vector<Field> all = fields;
    if (!signature.empty()) all.push_back({8, "g", signature});
    for (const auto &f : all) {
        h.beginStruct();
        h.byte(f.code);
        h.variant(f.signature);
        if (std::string_view(f.signature) == "u")
            h.u32(f.number);
        else if (std::string_view(f.signature) == "g")
            h.signature(f.text);
        else
            h.string(f.text);
    }
    h.endArray(a);
    h.align(8);
    Buffer out = std::move(h.body());
    out.insert(out.end(), b.body().begin(), b.body().end());
    return out;
}

TEST(DBusWire, WhatIsWrittenReadsBackAsWritten) {
    const std::array<std::uint8_t, 5> secret{0x00, 0xFF, 0x10, 0x00, 0x7F};
    Buffer wire = signalWith("a{sv}(oayays)bu", [&](Writer &w) {
        const auto map = w.beginArray(8);
        w.beginStruct();
        w.string("label");
        w.variant("s");
        w.string("caf\xC3\xA9");
        w.beginStruct();
        w.string("attributes");
        w.variant("a{ss}");
        w.stringMap({{"service", "com.example"}, {"account", ""}});
        w.endArray(map);
        w.beginStruct();
        w.string("/org/example/session/1");
        w.bytes({});
        w.bytes(secret);
        w.string("application/octet-stream");
        w.boolean(true);
        w.u32(0xDEADBEEF);
    });
    ASSERT_EQ(sizeOf(wire), wire.size());
    Message m;
    std::string error;
    ASSERT_TRUE(dbus::decode(std::move(wire), m, error)) << error;
    EXPECT_EQ(m.type, dbus::MessageType::signal);
    EXPECT_EQ(m.serial, 7u);
    EXPECT_EQ(m.path, "/org/example/Object");
    EXPECT_EQ(m.interface, "org.example.Interface");
    EXPECT_EQ(m.member, "Changed");
    ASSERT_TRUE(m.hasArgs("a{sv}(oayays)bu"));
    const auto *label = m.args[0].entry("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->unwrapped().text, "caf\xC3\xA9");
    const auto &attributes = m.args[0].entry("attributes")->unwrapped();
    ASSERT_TRUE(attributes.is("a{ss}"));
    ASSERT_EQ(attributes.items.size(), 2u);
    EXPECT_EQ(attributes.entry("account")->text, "");
    EXPECT_EQ(attributes.entry("service")->text, "com.example");
    EXPECT_EQ(m.args[0].entry("missing"), nullptr);
    const auto &value = m.args[1];
    ASSERT_TRUE(value.is("(oayays)"));
    EXPECT_TRUE(value.items[1].bytes.empty());
    EXPECT_TRUE(std::equal(value.items[2].bytes.begin(), value.items[2].bytes.end(), secret.begin(), secret.end()));
    EXPECT_EQ(value.items[3].text, "application/octet-stream");
    EXPECT_EQ(m.args[2].number, 1u);
    EXPECT_EQ(m.args[3].number, 0xDEADBEEFu);
}

// A peer on a big-endian machine writes its messages in its own byte order, which the reader takes as it comes.
TEST(DBusWire, ABigEndianPeersMessageReads) {
    Buffer be = {'B', 4, 0, 1};
    const auto pad = [&be](std::size_t n) {
        while (be.size() % n != 0) be.push_back(0);
    };
    const auto u32 = [&](std::uint32_t v) {
        pad(4);
        for (int i = 3; i >= 0; --i) be.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto field = [&](std::uint8_t code, char sig, std::string_view text) {
        pad(8);
        for (std::uint8_t c : {code, std::uint8_t(1), std::uint8_t(sig), std::uint8_t(0)}) be.push_back(c);
        if (sig == 'g')
            be.push_back(static_cast<std::uint8_t>(text.size()));
        else
            u32(static_cast<std::uint32_t>(text.size()));
        be.insert(be.end(), text.begin(), text.end());
        be.push_back(0);
    };
    u32(4);  // the body's length
    u32(9);  // the serial
    u32(0);  // the header fields' length, set below
    field(1, 'o', "/a");
    field(2, 's', "org.a");
    field(3, 's', "B");
    field(8, 'g', "u");
    const auto fields = static_cast<std::uint32_t>(be.size() - 16);
    for (int i = 0; i < 4; ++i) be[12 + i] = static_cast<std::uint8_t>(fields >> (8 * (3 - i)));
    pad(8);
    u32(0x01020304);
    ASSERT_EQ(sizeOf(be), be.size());
    Message m;
    std::string error;
    ASSERT_TRUE(dbus::decode(std::move(be), m, error)) << error;
    EXPECT_EQ(m.serial, 9u);
    EXPECT_EQ(m.path, "/a");
    EXPECT_EQ(m.member, "B");
    ASSERT_TRUE(m.hasArgs("u"));
    EXPECT_EQ(m.args[0].number, 0x01020304u);
}

// Offsets into the client's own header: the body length, and the length of the header's field array.
constexpr std::size_t kBodyLength = 4;
constexpr std::size_t kFieldsLength = 12;

void putU32(Buffer &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The offset of the body in a message of the client's own.
std::size_t bodyStart(const Buffer &b) {
    std::uint32_t fields = 0;
    std::memcpy(&fields, b.data() + kFieldsLength, 4);
    return (16 + fields + 7) / 8 * 8;
}

TEST(DBusWire, APeersMessageBeyondTheBoundsIsRefusedByItsHeader) {
    struct Case {
        const char *what;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"a body beyond the bound", kBodyLength, static_cast<std::uint32_t>(dbus::kMaxMessageSize)},
        {"a body of 4 GiB", kBodyLength, 0xFFFFFFFFu},
        {"header fields beyond the bound", kFieldsLength, static_cast<std::uint32_t>(dbus::kMaxMessageSize)},
        {"header fields of 4 GiB", kFieldsLength, 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Buffer wire = signalWith("u", [](Writer &w) { w.u32(1); });
        putU32(wire, c.at, c.value);
        EXPECT_EQ(sizeOf(wire), 0u);
        Message m;
        std::string error;
        EXPECT_FALSE(dbus::decode(std::move(wire), m, error));
    }
    for (const std::uint8_t endianness : {std::uint8_t('x'), std::uint8_t(0)}) {
        Buffer wire = signalWith("u", [](Writer &w) { w.u32(1); });
        wire[0] = endianness;
        EXPECT_EQ(sizeOf(wire), 0u);
    }
}

TEST(DBusWire, APeersBodyThatIsNotValidIsRefused) {
    struct Case {
        const char *what;
        std::string signature;
        std::function<void(Writer &)> body;
        std::function<void(Buffer &, std::size_t body)> spoil;  // applied to the wire form, or empty
    };
    const auto none = std::function<void(Buffer &, std::size_t)>{};
    const Case cases[] = {
        {"a string that is not UTF-8", "s", [](Writer &w) { w.string("caf\xC3"); }, none},
        {"a string with a NUL", "s", [](Writer &w) { w.string(std::string_view("a\0b", 3)); }, none},
        {"a surrogate in a string", "s", [](Writer &w) { w.string("\xED\xA0\x80"); }, none},
        {"an overlong form in a string", "s", [](Writer &w) { w.string("\xC0\xAF"); }, none},
        {"a string without its NUL", "s", [](Writer &w) { w.string("abc"); },
         [](Buffer &b, std::size_t at) { b[at + 4 + 3] = 'x'; }},
        {"a string longer than the message", "s", [](Writer &w) { w.string("abc"); },
         [](Buffer &b, std::size_t at) { putU32(b, at, 1000); }},
        {"an object path that is not valid", "o", [](Writer &w) { w.string("/a//b"); }, none},
        {"a relative object path", "o", [](Writer &w) { w.string("a/b"); }, none},
        {"a Boolean that is 2", "b", [](Writer &w) { w.u32(2); }, none},
        {"padding that is not zero", "yu", [](Writer &w) { w.byte(1), w.u32(5); },
         [](Buffer &b, std::size_t at) { b[at + 1] = 9; }},
        {"an array longer than the message", "au", [](Writer &w) {
             const auto a = w.beginArray(4);
             w.u32(1);
             w.endArray(a);
         },
         [](Buffer &b, std::size_t at) { putU32(b, at, 64); }},
        {"an array whose last element runs past it", "as", [](Writer &w) {
             const auto a = w.beginArray(4);
             w.string("abcdef");
             w.endArray(a);
         },
         [](Buffer &b, std::size_t at) { putU32(b, at, 4); }},
        {"a variant of two types", "v", [](Writer &w) {
             w.variant("uu");
             w.u32(1);
             w.u32(2);
         }, none},
        {"a variant of no type", "v", [](Writer &w) { w.variant(""); }, none},
        {"a variant of an unknown type", "v", [](Writer &w) {
             w.variant("z");
             w.u32(0);
         }, none},
        {"a signature of an unknown type", "z", [](Writer &w) { w.u32(0); }, none},
        {"a body longer than its values", "u", [](Writer &w) {
             w.u32(1);
             w.u32(2);
         }, none},
        {"a body shorter than its values", "uu", [](Writer &w) { w.u32(1); }, none},
        {"variants nested too deeply", "v", [](Writer &w) {
             for (int i = 0; i < dbus::kMaxDepth + 4; ++i) w.variant("v");
             w.variant("u");
             w.u32(1);
         }, none},
        {"more values than the bound", "au", [](Writer &w) {
             const auto a = w.beginArray(4);
             for (std::size_t i = 0; i <= dbus::kMaxValues; ++i) w.u32(0);
             w.endArray(a);
         }, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Buffer wire = signalWith(c.signature, c.body);
        if (c.spoil) c.spoil(wire, bodyStart(wire));
        Message m;
        std::string error;
        EXPECT_FALSE(dbus::decode(std::move(wire), m, error));
        EXPECT_FALSE(error.empty());
    }
    // Within the bounds the same shapes read: nesting up to the limit, and an empty array whose element type
    // nests deeper than the values ever do.
    const std::function<void(Writer &)> within[] = {
        [](Writer &w) {
            for (int i = 0; i < dbus::kMaxDepth - 2; ++i) w.variant("v");
            w.variant("u");
            w.u32(1);
        },
        [](Writer &w) {
            for (int i = 0; i < dbus::kMaxDepth - 2; ++i) w.variant("v");
            w.variant(std::string(dbus::kMaxDepth, 'a') + "(uu)");
            w.endArray(w.beginArray(4));
        },
    };
    for (const auto &body : within) {
        Message m;
        std::string error;
        EXPECT_TRUE(dbus::decode(signalWith("v", body), m, error)) << error;
    }
}

TEST(DBusWire, HeaderFieldsOfTheWrongTypeOrMissingAreRefused) {
    const auto raw = [](std::vector<Field> fields) { return handMade(4, 3, fields, ""); };
    struct Case {
        const char *what;
        std::vector<Field> fields;
        bool valid;
    };
    const Case cases[] = {
        {"a whole signal", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}}, true},
        {"an unknown field is ignored", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}, {42, "s", "x"}}, true},
        {"a path given as a string", {{1, "s", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}}, false},
        {"a member given as a number", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "u", "", 5}}, false},
        {"a signal without its interface", {{1, "o", "/a"}, {3, "s", "B"}}, false},
        {"a signal without its path", {{2, "s", "org.a"}, {3, "s", "B"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Message m;
        std::string error;
        EXPECT_EQ(dbus::decode(raw(c.fields), m, error), c.valid) << error;
    }
}

// A bus of the test's own on a Unix socket: it authenticates every client, answers Hello and hands every other
// call to its script, whose messages (hand-made, valid or not) it sends back as they are. A script that returns
// nothing leaves the call unanswered.
class FakeBus {
public:
    using Script = std::function<std::vector<Buffer>(const Message &call)>;
    // On a socket file, or on a name in the abstract namespace.
    explicit FakeBus(Script script, bool acceptAuthentication = true, bool abstract = false)
        : script_(std::move(script)), accept_(acceptAuthentication) {
        char pattern[] = "/tmp/ql-fake-bus-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/bus";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path + (abstract ? 1 : 0), path_.c_str(), path_.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size() + 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr *>(&sa), length), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        address_ = (abstract ? "unix:abstract=" : "unix:path=") + path_;
        EXPECT_EQ(::pipe(stop_), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeBus() {
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
        std::filesystem::remove_all(folder_);
    }
    const std::string &address() const { return address_; }
    const std::string &path() const { return path_; }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // A method return for `call` with the given body, from the fake service ":1.7".
    static Buffer reply(const Message &call, const std::string &signature, const std::function<void(Writer &)> &body = {}) {
        return handMade(2, 1000 + call.serial, {{5, "u", "", call.serial}, {7, "s", ":1.7"}}, signature, body);
    }
    static Buffer error(const Message &call, const std::string &name) {
        return handMade(3, 1000 + call.serial, {{5, "u", "", call.serial}, {4, "s", name}, {7, "s", ":1.7"}}, "");
    }

private:
    // Waits until fd can be read or the bus is stopped; false when stopped.
    bool wait(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(p, 2, -1) > 0 && !p[1].revents;
    }
    bool readExactly(int fd, std::uint8_t *data, std::size_t size) {
        while (size > 0) {
            if (!wait(fd)) return false;
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool readLine(int fd, std::string &line) {
        line.clear();
        std::uint8_t c = 0;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            if (line.size() > 4096 || !readExactly(fd, &c, 1)) return false;
            line += static_cast<char>(c);
        }
        return true;
    }
    void write(int fd, const void *data, std::size_t size) {
        [[maybe_unused]] const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    }
    void serve() {
        while (wait(listener_)) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serveOne(fd);
            ::close(fd);
        }
    }
    void serveOne(int fd) {
        std::string line;
        if (!readLine(fd, line)) return;
        const std::string answer = accept_ ? "OK 0123456789abcdef0123456789abcdef\r\n" : "REJECTED EXTERNAL\r\n";
        write(fd, answer.data(), answer.size());
        if (!accept_ || !readLine(fd, line) || line != "BEGIN\r\n") return;
        for (;;) {
            Buffer message(16);
            if (!readExactly(fd, message.data(), 16)) return;
            const std::size_t size = dbus::messageSize(std::span<const std::uint8_t, 16>(message.data(), 16));
            if (size < 16) return;
            message.resize(size);
            if (!readExactly(fd, message.data() + 16, size - 16)) return;
            Message call;
            std::string error;
            if (!dbus::decode(std::move(message), call, error)) return;
            std::vector<Buffer> answers;
            if (call.member == "Hello") {
                answers.push_back(reply(call, "s", [](Writer &w) { w.string(":1.42"); }));
            } else {
                {
                    std::lock_guard lock(mutex_);
                    calls_.push_back(call.member);
                }
                answers = script_(call);
            }
            for (const auto &a : answers) write(fd, a.data(), a.size());
        }
    }

    Script script_;
    bool accept_;
    std::string folder_, path_, address_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::thread thread_;
};

TEST(DBusConnection, APeersAnswerOutsideTheBoundsEndsTheCallAndTheConnection) {
    const auto withHeader = [](std::size_t at, std::uint32_t value) {
        return [at, value](const Message &call) {
            Buffer b = FakeBus::reply(call, "s", [](Writer &w) { w.string("x"); });
            putU32(b, at, value);
            return std::vector<Buffer>{b};
        };
    };
    struct Case {
        const char *what;
        FakeBus::Script script;
        bool answered;
    };
    const Case cases[] = {
        {"a plain answer, after a signal that is kept",
         [](const Message &call) {
             return std::vector<Buffer>{
                 handMade(4, 900, {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "s", "Ping"}, {7, "s", ":1.7"}}, ""),
                 FakeBus::reply(call, "s", [](Writer &w) { w.string("pong"); })};
         },
         true},
        {"a body of 4 GiB", withHeader(kBodyLength, 0xFFFFFFFFu), false},
        {"a body beyond the bound", withHeader(kBodyLength, static_cast<std::uint32_t>(dbus::kMaxMessageSize)), false},
        {"header fields of 4 GiB", withHeader(kFieldsLength, 0xFFFFFFFFu), false},
        {"a message that is not one",
         [](const Message &) { return std::vector<Buffer>{Buffer(16, 0x7F)}; }, false},
        {"half a message, then nothing",
         [](const Message &call) {
             Buffer b = FakeBus::reply(call, "s", [](Writer &w) { w.string("pong"); });
             b.resize(b.size() - 3);
             return std::vector<Buffer>{b};
         },
         false},
        {"no answer at all", [](const Message &) { return std::vector<Buffer>{}; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus(c.script);
        std::string error;
        auto connection = dbus::Connection::openAddress(bus.address(), std::chrono::seconds(30), error);
        ASSERT_NE(connection, nullptr) << error;
        EXPECT_EQ(connection->uniqueName(), ":1.42");
        Message reply;
        const auto started = std::chrono::steady_clock::now();
        const bool answered =
            connection->call(dbus::methodCall("org.example", "/a", "org.example.A", "Ping"), std::chrono::seconds(2),
                             reply, error);
        EXPECT_EQ(answered, c.answered) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        if (c.answered) {
            ASSERT_TRUE(reply.hasArgs("s"));
            EXPECT_EQ(reply.args[0].text, "pong");
            ASSERT_EQ(connection->received().size(), 1u);
            EXPECT_EQ(connection->received().front().member, "Ping");
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // A bus that refuses the authentication gives no connection.
    FakeBus refusing([](const Message &) { return std::vector<Buffer>{}; }, false);
    std::string error;
    EXPECT_EQ(dbus::Connection::openAddress(refusing.address(), std::chrono::seconds(30), error), nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST(DBusConnection, TheUnixAddressesOfABusAreReachedInTheirOrder) {
    const auto silent = [](const Message &) { return std::vector<Buffer>{}; };
    FakeBus bus(silent);
    FakeBus abstract(silent, true, true);
    std::string escaped;
    for (char c : bus.path()) escaped += c == '/' ? std::string("%2f") : std::string(1, c);
    struct Case {
        std::string address;
        bool reached;
    };
    const Case cases[] = {
        {bus.address(), true},
        {bus.address() + ",guid=0123456789abcdef0123456789abcdef", true},
        {abstract.address(), true},
        {"unix:path=" + escaped, true},
        {"unix:path=/nonexistent/ql-bus;" + bus.address(), true},
        {"tcp:host=127.0.0.1,port=1;" + bus.address(), true},
        {"unix:path=/nonexistent/ql-bus", false},
        {"tcp:host=127.0.0.1,port=1", false},
        {"unix:guid=0123456789abcdef0123456789abcdef", false},
        {"unix:path=/" + std::string(200, 'x'), false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        std::string error;
        const auto connection = dbus::Connection::openAddress(c.address, std::chrono::seconds(30), error);
        EXPECT_EQ(connection != nullptr, c.reached) << error;
        if (!c.reached) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Secret Services that are not the keyring daemon: one that offers only the plain session, and ones whose
// answers break the protocol.
TEST(FakeSecretService, ThePlainSessionOnlyWhereNothingElseIsOfferedAndBrokenAnswersAreErrors) {
    const auto plainOnly = [](const Message &call) -> std::vector<Buffer> {
        if (call.member == "OpenSession") {
            if (call.args.at(0).text != "plain")
                return {FakeBus::error(call, "org.freedesktop.DBus.Error.NotSupported")};
            return {FakeBus::reply(call, "vo", [](Writer &w) {
                w.variant("s");
                w.string("");
                w.string("/org/freedesktop/secrets/session/1");
            })};
        }
        if (call.member == "SearchItems")
            return {FakeBus::reply(call, "aoao", [](Writer &w) {
                const auto unlocked = w.beginArray(4);
                w.string("/org/freedesktop/secrets/collection/login/1");
                w.endArray(unlocked);
                w.endArray(w.beginArray(4));
            })};
        if (call.member == "GetSecrets")
            return {FakeBus::reply(call, "a{o(oayays)}", [](Writer &w) {
                const auto map = w.beginArray(8);
                w.beginStruct();
                w.string("/org/freedesktop/secrets/collection/login/1");
                w.beginStruct();
                w.string("/org/freedesktop/secrets/session/1");
                w.bytes({});
                const std::string value = "plain-secret";
                w.bytes(std::span(reinterpret_cast<const std::uint8_t *>(value.data()), value.size()));
                w.string("text/plain");
                w.endArray(map);
            })};
        return {FakeBus::error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
    };
    {
        FakeBus bus(plainOnly);
        hearthcore::testing::ScopedEnvironment environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        EXPECT_EQ(secretservice::sessionAlgorithm(), "plain");
        SecretServiceKeychain keychain;
        KeychainBytes secret;
        EXPECT_EQ(keychain.load("com.marrowind.quenlock", "FilePP", secret), KeychainStatus::success);
        EXPECT_EQ(std::string(secret.begin(), secret.end()), "plain-secret");
        const auto calls = bus.calls();
        // The encrypted session was asked for first.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenSession"), 4);
    }

    struct Case {
        const char *what;
        FakeBus::Script script;
        KeychainStatus status;
    };
    const auto openSessionAnswer = [](std::function<void(Writer &)> body, std::string signature) {
        return [body, signature](const Message &call) -> std::vector<Buffer> {
            if (call.member == "OpenSession") return {FakeBus::reply(call, signature, body)};
            return {FakeBus::error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
        };
    };
    const Case cases[] = {
        {"no Secret Service on the bus",
         [](const Message &call) {
             return std::vector<Buffer>{FakeBus::error(call, "org.freedesktop.DBus.Error.ServiceUnknown")};
         },
         KeychainStatus::interactionNotAllowed},
        {"a session answer of another shape", openSessionAnswer([](Writer &w) { w.u32(1); }, "u"),
         KeychainStatus::ioError},
        {"a public value of 1",
         openSessionAnswer(
             [](Writer &w) {
                 w.variant("ay");
                 const std::uint8_t one[] = {1};
                 w.bytes(one);
                 w.string("/s/1");
             },
             "vo"),
         KeychainStatus::ioError},
        {"a public value longer than the group's prime",
         openSessionAnswer(
             [](Writer &w) {
                 w.variant("ay");
                 const std::vector<std::uint8_t> big(129, 0xFF);
                 w.bytes(big);
                 w.string("/s/1");
             },
             "vo"),
         KeychainStatus::ioError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus(c.script);
        hearthcore::testing::ScopedEnvironment environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        SecretServiceKeychain keychain;
        KeychainBytes secret;
        EXPECT_EQ(keychain.load("com.marrowind.quenlock", "FilePP", secret), c.status);
        EXPECT_EQ(keychain.store("com.marrowind.quenlock", "FilePP", KeychainBytes{1, 2}), c.status);
        EXPECT_TRUE(secret.empty());
        EXPECT_FALSE(secretServiceAnswers());
    }
}

}  // namespace
