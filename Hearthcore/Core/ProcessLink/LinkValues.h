// The values of a message, written and read by position: the helper reads its arguments and writes its replies
// with these, and the app's proxies write their arguments and read the replies. A reader gives nothing for a
// position that is absent, null or of another kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"

namespace hearthcore::link {

// Writing.
template <class T>
archive::Value objectValue(const std::shared_ptr<T> &o) {
    return archive::Value(std::shared_ptr<const archive::Codable>(o));
}
template <class T>
archive::Value objectArray(const std::vector<std::shared_ptr<T>> &list) {
    archive::Array out;
    out.reserve(list.size());
    for (const auto &o : list) out.push_back(objectValue(o));
    return archive::Value(std::move(out));
}
inline archive::Value textOrNull(const std::optional<std::string> &s) {
    return s ? archive::Value(*s) : archive::Value(archive::Null{});
}

// Reading.
HEARTHCORE_EXPORT const archive::Value *valueAt(const Values &v, std::size_t i);
HEARTHCORE_EXPORT std::optional<std::string> textAt(const Values &v, std::size_t i);
// A signed integer, or an unsigned one read as signed.
HEARTHCORE_EXPORT std::optional<std::int64_t> integerAt(const Values &v, std::size_t i);
HEARTHCORE_EXPORT std::optional<bool> flagAt(const Values &v, std::size_t i);

template <class T>
std::shared_ptr<T> objectAt(const Values &v, std::size_t i) {
    const archive::Value *value = valueAt(v, i);
    if (value == nullptr) return nullptr;
    auto o = value->get<std::shared_ptr<const archive::Codable>>();
    if (o == nullptr) return nullptr;
    return std::const_pointer_cast<T>(std::dynamic_pointer_cast<const T>(*o));
}
// The elements of class T, the others left out; nothing when the position holds no list.
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> objectsAt(const Values &v, std::size_t i) {
    const archive::Value *value = valueAt(v, i);
    const auto *array = value ? value->get<archive::Array>() : nullptr;
    if (array == nullptr) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(array->size());
    for (const archive::Value &e : *array) {
        auto o = e.get<std::shared_ptr<const archive::Codable>>();
        if (o == nullptr || *o == nullptr) continue;
        if constexpr (std::is_final_v<std::remove_const_t<T>>) {
            // Lists such as search results run to thousands: a class without descendants is told by its type.
            const archive::Codable &held = **o;
            if (typeid(held) == typeid(std::remove_const_t<T>))
                out.push_back(std::const_pointer_cast<T>(std::static_pointer_cast<const T>(*o)));
        } else if (auto t = std::dynamic_pointer_cast<const T>(*o)) {
            out.push_back(std::const_pointer_cast<T>(t));
        }
    }
    return out;
}

}  // namespace hearthcore::link
