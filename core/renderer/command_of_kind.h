// Building a command whose kind is known only at run time (from the element tag table or the
// attribute table). Internal to the renderer.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/boundary/render_command.h"

namespace core::command_of_kind_detail {

template <class C, class T>
concept AttributeOf = requires { typename C::ValueType; } &&
                      std::is_same_v<typename C::ValueType, std::decay_t<T>>;

template <class C>
concept CreateOnly = std::is_same_v<C, CreateCommand<C::kind>>;

template <class T, std::size_t... I>
std::optional<RenderCommand> attribute(RenderCommandKind kind, ElementId id, T&& value,
                                       std::index_sequence<I...>) {
  std::optional<RenderCommand> out;
  const auto try_one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    using C = std::variant_alternative_t<N, RenderCommand::Value>;
    if constexpr (AttributeOf<C, T>) {
      if (C::kind == kind) out.emplace(C{id, std::forward<T>(value)});
    }
  };
  (try_one(std::integral_constant<std::size_t, I>{}), ...);
  return out;
}

template <std::size_t... I>
std::optional<RenderCommand> create(RenderCommandKind kind, ElementId id,
                                    std::index_sequence<I...>) {
  std::optional<RenderCommand> out;
  const auto try_one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    using C = std::variant_alternative_t<N, RenderCommand::Value>;
    if constexpr (CreateOnly<C>) {
      if (C::kind == kind) out.emplace(C{id});
    }
  };
  (try_one(std::integral_constant<std::size_t, I>{}), ...);
  return out;
}

}  // namespace core::command_of_kind_detail

namespace core {

// The attribute command of `kind` for `id` carrying `value`; nullopt when `kind` is not an
// attribute command whose value is a T.
template <class T>
std::optional<RenderCommand> attribute_command(RenderCommandKind kind, ElementId id, T&& value) {
  return command_of_kind_detail::attribute(
      kind, id, std::forward<T>(value),
      std::make_index_sequence<std::variant_size_v<RenderCommand::Value>>{});
}

// The create command of `kind` for `id`; nullopt when `kind` is not a create command.
inline std::optional<RenderCommand> create_command(RenderCommandKind kind, ElementId id) {
  return command_of_kind_detail::create(
      kind, id, std::make_index_sequence<std::variant_size_v<RenderCommand::Value>>{});
}

}  // namespace core
