#include "Platform/DBusWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Core/Foundation/Utf8.h"

namespace hearthcore::dbus {

namespace {

constexpr std::size_t kMaxArrayBytes = 64u << 20;  // the protocol's own limit; the message bound comes first

std::size_t alignmentOf(char code) {
    switch (code) {
        case 'y':
        case 'g':
        case 'v':
            return 1;
        case 'n':
        case 'q':
            return 2;
        case 'x':
        case 't':
        case 'd':
        case '(':
        case '{':
            return 8;
        default:
            return 4;  // b i u h s o a
    }
}

bool isBasic(char code) { return std::string_view("ybnqiuxtdhsog").find(code) != std::string_view::npos; }

// The end of the complete type that starts at `at`, or npos when the signature is not valid there. Each step
// takes a character, so a signature's 255 characters bound the recursion; the values' nesting is bounded as
// they are read.
std::size_t completeTypeEnd(std::string_view sig, std::size_t at) {
    if (at >= sig.size()) return std::string_view::npos;
    const char code = sig[at];
    if (isBasic(code) || code == 'v') return at + 1;
    if (code == 'a') {
        if (at + 1 < sig.size() && sig[at + 1] == '{') {
            std::size_t key = at + 2;
            if (key >= sig.size() || !isBasic(sig[key])) return std::string_view::npos;
            const std::size_t value = completeTypeEnd(sig, key + 1);
            if (value == std::string_view::npos || value >= sig.size() || sig[value] != '}')
                return std::string_view::npos;
            return value + 1;
        }
        return completeTypeEnd(sig, at + 1);
    }
    if (code == '(') {
        std::size_t next = at + 1;
        if (next < sig.size() && sig[next] == ')') return std::string_view::npos;
        while (next < sig.size() && sig[next] != ')') {
            next = completeTypeEnd(sig, next);
            if (next == std::string_view::npos) return next;
        }
        return next < sig.size() ? next + 1 : std::string_view::npos;
    }
    return std::string_view::npos;
}

bool isValidSignature(std::string_view sig) {
    if (sig.size() > 255) return false;
    for (std::size_t at = 0; at < sig.size();) {
        at = completeTypeEnd(sig, at);
        if (at == std::string_view::npos) return false;
    }
    return true;
}

bool isValidObjectPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    char previous = 0;
    for (char c : path) {
        const bool element = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!element && c != '/') return false;
        if (c == '/' && previous == '/') return false;
        previous = c;
    }
    return true;
}

class Parser {
public:
    Parser(std::span<const std::uint8_t> data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    std::size_t pos = 0;
    std::string error;

    bool align(std::size_t n) {
        const std::size_t next = (pos + n - 1) / n * n;
        if (next > data_.size()) return fail("value beyond the message");
        for (; pos < next; ++pos)
            if (data_[pos] != 0) return fail("padding that is not zero");
        return true;
    }

    bool number(std::size_t size, std::uint64_t& out) {
        if (!align(size)) return false;
        if (data_.size() - pos < size) return fail("value beyond the message");
        out = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t b = data_[pos + i];
            out |= bigEndian_ ? b << (8 * (size - 1 - i)) : b << (8 * i);
        }
        pos += size;
        return true;
    }

    bool text(std::size_t length, std::string_view& out) {
        if (data_.size() - pos < length + 1) return fail("text beyond the message");
        if (data_[pos + length] != 0) return fail("text without its terminating NUL");
        out = std::string_view(reinterpret_cast<const char*>(data_.data() + pos), length);
        pos += length + 1;
        return true;
    }

