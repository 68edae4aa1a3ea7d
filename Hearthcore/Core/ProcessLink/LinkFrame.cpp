#include "Hearthcore/Core/ProcessLink/LinkFrame.h"

#include <string.h>

#include <nlohmann/json.hpp>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore::link {

namespace {

using archive::Value;

const char *kindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::call:
            return "call";
        case FrameKind::send:
            return "send";
        case FrameKind::reply:
            return "reply";
        case FrameKind::refusal:
            return "refusal";
    }
    return "";
}

std::optional<FrameKind> kindFromName(std::string_view name) {
    for (FrameKind k : {FrameKind::call, FrameKind::send, FrameKind::reply, FrameKind::refusal})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

const std::string *text(const archive::Dictionary &d, std::string_view key) {
    const Value *v = archive::find(d, key);
    return v ? v->get<std::string>() : nullptr;
}

const int64_t *integer(const archive::Dictionary &d, std::string_view key) {
    const Value *v = archive::find(d, key);
    return v ? v->get<int64_t>() : nullptr;
}

}  // namespace

std::string encodeFrame(const Frame &frame) {
    archive::Dictionary d;
    d.emplace_back("kind", kindName(frame.kind));
    if (frame.kind != FrameKind::send) d.emplace_back("id", frame.id);
    d.emplace_back("selector", frame.selector);
    archive::Array parts;
    parts.reserve(frame.parts.size());
    for (const auto &p : frame.parts) parts.emplace_back(p);
    d.emplace_back("parts", Value(std::move(parts)));
    if (frame.error) {
        archive::Dictionary e;
        e.emplace_back("domain", frame.error->domain);
        e.emplace_back("code", frame.error->code);
        e.emplace_back("userInfo", archive::fromJson(frame.error->userInfo));
        d.emplace_back("error", Value(std::move(e)));
    }
    if (frame.kind == FrameKind::refusal) d.emplace_back("reason", frame.reason);
    if (frame.rowsPart) d.emplace_back("rowsPart", static_cast<int64_t>(*frame.rowsPart));
    std::string out = archive::archiveValue(Value(std::move(d)));
    if (frame.rowsPart && !out.empty()) {
        out.reserve(out.size() + 1 + frame.rows.size());
        out.push_back('\0');
        out += frame.rows;
    }
    return out;
}

std::optional<Frame> decodeFrame(std::string_view bytes, std::string &error, std::string_view *rowsOut) {
    // Compact rows follow the archive after a zero byte.
    std::optional<std::string_view> rows;
    if (const void *zero = ::memchr(bytes.data(), 0, bytes.size())) {
        const size_t at = static_cast<size_t>(static_cast<const char *>(zero) - bytes.data());
        rows = bytes.substr(at + 1);
        bytes = bytes.substr(0, at);
    }
    // The frame itself holds plain values only; the objects are inside its parts.
    auto root = archive::unarchiveValue(bytes, {std::string(archive::kArrayClass)});
    if (!root.ok()) {
        error = root.error;
        return std::nullopt;
    }
    const archive::Dictionary *d = root.value->get<archive::Dictionary>();
    if (d == nullptr) {
        error = "the frame is not a dictionary";
        return std::nullopt;
    }
    Frame f;
    const std::string *kind = text(*d, "kind");
    auto k = kind ? kindFromName(*kind) : std::nullopt;
    const std::string *selector = text(*d, "selector");
    if (!k || !selector) {
        error = "the frame has no kind or selector";
        return std::nullopt;
    }
    f.kind = *k;
    f.selector = *selector;
    if (f.kind != FrameKind::send) {
        const int64_t *id = integer(*d, "id");
        if (id == nullptr) {
            error = "the frame has no request id";
            return std::nullopt;
        }
        f.id = *id;
    }
    const Value *parts = archive::find(*d, "parts");
    const archive::Array *array = parts ? parts->get<archive::Array>() : nullptr;
    if (array == nullptr) {
        error = "the frame has no parts";
        return std::nullopt;
    }
    f.parts.reserve(array->size());
    for (const Value &p : *array) {
        const std::string *text = p.get<std::string>();
        if (text == nullptr) {
            error = "a part of the frame is not an archive";
            return std::nullopt;
        }
        f.parts.push_back(*text);
    }
    if (const Value *e = archive::find(*d, "error"); e && !e->isNull()) {
        const archive::Dictionary *ed = e->get<archive::Dictionary>();
        const std::string *domain = ed ? text(*ed, "domain") : nullptr;
        const int64_t *code = ed ? integer(*ed, "code") : nullptr;
        const Value *info = ed ? archive::find(*ed, "userInfo") : nullptr;
        auto json = info ? archive::toJson(*info) : std::nullopt;
        if (!domain || !code || !json || !json->is_object()) {
            error = "the frame's error is malformed";
            return std::nullopt;
        }
        f.error = LinkError{*domain, *code, std::move(*json)};
    }
    if (const std::string *reason = text(*d, "reason")) f.reason = *reason;
    const int64_t *rowsPart = integer(*d, "rowsPart");
    if (rowsPart != nullptr || rows) {
        if (rowsPart == nullptr || !rows || f.kind != FrameKind::reply || *rowsPart < 0 ||
            static_cast<uint64_t>(*rowsPart) >= f.parts.size() || !f.parts[size_t(*rowsPart)].empty()) {
            error = "the frame's rows do not match its parts";
            return std::nullopt;
        }
        f.rowsPart = static_cast<size_t>(*rowsPart);
        if (rowsOut != nullptr) {
            *rowsOut = *rows;
        } else {
            f.rows.assign(rows->data(), rows->size());
        }
    }
    return f;
}

