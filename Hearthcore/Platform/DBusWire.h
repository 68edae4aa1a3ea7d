// A small D-Bus client of our own: messages in the bus's wire format, and a connection to the session or the
// system bus over its Unix socket (EXTERNAL authentication). It speaks only what the platform layer's clients
// need: method calls with a timeout, their replies and errors, and signals.
//
// Everything a peer sends is bounded before memory is spent on it: a message's size, its nesting, the number of
// values it holds. Message buffers are wiping buffers, so a secret that crosses the bus leaves no copy behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/SecretMemory.h"

namespace hearthcore::dbus {

using Buffer = SecretVector<std::uint8_t>;

// Bounds on what a peer sends. Our clients' replies are small; the bus itself allows 128 MiB.
inline constexpr std::size_t kMaxMessageSize = 4u << 20;
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxValues = 65536;

// One value of a received message. Texts and byte arrays point into the message's own buffer.
struct HEARTHCORE_EXPORT Value {
    char type = 0;                   // the D-Bus type code: 'y', 'b', 'u', 's', 'o', 'a', '(', '{', 'v', ...
    std::uint64_t number = 0;        // integers and booleans (signed ones as their two's complement)
    std::string_view text;           // strings, object paths, signatures
    std::span<const std::uint8_t> bytes;  // arrays of bytes ("ay"), which have no items
    std::string signature;           // arrays: their element's type; variants: their value's type
    std::vector<Value> items;        // struct fields, array elements, a dict entry's key and value, a variant's value

    bool is(std::string_view typeSignature) const;  // this value has that complete type
    std::string typeSignature() const;
    // The value of a dict entry ("a{s?}") of this array with the text key, or nullptr.
    const Value* entry(std::string_view key) const;
    // A variant's value, or the value itself.
    const Value& unwrapped() const { return type == 'v' && !items.empty() ? items.front() : *this; }
};

enum class MessageType : std::uint8_t { invalid = 0, methodCall = 1, methodReturn = 2, error = 3, signal = 4 };

// A received message. Move only: its values point into its buffer.
struct HEARTHCORE_EXPORT Message {
    MessageType type = MessageType::invalid;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;
    std::string path, interface, member, errorName, destination, sender, signature;
    Buffer data;               // the whole message as received
    std::vector<Value> args;   // the body's values