    bool value(std::string_view sig, std::size_t at, int depth, Value& out) {
        if (depth > kMaxDepth) return fail("values nested too deeply");
        if (++values_ > kMaxValues) return fail("too many values");
        const char code = sig[at];
        out.type = code;
        switch (code) {
            case 'y':
                return number(1, out.number);
            case 'b':
                if (!number(4, out.number)) return false;
                return out.number <= 1 || fail("a Boolean that is neither 0 nor 1");
            case 'n':
            case 'q':
                return number(2, out.number);
            case 'i':
            case 'u':
            case 'h':
                return number(4, out.number);
            case 'x':
            case 't':
            case 'd':
                return number(8, out.number);
            case 's':
            case 'o': {
                std::uint64_t length = 0;
                if (!number(4, length) || !text(length, out.text)) return false;
                if (code == 's' && !isValidString(out.text)) return fail("a string that is not UTF-8");
                if (code == 'o' && !isValidObjectPath(out.text)) return fail("an object path that is not valid");
                return true;
            }
            case 'g': {
                std::uint64_t length = 0;
                if (!number(1, length) || !text(length, out.text)) return false;
                return isValidSignature(out.text) || fail("a signature that is not valid");
            }
            case 'v': {
                std::uint64_t length = 0;
                std::string_view inner;
                if (!number(1, length) || !text(length, inner)) return false;
                if (inner.empty() || completeTypeEnd(inner, 0) != inner.size())
                    return fail("a variant whose signature is not one complete type");
                out.signature = std::string(inner);
                out.items.emplace_back();
                return value(out.signature, 0, depth + 1, out.items.back());
            }
            case 'a': {
                std::uint64_t length = 0;
                if (!number(4, length)) return false;
                if (length > kMaxArrayBytes) return fail("an array beyond the protocol's limit");
                const std::size_t elementEnd = completeTypeEnd(sig, at + 1);
                const char element = sig[at + 1];
                out.signature = std::string(sig.substr(at + 1, elementEnd - at - 1));
                if (!align(alignmentOf(element))) return false;
                if (data_.size() - pos < length) return fail("an array beyond the message");
                const std::size_t end = pos + length;
                if (element == 'y') {
                    out.bytes = data_.subspan(pos, length);
                    pos = end;
                    return true;
                }
                while (pos < end) {
                    out.items.emplace_back();
                    if (!value(sig, at + 1, depth + 1, out.items.back())) return false;
                    if (pos > end) return fail("an array element beyond its array");
                }
                return true;
            }
            case '(':
            case '{': {
                if (!align(8)) return false;
                const char close = code == '(' ? ')' : '}';
                for (std::size_t next = at + 1; sig[next] != close;) {
                    out.items.emplace_back();
                    if (!value(sig, next, depth + 1, out.items.back())) return false;
                    next = completeTypeEnd(sig, next);
                }
                return true;
            }
            default:
                return fail("an unknown type");
        }
    }

    // Every complete type of the signature, one after the other.
    bool values(std::string_view sig, std::vector<Value>& out) {
        for (std::size_t at = 0; at < sig.size();) {
            out.emplace_back();
            if (!value(sig, at, 0, out.back())) return false;
            at = completeTypeEnd(sig, at);
        }
        return true;
    }

private:
    bool fail(const char* reason) {
        if (error.empty()) error = reason;
        return false;
    }

    std::span<const std::uint8_t> data_;
    bool bigEndian_;
    std::size_t values_ = 0;
};

std::uint32_t readU32(std::span<const std::uint8_t> d, std::size_t at, bool bigEndian) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t(d[at + i]) << (bigEndian ? 8 * (3 - i) : 8 * i);
    return v;
}

}  // namespace

bool isValidString(std::string_view text) {
    return text.find('\0') == std::string_view::npos && utf8::isValid(text);
}

std::string replySender(const OutgoingMessage& message, std::string_view owner) {
    if (message.destination == kBusName) return kBusName;
    if (message.destination.starts_with(':')) return message.destination;
    return std::string(owner);
}

bool isReplyTo(const Message& m, std::uint32_t serial, std::string_view sender) {
    // The bus answers in the callee's place with an error of its own (the callee left without answering, the name
    // has no owner, its rules refuse the call); only the bus can send under its name.
    return (m.type == MessageType::methodReturn || m.type == MessageType::error) && m.replySerial == serial &&
           (sender.empty() || m.sender == sender || (m.type == MessageType::error && m.sender == kBusName));
}

