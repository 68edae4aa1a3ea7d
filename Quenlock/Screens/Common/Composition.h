// Writing transformations as pipelines, left to right:
//   x | f          gives f(x);
//   f >> g         the function x -> g(f(x)) (it holds both);
//   f + g          the same, for two functions of one type onto itself;
//   update + next  for two in-place updates of one type: the first, then the second, on the same value.
// The operators live in their own namespace; a file that wants them says `using namespace quenlock::composition`.
#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace quenlock::composition {

namespace detail {
// A callable with one plain call operator (a lambda, a function object) or a function pointer: never a
// stream, a number or a flag set, so the operators leave those alone.
template <class F>
concept Callable = std::is_function_v<std::remove_pointer_t<std::remove_cvref_t<F>>> || requires {
    &std::remove_cvref_t<F>::operator();
} || requires {
    typename std::remove_cvref_t<F>::IsComposition;
};

// f then g, holding both.
template <class F, class G>
struct Composed {
    using IsComposition = void;
    F f;
    G g;
    template <class... A>
    decltype(auto) operator()(A &&...arguments) const {
        return std::invoke(g, std::invoke(f, std::forward<A>(arguments)...));
    }
};
}  // namespace detail

template <class X, class F>
requires detail::Callable<F> && std::invocable<F, X>
decltype(auto) operator|(X &&x, F &&f) {
    return std::invoke(std::forward<F>(f), std::forward<X>(x));
}

template <class F, class G>
requires detail::Callable<F> && detail::Callable<G>
auto operator>>(F f, G g) {
    return detail::Composed<std::decay_t<F>, std::decay_t<G>>{std::move(f), std::move(g)};
}

template <class A>
std::function<A(A)> operator+(std::function<A(A)> f, std::function<A(A)> g) {
    return [f = std::move(f), g = std::move(g)](A value) { return g(f(std::move(value))); };
}

template <class A>
std::function<void(A &)> operator+(std::function<void(A &)> first, std::function<void(A &)> second) {
    return [first = std::move(first), second = std::move(second)](A &value) {
        first(value);
        second(value);
    };
}

}  // namespace quenlock::composition
