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

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"

namespace quenlock::proxy {

using hearthcore::Future;
using hearthcore::Unit;
using hearthcore::archive::Value;
using hearthcore::link::Values;

// Arguments, in the forms the helper's contract names.
inline Value text(const std::optional<std::string> &s) {
    return hearthcore::link::textOrNull(s);
}
template <class T>
Value object(const std::shared_ptr<T> &o) {
    return hearthcore::link::objectValue(o);
}
template <class T>
Value objects(const std::vector<std::shared_ptr<T>> &list) {
    return hearthcore::link::objectArray(list);
}
Value textDictionary(const std::optional<std::map<std::string, std::string>> &d);

// The failure of a reply that lacks a value the operation needs.
hearthcore::SharedError missingReply(const char *what);

// Reply values by position.
using hearthcore::link::flagAt;
using hearthcore::link::integerAt;
using hearthcore::link::objectAt;
using hearthcore::link::objectsAt;
using hearthcore::link::textAt;
using hearthcore::link::valueAt;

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
