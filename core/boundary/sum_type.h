// Helpers for the boundary's enumerations whose cases carry fields. Each such enumeration is a
// value type holding a std::variant of one small struct per case, declared in case-number
// order, so that the case number is the variant index plus one.
//
// A case's fields are listed once, in serialized order, by a function template
//
//   template <class Visit, MaybeConst<ShellEvent::Change> Event>
//   void fields(Visit& visit, Event& e) {
//     visit("element_id", e.elementId);
//     visit("value", e.value);
//   }
//
// which calls `visit` once per field (with the name the debug form shows, where it has one).
// The encoder walks it with a const case, the decoder with a mutable one, and the debug form
// with its own visitor, so the three cannot disagree on the fields or their order.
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

// R is T or const T: one field list serves reading (into a T) and writing (from a const T).
template <class R, class T>
concept MaybeConst = std::same_as<std::remove_const_t<R>, T>;

}  // namespace core
