// Encoding and decoding of RenderCommand: its wire tag, then its fields in table order
// (element ids as unsigned 64-bit numbers, frame values as 32-bit floats, window geometry as
// 64-bit floats).
#include <string>
#include <type_traits>

#include "core/boundary/codec.h"

namespace core {
namespace {

using C = RenderCommand;

void write_ids(WireWriter& w, const std::vector<ElementId>& ids) {
  w.count(ids.size());
  for (const ElementId id : ids) w.u64(id);
}

std::vector<ElementId> read_ids(WireReader& r) {
  const std::size_t n = r.count(sizeof(ElementId));
  std::vector<ElementId> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n && r.ok(); ++i) ids.push_back(r.u64());
  return ids;
}

// The value of an attribute command: scalars directly, records through their codec.
template <class T>
void write_value(WireWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else {
    write(w, v);
  }
}

template <class T>
void read_value(WireReader& r, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = r.boolean();
  } else if constexpr (std::is_same_v<T, double>) {
    out = r.f64();
  } else {
    read(r, out);
  }
}

template <RenderCommandKind K, class T>
void write_fields(WireWriter& w, const AttributeCommand<K, T>& c) {
  w.u64(c.id);
  write_value(w, c.value);
}
template <RenderCommandKind K, class T>
void read_fields(WireReader& r, AttributeCommand<K, T>& c) {
  c.id = r.u64();
  read_value(r, c.value);
}

template <RenderCommandKind K>
void write_fields(WireWriter& w, const CreateCommand<K>& c) {
  w.u64(c.id);
}
template <RenderCommandKind K>
void read_fields(WireReader& r, CreateCommand<K>& c) {
  c.id = r.u64();
}

void write_fields(WireWriter& w, const C::AddEventListener& c) {
  w.u64(c.id);
  write(w, c.eventKind);
}
void read_fields(WireReader& r, C::AddEventListener& c) {
  c.id = r.u64();
  read(r, c.eventKind);
}

void write_fields(WireWriter& w, const C::RemoveEventListener& c) {
  w.u64(c.id);
  write(w, c.eventKind);
}
void read_fields(WireReader& r, C::RemoveEventListener& c) {
  c.id = r.u64();
  read(r, c.eventKind);
}

void write_fields(WireWriter& w, const C::AppendChildren& c) {
  w.u64(c.parent);
  write_ids(w, c.children);
}
void read_fields(WireReader& r, C::AppendChildren& c) {
  c.parent = r.u64();
  c.children = read_ids(r);
}

void write_fields(WireWriter& w, const C::ApplyLayout& c) {
  w.u64(c.id);
  w.f32(c.x);
  w.f32(c.y);
  w.f32(c.width);
  w.f32(c.height);
}
void read_fields(WireReader& r, C::ApplyLayout& c) {
  c.id = r.u64();
  c.x = r.f32();
  c.y = r.f32();
  c.width = r.f32();
  c.height = r.f32();
}

void write_fields(WireWriter& w, const C::CreateTextNode& c) {
  w.u64(c.id);
  w.text(c.text);
}
void read_fields(WireReader& r, C::CreateTextNode& c) {
  c.id = r.u64();
  c.text = r.text();
}

void write_fields(WireWriter& w, const C::SetText& c) {
  w.u64(c.id);
  w.text(c.text);
}
void read_fields(WireReader& r, C::SetText& c) {
  c.id = r.u64();
  c.text = r.text();
}

void write_fields(WireWriter& w, const C::InsertAfter& c) {
  w.u64(c.parent);
  w.u64(c.child);
  w.u64(c.after);
}
void read_fields(WireReader& r, C::InsertAfter& c) {
  c.parent = r.u64();
  c.child = r.u64();
  c.after = r.u64();
}

void write_fields(WireWriter& w, const C::InsertBefore& c) {
  w.u64(c.parent);
  w.u64(c.child);
  w.u64(c.before);
}
void read_fields(WireReader& r, C::InsertBefore& c) {
  c.parent = r.u64();
  c.child = r.u64();
  c.before = r.u64();
}

void write_fields(WireWriter& w, const C::Remove& c) { w.u64(c.id); }
void read_fields(WireReader& r, C::Remove& c) { c.id = r.u64(); }

void write_fields(WireWriter& w, const C::ReplaceWith& c) {
  w.u64(c.old);
  write_ids(w, c.newIds);
}
void read_fields(WireReader& r, C::ReplaceWith& c) {
  c.old = r.u64();
  c.newIds = read_ids(r);
}

void write_fields(WireWriter& w, const C::DebugLayoutInfo& c) {
  w.u64(c.elementId);
  w.u64(c.layoutNodeId);
  w.u32(c.debugId);
  write(w, c.debugColor);
}
void read_fields(WireReader& r, C::DebugLayoutInfo& c) {
  c.elementId = r.u64();
  c.layoutNodeId = r.u64();
  c.debugId = r.u32();
  read(r, c.debugColor);
}

}  // namespace

void write(WireWriter& w, const RenderCommand& v) {
  w.i32(static_cast<std::int32_t>(v.kind()));
  std::visit([&](const auto& c) { write_fields(w, c); }, v.value);
}

void read(WireReader& r, RenderCommand& out) {
  const std::int32_t tag = r.case_number("RenderCommand", kLastRenderCommandKind);
  if (!r.ok()) return;
  read_alternative(r, static_cast<std::size_t>(tag - 1), out.value,
                   [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

}  // namespace core