    Message() = default;
    Message(Message&&) = default;
    Message& operator=(Message&&) = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The body's values have exactly these types ("" for none), e.g. "oo" or "a{o(oayays)}".
    bool hasArgs(std::string_view signatureOfArgs) const { return signature == signatureOfArgs; }
    // The error's name and, when it carries one, its message.
    std::string errorText() const;
};

// Builds a message's body; alignment is counted from the body's start, which the header keeps 8-aligned.
class HEARTHCORE_EXPORT Writer {
public:
    void byte(std::uint8_t v);
    void boolean(bool v) { u32(v ? 1 : 0); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void string(std::string_view v);   // also object paths
    void signature(std::string_view v);
    void bytes(std::span<const std::uint8_t> v);  // "ay"
    // An array: begin returns a mark for end. Elements of 8-aligned types (structs, dict entries) pass 8.
    struct ArrayMark {
        std::size_t lengthAt, start;
    };
    ArrayMark beginArray(std::size_t elementAlignment);
    void endArray(ArrayMark mark);
    void beginStruct() { align(8); }
    // A variant: its signature; its value is written next.
    void variant(std::string_view valueSignature) { signature(valueSignature); }
    void stringMap(const std::vector<std::pair<std::string, std::string>>& entries);  // "a{ss}"

    Buffer& body() { return body_; }
    const Buffer& body() const { return body_; }
    void align(std::size_t n);

private:
    Buffer body_;
};

// A message to send: a method call or a signal.
struct OutgoingMessage {
    MessageType type = MessageType::methodCall;
    bool noReplyExpected = false;
    std::string destination, path, interface, member, signature;
    Writer body;
};
HEARTHCORE_EXPORT OutgoingMessage methodCall(std::string destination, std::string path, std::string interface,
                                             std::string member, std::string signature = {});

// The wire form of a message with the given serial.
HEARTHCORE_EXPORT Buffer encode(const OutgoingMessage& message, std::uint32_t serial);
// Reads one whole message from `data` (exactly its size). False with the reason when it is not a valid message
// within the bounds above.
HEARTHCORE_EXPORT bool decode(Buffer data, Message& out, std::string& error);
// How many bytes the message that starts with these 16 bytes takes, or 0 when it exceeds the bounds or its
// fixed header is not valid.
HEARTHCORE_EXPORT std::size_t messageSize(std::span<const std::uint8_t, 16> start);

// Whether text is well-formed UTF-8 without NUL, as D-Bus strings must be.
HEARTHCORE_EXPORT bool isValidString(std::string_view text);

inline constexpr const char* kBusName = "org.freedesktop.DBus";

// The sender a reply to `message` must come from: the bus itself for the bus's own calls, the callee for a call
// to a unique name, else `owner` (the current owner of the well-known name called, when known; empty for any).
HEARTHCORE_EXPORT std::string replySender(const OutgoingMessage& message, std::string_view owner = {});
// Whether m is the reply (a method return or an error) to our call with this serial, from `sender` ("" for any),
// or an error the bus sent in the callee's place.
HEARTHCORE_EXPORT bool isReplyTo(const Message& m, std::uint32_t serial, std::string_view sender);

// A kind of signal; empty fields match anything.
struct HEARTHCORE_EXPORT SignalKind {
    std::string sender, interface, member, path;
    bool matches(const Message& m) const;
};

enum class BusKind { session, system };

// A private connection to a message bus. Not thread-safe: one thread uses it at a time.
class HEARTHCORE_EXPORT Connection {
public:
    using Clock = std::chrono::steady_clock;
    // Connects, authenticates and says Hello within the timeout. nullptr, with the reason, when it fails.
    static std::unique_ptr<Connection> open(BusKind bus, std::chrono::milliseconds timeout, std::string& error);
    // The same for a bus address ("unix:path=…" or "unix:abstract=…", alternatives separated by ";").
    static std::unique_ptr<Connection> openAddress(const std::string& address, std::chrono::milliseconds timeout,
                                                   std::string& error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    const std::string& uniqueName() const { return uniqueName_; }
    bool isOpen() const { return fd_ >= 0; }

    // Sends the message, waiting at most until the deadline for the socket to take it; its serial, or 0.
    std::uint32_t send(const OutgoingMessage& message, Clock::time_point deadline, std::string& error);
    // Sends a call and waits for its reply (a method return or an error, from the sender `replySender` names for
    // it and `owner`) until the timeout, however busy the peer keeps the socket. Signals of the kinds given to
    // `keepSignals` that come meanwhile are kept for `received`; other messages are dropped. False on a timeout or
    // a broken connection.
    bool call(const OutgoingMessage& message, std::chrono::milliseconds timeout, Message& reply, std::string& error,
              std::string_view owner = {});
    // Reads what the socket holds without waiting and appends the whole messages to `out`. False once the
    // connection is broken or a peer sent what is not a valid message (the connection is then closed).
    bool receiveAvailable(std::deque<Message>& out, std::string& error);
    // Waits until the socket has data or the deadline passes; false on the deadline.
    bool waitReadable(Clock::time_point deadline) const;
    // The signals `call` keeps while it waits: those a later wait of ours can want.
    void keepSignals(std::vector<SignalKind> kinds) { kept_ = std::move(kinds); }
    // The signals that came while `call` waited (at most kMaxKept of them and kMaxKeptBytes in all; older ones are
    // dropped first).
    std::deque<Message>& received() { return received_; }
    static constexpr std::size_t kMaxKept = 256;
    static constexpr std::size_t kMaxKeptBytes = 8u << 20;

    void close();

private:
    Connection() = default;
    bool authenticate(Clock::time_point deadline, std::string& error);
    bool writeAll(const std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::string& error);

    int fd_ = -1;
    std::uint32_t nextSerial_ = 1;
    std::string uniqueName_;
    Buffer input_;
    std::vector<SignalKind> kept_;
    std::deque<Message> received_;
};

// Call helpers for the bus's own interface.
HEARTHCORE_EXPORT OutgoingMessage busCall(std::string member, std::string signature = {});
HEARTHCORE_EXPORT std::string matchRule(std::string_view sender, std::string_view interface, std::string_view member,
                                        std::string_view path, std::string_view arg0 = {});

}  // namespace hearthcore::dbus
