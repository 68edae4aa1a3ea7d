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
#include <future>
#include <mutex>
#include <string>

#include "Platform/DBusLoopThread.h"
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

    // Once a call of `member` is answered, `signals` is sent over and over (for 15 s at most) while the calls
    // that follow are still answered.
    void streamAfter(std::string member, Buffer signals) {
        std::lock_guard lock(mutex_);
        streamAfter_ = std::move(member);
        streamed_ = std::move(signals);
    }

    // A method return for `call` with the given body: from the bus for the bus's own calls, else from the fake
    // service ":1.7".
    static Buffer reply(const Message &call, const std::string &signature, const std::function<void(Writer &)> &body = {}) {
        return replyFrom(call.destination == dbus::kBusName ? dbus::kBusName : ":1.7", call, signature, body);
    }
    static Buffer replyFrom(const std::string &sender, const Message &call, const std::string &signature,
                            const std::function<void(Writer &)> &body = {}) {
        return handMade(2, 1000 + call.serial, {{5, "u", "", call.serial}, {7, "s", sender}}, signature, body);
    }
    static Buffer error(const Message &call, const std::string &name, const std::string &sender = ":1.7") {
        return handMade(3, 1000 + call.serial, {{5, "u", "", call.serial}, {4, "s", name}, {7, "s", sender}}, "");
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
    bool write(int fd, const void *data, std::size_t size) {
        std::lock_guard lock(writing_);
        return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    void serve() {
        while (wait(listener_)) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serveOne(fd);
            streaming_ = false;
            ::shutdown(fd, SHUT_RDWR);  // wakes a stream that waits for room
            if (streamer_.joinable()) streamer_.join();
            ::close(fd);
        }
    }
    void startStream(int fd) {
        std::lock_guard lock(mutex_);
        if (streamed_.empty() || streamer_.joinable()) return;
        streaming_ = true;
        streamer_ = std::thread([this, fd, signals = streamed_] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (streaming_ && std::chrono::steady_clock::now() < until && write(fd, signals.data(), signals.size())) {
            }
        });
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
            if (call.member == streamMember()) startStream(fd);
        }
    }
    std::string streamMember() {
        std::lock_guard lock(mutex_);
        return streamAfter_;
    }

    Script script_;
    bool accept_;
    std::string folder_, path_, address_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string streamAfter_;
    Buffer streamed_;
    std::mutex writing_;
    std::atomic<bool> streaming_{false};
    std::thread streamer_;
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
        connection->keepSignals({{"", "org.a", "Ping", ""}});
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

