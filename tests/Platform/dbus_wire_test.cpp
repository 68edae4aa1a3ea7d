// The bus client's messages: what it writes reads back as written, and what a peer sends that is not a valid
// message within the bounds is refused before memory is spent on it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "Platform/DBusWire.h"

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
    // A message whose header is written by hand: a signal with the given fields (code, signature, text).
    const auto raw = [](std::vector<std::tuple<std::uint8_t, const char *, std::string>> fields) {
        Writer h;
        for (char c : std::string("l\x04\x00\x01", 4)) h.byte(static_cast<std::uint8_t>(c));
        h.u32(0);  // no body
        h.u32(3);  // serial
        const auto a = h.beginArray(8);
        for (const auto &[code, sig, text] : fields) {
            h.beginStruct();
            h.byte(code);
            h.variant(sig);
            if (std::string_view(sig) == "u")
                h.u32(5);
            else
                h.string(text);
        }
        h.endArray(a);
        h.align(8);
        return std::move(h.body());
    };
    struct Case {
        const char *what;
        std::vector<std::tuple<std::uint8_t, const char *, std::string>> fields;
        bool valid;
    };
    const Case cases[] = {
        {"a whole signal", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}}, true},
        {"an unknown field is ignored", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}, {42, "s", "x"}}, true},
        {"a path given as a string", {{1, "s", "/a"}, {2, "s", "org.a"}, {3, "s", "B"}}, false},
        {"a member given as a number", {{1, "o", "/a"}, {2, "s", "org.a"}, {3, "u", ""}}, false},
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

}  // namespace
