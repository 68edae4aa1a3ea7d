// A value or a SharedError, the outcome of every operation that can fail.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Hearthcore/Core/Foundation/SharedError.h"

namespace hearthcore {

// The value of operations that only succeed or fail.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

template <class T>
class Result {
    static_assert(!std::is_same_v<T, SharedError>, "a Result holds a value or a SharedError, not two errors");

public:
    using Value = T;

    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit on purpose
    Result(SharedError error) : storage_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(SharedError error) { return Result(std::move(error)); }

    bool isSuccess() const { return storage_.index() == 0; }
    bool hasError() const { return storage_.index() == 1; }
    // The value, or nothing when this holds an error.
    std::optional<T> possibleValue() const {
        if (hasError()) return std::nullopt;
        return std::get<0>(storage_);
    }
    // Only valid when isSuccess() / hasError() respectively.
    const T &value() const & { return std::get<0>(storage_); }
    T &&value() && { return std::get<0>(std::move(storage_)); }
    const SharedError &error() const { return std::get<1>(storage_); }

private:
    std::variant<T, SharedError> storage_;
};

}  // namespace hearthcore
