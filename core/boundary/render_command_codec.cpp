// Encoding and decoding of RenderCommand: its wire tag, then its fields in table order
// (element ids as unsigned 64-bit numbers, frame values as 32-bit floats, window geometry as
// 64-bit floats). Each command's fields are listed once below (sum_type.h) and walked by the
// visitors of wire_fields.h.
#include "core/boundary/codec.h"
#include "core/boundary/wire_fields.h"

namespace core {
namespace {

using C = RenderCommand;

// An attribute command: the element, then the value (scalars directly, records through their
// codec).
template <class Visit, class Command>
  requires MaybeConst<Command, AttributeCommand<Command::kind, typename Command::ValueType>>
void fields(Visit& visit, Command& c) {
  visit(c.id);
  visit(c.value);
}

// Commands whose only field is the element id.
template <class Visit, class Command>
  requires(MaybeConst<Command, CreateCommand<Command::kind>> || MaybeConst<Command, C::Remove>)
void fields(Visit& visit, Command& c) {
  visit(c.id);
}

template <class Visit, class Command>
  requires(MaybeConst<Command, C::AddEventListener> ||
           MaybeConst<Command, C::RemoveEventListener>)
void fields(Visit& visit, Command& c) {
  visit(c.id);
  visit(c.eventKind);
}

template <class Visit, MaybeConst<C::AppendChildren> Command>
void fields(Visit& visit, Command& c) {
  visit(c.parent);
  visit(c.children);
}

template <class Visit, MaybeConst<C::ApplyLayout> Command>
void fields(Visit& visit, Command& c) {
  visit(c.id);
  visit(c.x);
  visit(c.y);
  visit(c.width);
  visit(c.height);
}

template <class Visit, class Command>
  requires(MaybeConst<Command, C::CreateTextNode> || MaybeConst<Command, C::SetText>)
void fields(Visit& visit, Command& c) {
  visit(c.id);
  visit(c.text);
}

template <class Visit, MaybeConst<C::InsertAfter> Command>
void fields(Visit& visit, Command& c) {
  visit(c.parent);
  visit(c.child);
  visit(c.after);
}

template <class Visit, MaybeConst<C::InsertBefore> Command>
void fields(Visit& visit, Command& c) {
  visit(c.parent);
  visit(c.child);
  visit(c.before);
}

template <class Visit, MaybeConst<C::ReplaceWith> Command>
void fields(Visit& visit, Command& c) {
  visit(c.old);
  visit(c.newIds);
}

template <class Visit, MaybeConst<C::DebugLayoutInfo> Command>
void fields(Visit& visit, Command& c) {
  visit(c.elementId);
  visit(c.layoutNodeId);
  visit(c.debugId);
  visit(c.debugColor);
}

}  // namespace

void write(WireWriter& w, const RenderCommand& v) {
  w.i32(static_cast<std::int32_t>(v.kind()));
  FieldWriter writer(w);
  std::visit([&](const auto& c) { fields(writer, c); }, v.value);
}

void read(WireReader& r, RenderCommand& out) {
  const std::int32_t tag = r.case_number("RenderCommand", kLastRenderCommandKind);
  if (!r.ok()) return;
  FieldReader reader(r);
  read_alternative(r, static_cast<std::size_t>(tag - 1), out.value,
                   [&](WireReader&, auto& c) { fields(reader, c); });
}

}  // namespace core