// Signals of `member` from the fake service, one after another, each with its index and `payload` bytes.
Buffer signalsOf(const std::string &member, std::uint32_t count, std::size_t payload = 0) {
    Buffer out;
    const std::vector<std::uint8_t> bytes(payload, 0x5A);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Buffer one = handMade(4, 900 + i,
                                    {{1, "o", "/org/example/Object"}, {2, "s", "org.example.Interface"},
                                     {3, "s", member}, {7, "s", ":1.7"}},
                                    "uay", [&](Writer &w) {
                                        w.u32(i);
                                        w.bytes(bytes);
                                    });
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(DBusConnection, ACallEndsAtItsTimeoutWhileAPeerKeepsTheSocketBusy) {
    FakeBus bus([](const Message &) { return std::vector<Buffer>{}; });
    bus.streamAfter("Ping", signalsOf("Noise", 64));
    std::string error;
    auto connection = dbus::Connection::openAddress(bus.address(), std::chrono::seconds(30), error);
    ASSERT_NE(connection, nullptr) << error;
    Message reply;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection->call(dbus::methodCall("org.example", "/a", "org.example.A", "Ping"),
                                  std::chrono::milliseconds(200), reply, error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(error.find("in time"), std::string::npos) << error;
    EXPECT_TRUE(connection->received().empty());
}

TEST(DBusConnection, ACallKeepsOnlyTheSignalsALaterWaitCanWantWithinBounds) {
    Buffer oneAmongMany = signalsOf("Completed", 1);
    const Buffer noise = signalsOf("Noise", 16000);
    oneAmongMany.insert(oneAmongMany.end(), noise.begin(), noise.end());
    struct Case {
        const char *what;
        Buffer before;  // sent before the reply
        std::size_t kept;
        std::uint32_t firstKept;  // the index of the oldest signal kept
    };
    const Case cases[] = {
        {"the one wanted before 16,000 others", oneAmongMany, 1, 0},
        {"more wanted ones than are kept", signalsOf("Completed", 300), dbus::Connection::kMaxKept, 300 - 256},
        {"wanted ones of more bytes than are kept", signalsOf("Completed", 12, 1u << 20), 7, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus([&](const Message &call) {
            return std::vector<Buffer>{c.before, FakeBus::reply(call, "s", [](Writer &w) { w.string("pong"); })};
        });
        std::string error;
        auto connection = dbus::Connection::openAddress(bus.address(), std::chrono::seconds(30), error);
        ASSERT_NE(connection, nullptr) << error;
        connection->keepSignals({{":1.7", "org.example.Interface", "Completed", ""}});
        Message reply;
        ASSERT_TRUE(connection->call(dbus::methodCall("org.example", "/a", "org.example.A", "Ping"),
                                     std::chrono::seconds(60), reply, error))
            << error;
        ASSERT_TRUE(reply.hasArgs("s"));
        EXPECT_EQ(reply.args[0].text, "pong");
        const auto &kept = connection->received();
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(kept.front().args[0].number, c.firstKept);
        EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const Message &m) { return m.member == "Completed"; }));
    }
}

