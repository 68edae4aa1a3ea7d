#include "Quenlock/Link/ProxySupport.h"

#include <array>
#include <cstdio>
#include <random>

namespace quenlock::proxy {

using hearthcore::ExecutionContext;
using hearthcore::SharedError;

Value textDictionary(const std::optional<std::map<std::string, std::string>> &d) {
    if (!d) return Value();
    hearthcore::archive::Dictionary out;
    for (const auto &[k, v] : *d) hearthcore::archive::set(out, k, Value(v));
    return Value(std::move(out));
}

SharedError missingReply(const char *what) {
    return SharedError::generalError(std::string("the helper's reply carries no ") + what);
}

Future<Unit> noValue(const Future<Values> &reply) {
    return reply.map(ExecutionContext::immediate(), [](const Values &) { return Unit{}; });
}

Future<std::string> requiredText(const Future<Values> &reply, const char *what) {
    return reply.flatMap(ExecutionContext::immediate(), [what](const Values &v) {
        auto s = textAt(v, 0);
        if (!s) return Future<std::string>::failed(missingReply(what));
        return Future<std::string>::succeeded(std::move(*s));
    });
}

Future<std::optional<std::string>> optionalText(const Future<Values> &reply) {
    return reply.map(ExecutionContext::immediate(), [](const Values &v) { return textAt(v, 0); });
}

Future<std::string> textOrEmpty(const Future<Values> &reply) {
    return reply.map(ExecutionContext::immediate(), [](const Values &v) { return textAt(v, 0).value_or(""); });
}

Future<bool> requiredFlag(const Future<Values> &reply, const char *what) {
    return reply.flatMap(ExecutionContext::immediate(), [what](const Values &v) {
        auto b = flagAt(v, 0);
        if (!b) return Future<bool>::failed(missingReply(what));
        return Future<bool>::succeeded(*b);
    });
}

Future<int64_t> requiredInteger(const Future<Values> &reply, const char *what) {
    return reply.flatMap(ExecutionContext::immediate(), [what](const Values &v) {
        auto n = integerAt(v, 0);
        if (!n) return Future<int64_t>::failed(missingReply(what));
        return Future<int64_t>::succeeded(*n);
    });
}

Future<std::vector<std::string>> requiredTexts(const Future<Values> &reply, const char *what) {
    using List = std::vector<std::string>;
    return reply.flatMap(ExecutionContext::immediate(), [what](const Values &v) {
        const Value *value = valueAt(v, 0);
        const auto *array = value ? value->get<hearthcore::archive::Array>() : nullptr;
        if (array == nullptr) return Future<List>::failed(missingReply(what));
        List out;
        for (const Value &e : *array)
            if (const auto *s = e.get<std::string>()) out.push_back(*s);
        return Future<List>::succeeded(std::move(out));
    });
}

std::string newUuid() {
    static thread_local std::random_device device;
    std::array<unsigned char, 16> b{};
    for (size_t i = 0; i < b.size(); i += 4) {
        const unsigned int r = device();
        for (size_t j = 0; j < 4; ++j) b[i + j] = static_cast<unsigned char>(r >> (8 * j));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace quenlock::proxy
