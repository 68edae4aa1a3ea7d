// The pieces every service proxy is made of: arguments put into the forms the helper's contract names, and one
// adapter per shape of reply that turns the helper's reply values into the value of the operation's future. An
// error reply has already failed the call's future with the helper's error, which passes through unchanged.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Foundation/Future.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Foundation/SharedError.h"
#include "Core/ProcessLink/LinkFrame.h"

namespace quenlock::proxy {

using hearthcore::Future;
using hearthcore::Unit;
using hearthcore::archive::Value;
using hearthcore::link::Values;

// Arguments.
inline Value text(const std::optional<std::string> &s) {
    return s ? Value(*s) : Value();
}
template <class T>
Value object(const std::shared_ptr<T> &o) {
    return Value(std::shared_ptr<const hearthcore::archive::Codable>(o));
}
template <class T>
Value objects(const std::vector<std::shared_ptr<T>> &list) {
    hearthcore::archive::Array out;
    out.reserve(list.size());
    for (const auto &o : list) out.push_back(object(o));
    return Value(std::move(out));
}
Value textDictionary(const std::optional<std::map<std::string, std::string>> &d);

// The failure of a reply that lacks a value the operation needs.
hearthcore::SharedError missingReply(const char *what);

// Reply values by position; nothing when absent, null or of another kind.
const Value *at(const Values &v, size_t i);
std::optional<std::string> textAt(const Values &v, size_t i);
std::optional<int64_t> integerAt(const Values &v, size_t i);
std::optional<bool> flagAt(const Values &v, size_t i);
template <class T>
std::shared_ptr<T> objectAt(const Values &v, size_t i) {
    const Value *value = at(v, i);
    if (value == nullptr) return nullptr;
    auto o = value->get<std::shared_ptr<const hearthcore::archive::Codable>>();
    if (o == nullptr) return nullptr;
    return std::const_pointer_cast<T>(std::dynamic_pointer_cast<const T>(*o));
}
// The elements of class T; nothing when the position holds no list.
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> objectsAt(const Values &v, size_t i) {
    const Value *value = at(v, i);
    const auto *array = value ? value->get<hearthcore::archive::Array>() : nullptr;
    if (array == nullptr) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(array->size());
    for (const Value &e : *array) {
        auto o = e.get<std::shared_ptr<const hearthcore::archive::Codable>>();
        if (o == nullptr) continue;
        if (auto t = std::dynamic_pointer_cast<const T>(*o)) out.push_back(std::const_pointer_cast<T>(t));
    }
    return out;
}

// Reply adapters, one per shape.
Future<Unit> noValue(const Future<Values> &reply);
Future<std::string> requiredText(const Future<Values> &reply, const char *what);
Future<std::optional<std::string>> optionalText(const Future<Values> &reply);
Future<std::string> textOrEmpty(const Future<Values> &reply);
Future<bool> requiredFlag(const Future<Values> &reply, const char *what);
Future<int64_t> requiredInteger(const Future<Values> &reply, const char *what);
Future<std::vector<std::string>> requiredTexts(const Future<Values> &reply, const char *what);

template <class T>
Future<std::shared_ptr<T>> requiredObject(const Future<Values> &reply, const char *what) {
    return reply.flatMap(hearthcore::ExecutionContext::immediate(), [what](const Values &v) {
        auto o = objectAt<T>(v, 0);
        if (!o) return Future<std::shared_ptr<T>>::failed(missingReply(what));
        return Future<std::shared_ptr<T>>::succeeded(std::move(o));
    });
}
template <class T>
Future<std::shared_ptr<T>> optionalObject(const Future<Values> &reply) {
    return reply.map(hearthcore::ExecutionContext::immediate(), [](const Values &v) { return objectAt<T>(v, 0); });
}
template <class T>
Future<std::vector<std::shared_ptr<T>>> requiredObjects(const Future<Values> &reply, const char *what) {
    using List = std::vector<std::shared_ptr<T>>;
    return reply.flatMap(hearthcore::ExecutionContext::immediate(), [what](const Values &v) {
        auto list = objectsAt<T>(v, 0);
        if (!list) return Future<List>::failed(missingReply(what));
        return Future<List>::succeeded(std::move(*list));
    });
}
template <class T>
Future<std::vector<std::shared_ptr<T>>> objectsOrEmpty(const Future<Values> &reply) {
    return reply.map(hearthcore::ExecutionContext::immediate(),
                     [](const Values &v) { return objectsAt<T>(v, 0).value_or(std::vector<std::shared_ptr<T>>{}); });
}

// A new random identifier in upper-case canonical form (8-4-4-4-12 hexadecimal digits).
std::string newUuid();

}  // namespace quenlock::proxy
