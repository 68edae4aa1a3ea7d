// A value of one of two types: `left` or `right`.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace hearthcore {

template <typename Left, typename Right>
class Either {
public:
    static Either left(Left value) { return Either(std::in_place_index<0>, std::move(value)); }
    static Either right(Right value) { return Either(std::in_place_index<1>, std::move(value)); }

    bool isLeft() const noexcept { return value_.index() == 0; }
    bool isRight() const noexcept { return value_.index() == 1; }

    // The value of `left`, nothing for `right`.
    std::optional<Left> leftValue() const {
        if (!isLeft()) return std::nullopt;
        return std::get<0>(value_);
    }
    // The value of `right`, nothing for `left`.
    std::optional<Right> rightValue() const {
        if (!isRight()) return std::nullopt;
        return std::get<1>(value_);
    }

    friend bool operator==(const Either &, const Either &) = default;

private:
    template <std::size_t I, typename T>
    Either(std::in_place_index_t<I> index, T &&value) : value_(index, std::forward<T>(value)) {}

    std::variant<Left, Right> value_;
};

}  // namespace hearthcore
