#include "Hearthcore/Core/Model/ModelSupport.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore::model {

// Fields are constant while their object lives; during its destruction they may be written (no const object
// is under destruction any more).
void wipeField(const std::optional<std::string> &field) noexcept {
    if (field) wipe(const_cast<std::string &>(*field));
}

void wipeField(const Json &field) noexcept {
    JsonHelpers::wipeTexts(const_cast<Json &>(field));
}

std::string newUuid() {
    static std::once_flag once;
    std::call_once(once, [] { [[maybe_unused]] const int rc = sodium_init(); });
    std::array<uint8_t, 16> b{};
    randombytes_buf(b.data(), b.size());
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

std::shared_ptr<const std::string> sharedText(std::string text) {
    thread_local std::shared_ptr<const std::string> last;
    if (!last || *last != text) last = std::make_shared<const std::string>(std::move(text));
    return last;
}

Date now() {
    return Date(std::chrono::system_clock::now());
}

bool containsText(std::string_view haystack, std::string_view needle) {
    if (haystack.empty() || needle.empty()) return false;
    return haystack.find(needle) != std::string_view::npos;
}

const Json *member(const Json &dict, std::string_view key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &*it;
}

std::optional<std::string> textMember(const Json &dict, std::string_view key) {
    const Json *v = member(dict, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<Date> dateFromMillis(const Json *value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return Date(std::chrono::duration<double>(value->get<double>() / 1000.0));
}

double millisFromDate(Date date) {
    return date.time_since_epoch().count() * 1000.0;
}

bool sameValue(const Json &a, const Json &b) {
    if (a.type() != b.type() || a.is_structured()) return false;
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    return a == b;
}

bool keptUnreadable(const Json &kept, std::string_view key, TypeCheck expected) {
    const Json *v = member(kept, key);
    return v != nullptr && !v->is_null() && !expected(*v);
}

void writeField(Json &out, const Json &kept, const std::string &key, std::optional<Json> value, TypeCheck expected) {
    if (value) {
        out[key] = std::move(*value);
    } else if (keptUnreadable(kept, key, expected)) {
        out[key] = *member(kept, key);
    } else {
        out[key] = nullptr;
    }
}

archive::Dictionary toArchiveDictionary(const Json &dict) {
    archive::Value v = archive::fromJson(dict);
    if (auto d = v.get<archive::Dictionary>()) return *d;
    return {};
}

std::optional<Json> fromArchiveDictionary(const archive::Dictionary &dict) {
    auto j = archive::toOrderedJson(archive::Value(dict));
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

Json textOrNullJson(const std::optional<std::string> &text) {
    return text ? Json(*text) : Json(nullptr);
}

archive::Value textOrNull(const std::optional<std::string> &text) {
    if (text) return archive::Value(*text);
    return archive::Value(archive::Null{});
}

}  // namespace hearthcore::model