bool SignalKind::matches(const Message& m) const {
    return m.type == MessageType::signal && (sender.empty() || sender == m.sender) &&
           (interface.empty() || interface == m.interface) && (member.empty() || member == m.member) &&
           (path.empty() || path == m.path);
}

bool Value::is(std::string_view typeSignature) const { return this->typeSignature() == typeSignature; }

std::string Value::typeSignature() const {
    switch (type) {
        case 'a':
            return "a" + signature;
        case '(':
        case '{': {
            std::string out(1, type);
            for (const auto& item : items) out += item.typeSignature();
            out += type == '(' ? ')' : '}';
            return out;
        }
        default:
            return std::string(1, type);
    }
}

const Value* Value::entry(std::string_view key) const {
    if (type != 'a' || signature.size() < 2 || signature[0] != '{' || signature[1] != 's') return nullptr;
    for (const auto& e : items)
        if (e.items.size() == 2 && e.items[0].text == key) return &e.items[1];
    return nullptr;
}

std::string Message::errorText() const {
    std::string out = errorName;
    if (!args.empty() && args.front().type == 's') out += ": " + std::string(args.front().text);
    return out;
}

void Writer::align(std::size_t n) {
    while (body_.size() % n != 0) body_.push_back(0);
}

void Writer::byte(std::uint8_t v) { body_.push_back(v); }

