// Encoding and decoding of ShellEvent: its case number, then the fields of the case.
#include "core/boundary/codec.h"

namespace core {
namespace {

using E = ShellEvent;

// Cases without fields.
template <class T>
  requires std::is_empty_v<T>
void write_fields(WireWriter&, const T&) {}
template <class T>
  requires std::is_empty_v<T>
void read_fields(WireReader&, T&) {}

// Cases whose only field is the element id.
template <class T>
  requires(std::is_same_v<T, E::Click> || std::is_same_v<T, E::Close> ||
           std::is_same_v<T, E::Popped> || std::is_same_v<T, E::TopbarItemActivate>)
void write_fields(WireWriter& w, const T& c) {
  w.u64(c.elementId);
}
template <class T>
  requires(std::is_same_v<T, E::Click> || std::is_same_v<T, E::Close> ||
           std::is_same_v<T, E::Popped> || std::is_same_v<T, E::TopbarItemActivate>)
void read_fields(WireReader& r, T& c) {
  c.elementId = r.u64();
}

// Cases with the element id and a text.
void write_fields(WireWriter& w, const E::Change& c) {
  w.u64(c.elementId);
  w.text(c.value);
}
void read_fields(WireReader& r, E::Change& c) {
  c.elementId = r.u64();
  c.value = r.text();
}
void write_fields(WireWriter& w, const E::Input& c) {
  w.u64(c.elementId);
  w.text(c.value);
}
void read_fields(WireReader& r, E::Input& c) {
  c.elementId = r.u64();
  c.value = r.text();
}
void write_fields(WireWriter& w, const E::QrDetected& c) {
  w.u64(c.elementId);
  w.text(c.payload);
}
void read_fields(WireReader& r, E::QrDetected& c) {
  c.elementId = r.u64();
  c.payload = r.text();
}

void write_fields(WireWriter& w, const E::WindowResize& c) {
  w.u64(c.elementId);
  w.f64(c.width);
  w.f64(c.height);
}
void read_fields(WireReader& r, E::WindowResize& c) {
  c.elementId = r.u64();
  c.width = r.f64();
  c.height = r.f64();
}

}  // namespace

void write(WireWriter& w, const ShellEvent& v) {
  w.i32(static_cast<std::int32_t>(v.kind()));
  std::visit([&](const auto& c) { write_fields(w, c); }, v.value);
}

void read(WireReader& r, ShellEvent& out) {
  const std::int32_t tag = r.case_number("ShellEvent", kLastShellEventKind);
  if (!r.ok()) return;
  read_alternative(r, static_cast<std::size_t>(tag - 1), out.value,
                   [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

}  // namespace core