std::vector<std::string> archiveParts(const Values &values) {
    std::vector<std::string> parts;
    parts.reserve(values.size());
    for (const Value &v : values) parts.push_back(archive::archiveValue(v));
    return parts;
}

std::optional<std::string> checkValues(const std::vector<Position> &positions, const Values &values,
                                       bool *missingRequired) {
    if (missingRequired) *missingRequired = false;
    if (values.size() != positions.size())
        return "expected " + std::to_string(positions.size()) + " values, got " + std::to_string(values.size());
    for (size_t i = 0; i < positions.size(); ++i)
        if (auto why = checkValue(positions[i], values[i], missingRequired)) return why;
    return std::nullopt;
}

DecodedParts decodeParts(const std::vector<Position> &positions, const std::vector<std::string> &parts,
                         std::optional<std::pair<size_t, Value>> given) {
    DecodedParts out;
    if (parts.size() != positions.size()) {
        out.error = "expected " + std::to_string(positions.size()) + " values, got " + std::to_string(parts.size());
        return out;
    }
    out.values.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (given && given->first == i) {
            out.values.push_back(std::move(given->second));
            continue;
        }
        auto decoded = archive::unarchiveValue(parts[i], positions[i].allowed);
        if (!decoded.ok()) {
            out.error = "\"" + positions[i].name + "\": " + decoded.error;
            return out;
        }
        out.values.push_back(std::move(*decoded.value));
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        if (given && given->first == i) continue;
        if (auto why = checkValue(positions[i], out.values[i], &out.missingRequired)) {
            out.error = *why;
            break;
        }
    }
    return out;
}

void wipe(std::string &bytes) {
    hearthcore::wipe(bytes);
}

void wipe(std::vector<std::string> &parts) {
    for (auto &p : parts) wipe(p);
}

namespace {

void wipeValue(archive::Value &v) {
    if (auto *s = std::get_if<std::string>(&v.v)) {
        wipe(*s);
    } else if (auto *a = std::get_if<archive::Array>(&v.v)) {
        for (auto &e : *a) wipeValue(e);
    } else if (auto *d = std::get_if<archive::Dictionary>(&v.v)) {
        for (auto &[key, value] : *d) wipeValue(value);
    }
}

}  // namespace

void wipeTexts(Values &values) {
    for (auto &v : values) wipeValue(v);
}

std::string withLengthPrefix(const std::string &archive) {
    std::string out;
    out.reserve(archive.size() + 4);
    auto n = static_cast<uint32_t>(archive.size());
    out.push_back(char((n >> 24) & 0xFF));
    out.push_back(char((n >> 16) & 0xFF));
    out.push_back(char((n >> 8) & 0xFF));
    out.push_back(char(n & 0xFF));
    out += archive;
    return out;
}

}  // namespace hearthcore::link