void Writer::u32(std::uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::string(std::string_view v) {
    u32(static_cast<std::uint32_t>(v.size()));
    body_.insert(body_.end(), v.begin(), v.end());
    body_.push_back(0);
}

void Writer::signature(std::string_view v) {
    byte(static_cast<std::uint8_t>(v.size()));
    body_.insert(body_.end(), v.begin(), v.end());
    body_.push_back(0);
}

void Writer::bytes(std::span<const std::uint8_t> v) {
    u32(static_cast<std::uint32_t>(v.size()));
    body_.insert(body_.end(), v.begin(), v.end());
}

Writer::ArrayMark Writer::beginArray(std::size_t elementAlignment) {
    u32(0);
    const std::size_t lengthAt = body_.size() - 4;
    align(elementAlignment);  // the padding before the first element is not counted in the length
    return {lengthAt, body_.size()};
}

void Writer::endArray(ArrayMark mark) {
    const auto length = static_cast<std::uint32_t>(body_.size() - mark.start);
    for (int i = 0; i < 4; ++i) body_[mark.lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

void Writer::stringMap(const std::vector<std::pair<std::string, std::string>>& entries) {
    const ArrayMark mark = beginArray(8);
    for (const auto& [key, value] : entries) {
        beginStruct();
        string(key);
        string(value);
    }
    endArray(mark);
}

OutgoingMessage methodCall(std::string destination, std::string path, std::string interface, std::string member,
                           std::string signature) {
    OutgoingMessage m;
    m.destination = std::move(destination);
    m.path = std::move(path);
    m.interface = std::move(interface);
    m.member = std::move(member);
    m.signature = std::move(signature);
    return m;
}

OutgoingMessage busCall(std::string member, std::string signature) {
    return methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", std::move(member),
                      std::move(signature));
}

std::string matchRule(std::string_view sender, std::string_view interface, std::string_view member,
                      std::string_view path, std::string_view arg0) {
    std::string rule = "type='signal'";
    const auto add = [&rule](const char* key, std::string_view value) {
        if (value.empty()) return;
        rule += ',';
        rule += key;
        rule += "='";
        rule += value;  // bus names, interfaces, members and paths cannot hold quotes
        rule += '\'';
    };
    add("sender", sender);
    add("interface", interface);
    add("member", member);
    add("path", path);
    add("arg0", arg0);
    return rule;
}

Buffer encode(const OutgoingMessage& message, std::uint32_t serial) {
    Writer header;
    header.byte('l');
    header.byte(static_cast<std::uint8_t>(message.type));
    header.byte(message.noReplyExpected ? 1 : 0);
    header.byte(1);
    header.u32(static_cast<std::uint32_t>(message.body.body().size()));
    header.u32(serial);
    const Writer::ArrayMark fields = header.beginArray(8);
    const auto field = [&header](std::uint8_t code, const char* sig, std::string_view text) {
        if (text.empty()) return;
        header.beginStruct();
        header.byte(code);
        header.variant(sig);
        if (sig[0] == 'g')
            header.signature(text);
        else
            header.string(text);
    };
    field(1, "o", message.path);
    field(2, "s", message.interface);
    field(3, "s", message.member);
    field(6, "s", message.destination);
    field(8, "g", message.signature);
    header.endArray(fields);
    header.align(8);
    Buffer out = std::move(header.body());
    const Buffer& body = message.body.body();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::size_t messageSize(std::span<const std::uint8_t, 16> start) {
    if ((start[0] != 'l' && start[0] != 'B') || start[3] != 1) return 0;
    const bool big = start[0] == 'B';
    const std::size_t body = readU32(start, 4, big);
    const std::size_t fields = readU32(start, 12, big);
    if (body > kMaxMessageSize || fields > kMaxMessageSize) return 0;
    const std::size_t total = (16 + fields + 7) / 8 * 8 + body;
    return total <= kMaxMessageSize ? total : 0;
}

bool decode(Buffer data, Message& out, std::string& error) {
    out = Message{};
    if (data.size() < 16 || messageSize(std::span<const std::uint8_t, 16>(data.data(), 16)) != data.size()) {
        error = "a message whose size is not what its header says";
        return false;
    }
    const bool big = data[0] == 'B';
    const std::span<const std::uint8_t> all(data.data(), data.size());
    const std::uint8_t type = data[1];
    out.flags = data[2];
    const std::size_t bodySize = readU32(all, 4, big);
    out.serial = readU32(all, 8, big);
    Parser header(all, big);
    header.pos = 12;
    std::vector<Value> fields;
    if (!header.values("a(yv)", fields) || !header.align(8) || header.pos + bodySize != data.size()) {
        error = header.error.empty() ? "a message whose header does not end where it says" : header.error;
        return false;
    }
    for (const Value& f : fields.front().items) {
        const std::uint64_t code = f.items[0].number;
        const Value& v = f.items[1].items.front();
        const char* expected = nullptr;
        std::string* target = nullptr;
        switch (code) {
            case 1: expected = "o"; target = &out.path; break;
            case 2: expected = "s"; target = &out.interface; break;
            case 3: expected = "s"; target = &out.member; break;
            case 4: expected = "s"; target = &out.errorName; break;
            case 5: expected = "u"; break;
            case 6: expected = "s"; target = &out.destination; break;
            case 7: expected = "s"; target = &out.sender; break;
            case 8: expected = "g"; target = &out.signature; break;
            default: continue;  // fields of later versions are ignored
        }
        if (f.items[1].signature != expected) {
            error = "a header field of the wrong type";
            return false;
        }
        if (target)
            *target = std::string(v.text);
        else
            out.replySerial = static_cast<std::uint32_t>(v.number);
    }
    if (out.serial == 0 || type < 1 || type > 4) {
        error = "a message of an unknown type or without a serial";
        return false;
    }
    out.type = static_cast<MessageType>(type);
    const bool named = !out.member.empty() && !out.path.empty();
    const bool valid = out.type == MessageType::methodCall     ? named
                       : out.type == MessageType::signal       ? named && !out.interface.empty()
                       : out.type == MessageType::error        ? out.replySerial != 0 && !out.errorName.empty()
                                                               : out.replySerial != 0;
    if (!valid) {
        error = "a message without the header fields its type needs";
        return false;
    }
    if (bodySize > 0 && out.signature.empty()) {
        error = "a body without a signature";
        return false;
    }
    out.data = std::move(data);
    // The values point into the buffer, which has moved but kept its storage.
    Parser body(std::span<const std::uint8_t>(out.data.data(), out.data.size()), big);
    body.pos = out.data.size() - bodySize;
    if (!isValidSignature(out.signature) || !body.values(out.signature, out.args) || body.pos != out.data.size()) {
        error = body.error.empty() ? "a body that does not match its signature" : body.error;
        return false;
    }
    return true;
}

// The connection.

namespace {

int remainingMs(Connection::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Connection::Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool pollFor(int fd, short events, Connection::Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Connects to one "unix:" address; -1 when it is of another transport or cannot be reached.
int connectUnix(std::string_view address, Connection::Clock::time_point deadline, std::string& error) {
    if (address.substr(0, 5) != "unix:") {
        error = "unsupported bus address";
        return -1;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    socklen_t length = 0;
    std::string_view rest = address.substr(5);
    bool found = false;
    while (!rest.empty() && !found) {
        const std::size_t comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, eq);
        const std::string value = unescape(pair.substr(eq + 1));
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract) continue;
        if (value.size() + 1 > sizeof(sa.sun_path)) {
            error = "bus address too long";
            return -1;
        }
        std::memcpy(sa.sun_path + (abstract ? 1 : 0), value.data(), value.size());
        // An abstract name follows a NUL; a path ends with one.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + 1);
        found = true;
    }
    if (!found) {
        error = "bus address without a socket path";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
        int e = errno;
        if (e == EINPROGRESS || e == EAGAIN) {
            socklen_t size = sizeof(e);
            e = pollFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &size) == 0 ? e
                                                                                                         : ETIMEDOUT;
        }
        if (e != 0) {
            error = std::string("cannot connect to the bus: ") + std::strerror(e);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

Connection::~Connection() { close(); }

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<Connection> Connection::open(BusKind bus, std::chrono::milliseconds timeout, std::string& error) {
    std::string address;
    if (bus == BusKind::system) {
        const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        address = given && *given ? given : "unix:path=/var/run/dbus/system_bus_socket";
    } else if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
        address = given;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        const std::string socket = std::string(runtime) + "/bus";
        if (std::filesystem::is_socket(socket, ec)) address = "unix:path=" + socket;
    }
    if (address.empty()) {
        error = "no session bus";
        return nullptr;
    }
    return openAddress(address, timeout, error);
}

std::unique_ptr<Connection> Connection::openAddress(const std::string& address, std::chrono::milliseconds timeout,
                                                    std::string& error) {
    const auto deadline = Clock::now() + timeout;
    std::string_view rest = address;
    error = "empty bus address";
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view one = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        std::unique_ptr<Connection> c(new Connection());
        c->fd_ = connectUnix(one, deadline, error);
        if (c->fd_ < 0 || !c->authenticate(deadline, error)) continue;
        Message reply;
        if (!c->call(busCall("Hello"), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                     reply, error))
            continue;
        if (reply.type != MessageType::methodReturn || !reply.hasArgs("s")) {
            error = "the bus refused Hello: " + reply.errorText();
            continue;
        }
        c->uniqueName_ = std::string(reply.args[0].text);
        return c;
    }
    return nullptr;
}

bool Connection::writeAll(const std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pollFor(fd_, POLLOUT, deadline)) continue;
        error = n < 0 && errno != EAGAIN ? std::string("bus write failed: ") + std::strerror(errno)
                                         : "the bus did not take the message in time";
        close();
        return false;
    }
    return true;
}

bool Connection::authenticate(Clock::time_point deadline, std::string& error) {
    const std::string uid = std::to_string(::geteuid());
    std::string hello("\0AUTH EXTERNAL ", 15);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : uid) {
        hello += kHex[c >> 4];
        hello += kHex[c & 15];
    }
    hello += "\r\n";
    if (!writeAll(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), deadline, error)) return false;
    std::string line;
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        if (line.size() > 512) {
            error = "the bus's answer to the authentication is too long";
            return false;
        }
        char c = 0;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        if (n == 1) {
            line += c;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pollFor(fd_, POLLIN, deadline)) continue;
        error = "the bus did not answer the authentication";
        close();
        return false;
    }
    if (line.rfind("OK ", 0) != 0) {
        error = "the bus refused the authentication";
        close();
        return false;
    }
    static constexpr char kBegin[] = "BEGIN\r\n";
    return writeAll(reinterpret_cast<const std::uint8_t*>(kBegin), sizeof(kBegin) - 1, deadline, error);
}

