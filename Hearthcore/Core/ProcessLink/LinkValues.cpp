#include "Hearthcore/Core/ProcessLink/LinkValues.h"

namespace hearthcore::link {

const archive::Value *valueAt(const Values &v, std::size_t i) {
    if (i >= v.size() || v[i].isNull()) return nullptr;
    return &v[i];
}

std::optional<std::string> textAt(const Values &v, std::size_t i) {
    const archive::Value *value = valueAt(v, i);
    const auto *s = value ? value->get<std::string>() : nullptr;
    if (s == nullptr) return std::nullopt;
    return *s;
}

std::optional<std::int64_t> integerAt(const Values &v, std::size_t i) {
    const archive::Value *value = valueAt(v, i);
    if (value == nullptr) return std::nullopt;
    if (const auto *n = value->get<std::int64_t>()) return *n;
    if (const auto *u = value->get<std::uint64_t>()) return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

std::optional<bool> flagAt(const Values &v, std::size_t i) {
    const archive::Value *value = valueAt(v, i);
    const auto *b = value ? value->get<bool>() : nullptr;
    if (b == nullptr) return std::nullopt;
    return *b;
}

}  // namespace hearthcore::link
