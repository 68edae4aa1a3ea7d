// Small helpers on lists.
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

namespace hearthcore {

// One element chosen uniformly at random, or nothing for an empty list. Not for secrets.
template <class T>
std::optional<T> random(const std::vector<T> &items) {
    if (items.empty()) return std::nullopt;
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, items.size() - 1);
    return items[pick(engine)];
}

// A copy without any element equal to `value`; the others keep their order.
template <class T>
std::vector<T> arrayRemovingObject(const std::vector<T> &items, const T &value) {
    std::vector<T> out;
    out.reserve(items.size());
    std::copy_if(items.begin(), items.end(), std::back_inserter(out), [&](const T &item) { return !(item == value); });
    return out;
}

}  // namespace hearthcore