std::uint32_t Connection::send(const OutgoingMessage& message, Clock::time_point deadline, std::string& error) {
    if (fd_ < 0) {
        error = "the bus connection is closed";
        return 0;
    }
    const std::uint32_t serial = nextSerial_++;
    if (nextSerial_ == 0) nextSerial_ = 1;
    const Buffer wire = encode(message, serial);
    return writeAll(wire.data(), wire.size(), deadline, error) ? serial : 0;
}

bool Connection::waitReadable(Clock::time_point deadline) const { return fd_ >= 0 && pollFor(fd_, POLLIN, deadline); }

bool Connection::receiveAvailable(std::deque<Message>& out, std::string& error) {
    if (fd_ < 0) {
        error = "the bus connection is closed";
        return false;
    }
    std::uint8_t chunk[16384];
    std::size_t readNow = 0;
    bool closed = false;
    // What one call reads is bounded, so that a peer that floods the bus cannot hold the reader here.
    while (readNow < (1u << 20)) {
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n > 0) {
            input_.insert(input_.end(), chunk, chunk + n);
            readNow += static_cast<std::size_t>(n);
            wipeBytes(chunk, static_cast<std::size_t>(n));
            if (input_.size() >= 16) {
                const std::size_t size = messageSize(std::span<const std::uint8_t, 16>(input_.data(), 16));
                if (size == 0) break;  // refused below
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // Whole messages are taken from the front, and what they took is erased once.
    std::size_t at = 0;
    bool valid = true;
    while (input_.size() - at >= 16) {
        const std::size_t size = messageSize(std::span<const std::uint8_t, 16>(input_.data() + at, 16));
        if (size == 0) {
            error = "the bus sent a message beyond the bounds or not valid";
            valid = false;
            break;
        }
        if (input_.size() - at < size) break;
        const auto begin = input_.begin() + static_cast<std::ptrdiff_t>(at);
        Buffer one(begin, begin + static_cast<std::ptrdiff_t>(size));
        at += size;
        Message message;
        if (!decode(std::move(one), message, error)) {
            valid = false;
            break;
        }
        out.push_back(std::move(message));
    }
    if (!valid) {
        close();
        return false;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
    if (closed) {
        error = "the bus closed the connection";
        close();
        return false;
    }
    return true;
}

bool Connection::call(const OutgoingMessage& message, std::chrono::milliseconds timeout, Message& reply,
                      std::string& error, std::string_view owner) {
    const auto deadline = Clock::now() + timeout;
    const std::uint32_t serial = send(message, deadline, error);
    if (serial == 0) return false;
    const std::string from = replySender(message, owner);
    std::size_t keptBytes = 0;
    for (const Message& m : received_) keptBytes += m.data.size();
    bool found = false;
    for (;;) {
        std::deque<Message> incoming;
        const bool ok = receiveAvailable(incoming, error);
        for (auto& m : incoming) {
            if (!found && isReplyTo(m, serial, from)) {
                reply = std::move(m);
                found = true;
                continue;
            }
            if (!std::any_of(kept_.begin(), kept_.end(), [&](const SignalKind& k) { return k.matches(m); }))
                continue;
            keptBytes += m.data.size();
            received_.push_back(std::move(m));
            while (received_.size() > kMaxKept || keptBytes > kMaxKeptBytes) {
                keptBytes -= received_.front().data.size();
                received_.pop_front();
            }
        }
        if (found) return true;
        if (!ok) return false;
        // A peer that keeps the socket busy keeps it readable: the deadline is checked on its own.
        if (Clock::now() >= deadline || !waitReadable(deadline)) {
            error = "no reply from the bus in time to " + message.member;
            return false;
        }
    }
}

}  // namespace hearthcore::dbus
