// Helpers for the boundary's enumerations whose cases carry fields. Each such enumeration is a
// value type holding a std::variant of one small struct per case, declared in case-number
// order, so that the case number is the variant index plus one.
#pragma once

#include <concepts>
#include <type_traits>
#include <variant>

namespace core {

// True when T (after removing references and cv) is one of the alternatives of Variant.
template <class T, class Variant>
inline constexpr bool is_case_of_v = false;
template <class T, class... Cases>
inline constexpr bool is_case_of_v<T, std::variant<Cases...>> =
    (std::same_as<std::remove_cvref_t<T>, Cases> || ...);

template <class T, class Variant>
concept CaseOf = is_case_of_v<T, Variant>;

}  // namespace core