TEST(DBusConnection, AReplyCountsOnlyFromTheSenderItMustComeFrom) {
    // Every call is answered first by another peer, with the right serial, then by the one called.
    FakeBus bus([](const Message &call) {
        const auto text = [](const char *t) { return [t](Writer &w) { w.string(t); }; };
        return std::vector<Buffer>{FakeBus::replyFrom(":1.99", call, "s", text("forged")),
                                   FakeBus::reply(call, "s", text("real"))};
    });
    struct Case {
        const char *what;
        dbus::OutgoingMessage call;
        std::string owner;  // of the name called, as the caller knows it
    };
    const Case cases[] = {
        {"the bus's own call", dbus::busCall("GetId"), ""},
        {"a call to a unique name", dbus::methodCall(":1.7", "/a", "org.example.A", "Ping"), ""},
        {"a call to a name whose owner is known", dbus::methodCall("org.example", "/a", "org.example.A", "Ping"),
         ":1.7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto connection = dbus::Connection::openAddress(bus.address(), std::chrono::seconds(30), error);
        ASSERT_NE(connection, nullptr) << error;
        Message reply;
        ASSERT_TRUE(connection->call(c.call, std::chrono::seconds(30), reply, error, c.owner)) << error;
        ASSERT_TRUE(reply.hasArgs("s"));
        EXPECT_EQ(reply.args[0].text, "real");
    }
    // An error the bus sends in the callee's place (it left without answering) is the reply, from whomever the
    // reply was to come.
    FakeBus leaving([](const Message &call) {
        return std::vector<Buffer>{FakeBus::error(call, "org.freedesktop.DBus.Error.NoReply", dbus::kBusName)};
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("the bus answering for the callee: ") + c.what);
        std::string error;
        auto connection = dbus::Connection::openAddress(leaving.address(), std::chrono::seconds(30), error);
        ASSERT_NE(connection, nullptr) << error;
        Message reply;
        ASSERT_TRUE(connection->call(c.call, std::chrono::seconds(30), reply, error, c.owner)) << error;
        EXPECT_EQ(reply.type, dbus::MessageType::error);
    }
    // The loop thread's calls alike.
    hearthcore::testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    std::mutex mutex;
    std::vector<std::string> answers;
    std::promise<void> bothAnswered;
    const auto onReply = [&](const Message *reply) {
        std::lock_guard lock(mutex);
        answers.push_back(reply && reply->hasArgs("s") ? std::string(reply->args[0].text) : "none");
        if (answers.size() == 2) bothAnswered.set_value();
    };
    DBusLoopThread loop({dbus::BusKind::session}, [&](DBusLoopThread &self) {
        self.call(0, dbus::busCall("GetId"), onReply);
        self.call(0, dbus::methodCall(":1.7", "/a", "org.example.A", "Ping"), onReply);
    });
    ASSERT_EQ(bothAnswered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, (std::vector<std::string>{"real", "real"}));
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

// A Secret Service's answer to OpenSession that offers the plain session alone.
Buffer plainSession(const Message &call) {
    if (call.args.at(0).text != "plain") return FakeBus::error(call, "org.freedesktop.DBus.Error.NotSupported");
    return FakeBus::reply(call, "vo", [](Writer &w) {
        w.variant("s");
        w.string("");
        w.string("/org/freedesktop/secrets/session/1");
    });
}

// Secret Services that are not the keyring daemon: one that offers only the plain session, and ones whose
// answers break the protocol.
TEST(FakeSecretService, ThePlainSessionOnlyWhereNothingElseIsOfferedAndBrokenAnswersAreErrors) {
    const auto plainOnly = [](const Message &call) -> std::vector<Buffer> {
        if (call.member == "OpenSession") return {plainSession(call)};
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

TEST(FakeSecretService, AStoreEndsWithAnErrorOnANewCollectionOfNothingOrAPromptThatNeverCompletes) {
    const auto text = [](const char *t) { return [t](Writer &w) { w.string(t); }; };
    struct Case {
        const char *what;
        std::function<std::vector<Buffer>(const Message &)> answer;  // to the calls of a store past the session
        const char *streamAfter;                                     // signals stream once this is answered
        KeychainStatus status;
    };
    const Case cases[] = {
        {"a new collection of \"/\" without a prompt",
         [](const Message &call) -> std::vector<Buffer> {
             if (call.member == "ReadAlias") return {FakeBus::reply(call, "o", [](Writer &w) { w.string("/"); })};
             if (call.member == "CreateCollection")
                 return {FakeBus::reply(call, "oo", [](Writer &w) {
                     w.string("/");
                     w.string("/");
                 })};
             return {FakeBus::error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
         },
         "", KeychainStatus::ioError},
        {"a prompt that never completes while other signals stream",
         [text](const Message &call) -> std::vector<Buffer> {
             if (call.member == "ReadAlias") return {FakeBus::reply(call, "o", text("/org/freedesktop/secrets/c/login"))};
             if (call.member == "CreateItem")
                 return {FakeBus::reply(call, "oo", [](Writer &w) {
                     w.string("/");
                     w.string("/org/freedesktop/secrets/prompt/p1");
                 })};
             if (call.member == "Prompt" || call.member == "Dismiss") return {FakeBus::reply(call, "")};
             return {FakeBus::error(call, "org.freedesktop.DBus.Error.UnknownMethod")};
         },
         "Prompt", KeychainStatus::interactionNotAllowed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus([&](const Message &call) -> std::vector<Buffer> {
            if (call.member == "OpenSession") return {plainSession(call)};
            if (call.member == "AddMatch") return {FakeBus::reply(call, "")};
            return c.answer(call);
        });
        bus.streamAfter(c.streamAfter, signalsOf("Noise", 64));
        hearthcore::testing::ScopedEnvironment environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        SecretServiceKeychain keychain(std::chrono::milliseconds(300));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(keychain.store("com.marrowind.quenlock", "FilePP", KeychainBytes{1, 2}), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const auto calls = bus.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Dismiss"), *c.streamAfter ? 1 : 0);
    }
}

}  // namespace
