// Encoding and decoding of the callback records and the style records.
#include "core/boundary/codec.h"

#include <string_view>

namespace core {
namespace {

template <class E>
void write_enum(WireWriter& w, E v) {
  w.i32(static_cast<std::int32_t>(v));
}

template <class E>
void read_enum(WireReader& r, E& out, std::string_view type_name, std::int32_t last) {
  const std::int32_t n = r.case_number(type_name, last);
  if (r.ok()) out = static_cast<E>(n);
}

// Writes an enumeration with fields: its case number, then the fields of the case.
template <class Sum, class WriteFields>
void write_sum(WireWriter& w, const Sum& v, WriteFields&& write_fields) {
  w.i32(static_cast<std::int32_t>(v.value.index()) + 1);
  std::visit([&](const auto& c) { write_fields(w, c); }, v.value);
}

template <class Sum, class ReadFields>
void read_sum(WireReader& r, Sum& out, std::string_view type_name, ReadFields&& read_fields) {
  constexpr auto last = static_cast<std::int32_t>(std::variant_size_v<typename Sum::Value>);
  const std::int32_t n = r.case_number(type_name, last);
  if (!r.ok()) return;
  read_alternative(r, static_cast<std::size_t>(n - 1), out.value, read_fields);
}

}  // namespace

// ---- Texts and bytes ----

void write(WireWriter& w, const std::string& v) { w.text(v); }
void read(WireReader& r, std::string& out) { out = r.text(); }
void write(WireWriter& w, const Bytes& v) { w.bytes(v); }
void read(WireReader& r, Bytes& out) { out = r.bytes(); }

// ---- HTTP ----

void write(WireWriter& w, const HttpHeader& v) {
  w.text(v.name);
  w.text(v.value);
}
void read(WireReader& r, HttpHeader& out) {
  out.name = r.text();
  out.value = r.text();
}

void write(WireWriter& w, const HttpCallbackResponse& v) {
  w.u16(v.status);
  write(w, v.headers);
  w.bytes(v.body);
}
void read(WireReader& r, HttpCallbackResponse& out) {
  out.status = r.u16();
  read(r, out.headers);
  out.body = r.bytes();
}

// ---- Screens ----

void write(WireWriter& w, const ScreenBounds& v) {
  w.f64(v.x);
  w.f64(v.y);
  w.f64(v.width);
  w.f64(v.height);
}
void read(WireReader& r, ScreenBounds& out) {
  out.x = r.f64();
  out.y = r.f64();
  out.width = r.f64();
  out.height = r.f64();
}

void write(WireWriter& w, const Screen& v) {
  write(w, v.full);
  write(w, v.safeArea);
}
void read(WireReader& r, Screen& out) {
  read(r, out.full);
  read(r, out.safeArea);
}

void write(WireWriter& w, const ScreenInfo& v) {
  write(w, v.primary);
  write(w, v.others);
}
void read(WireReader& r, ScreenInfo& out) {
  read(r, out.primary);
  read(r, out.others);
}

// ---- Dialogs and the application menu ----

void write(WireWriter& w, const DialogButtonId& v) { write_enum(w, v); }
void read(WireReader& r, DialogButtonId& out) { read_enum(r, out, "DialogButtonId", 3); }

void write(WireWriter& w, const DialogButton& v) {
  write(w, v.id);
  w.text(v.label);
}
void read(WireReader& r, DialogButton& out) {
  read(r, out.id);
  out.label = r.text();
}

namespace {
void write_fields(WireWriter& w, const DialogResult::Actioned& c) { write(w, c.id); }
void write_fields(WireWriter&, const DialogResult::Cancelled&) {}
void read_fields(WireReader& r, DialogResult::Actioned& c) { read(r, c.id); }
void read_fields(WireReader&, DialogResult::Cancelled&) {}
}  // namespace

void write(WireWriter& w, const DialogResult& v) {
  write_sum(w, v, [](WireWriter& w2, const auto& c) { write_fields(w2, c); });
}
void read(WireReader& r, DialogResult& out) {
  read_sum(r, out, "DialogResult", [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

void write(WireWriter& w, const PresentationGroup& v) { write_enum(w, v); }
void read(WireReader& r, PresentationGroup& out) { read_enum(r, out, "PresentationGroup", 2); }

void write(WireWriter& w, const AppMenuAction& v) { write_enum(w, v); }
void read(WireReader& r, AppMenuAction& out) { read_enum(r, out, "AppMenuAction", 10); }

namespace {
void write_fields(WireWriter&, const AppMenuItem::Divider&) {}
void write_fields(WireWriter& w, const AppMenuItem::WellKnown& c) {
  w.text(c.title);
  write(w, c.action);
  w.text(c.keyEquivalent);
}
void read_fields(WireReader&, AppMenuItem::Divider&) {}
void read_fields(WireReader& r, AppMenuItem::WellKnown& c) {
  c.title = r.text();
  read(r, c.action);
  c.keyEquivalent = r.text();
}
}  // namespace

void write(WireWriter& w, const AppMenuItem& v) {
  write_sum(w, v, [](WireWriter& w2, const auto& c) { write_fields(w2, c); });
}
void read(WireReader& r, AppMenuItem& out) {
  read_sum(r, out, "AppMenuItem", [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

void write(WireWriter& w, const AppMenuGroup& v) {
  w.text(v.title);
  write(w, v.items);
}
void read(WireReader& r, AppMenuGroup& out) {
  out.title = r.text();
  read(r, out.items);
}

// ---- Cameras, verdicts, theme ----

void write(WireWriter& w, const CameraDeviceInfo& v) {
  w.text(v.id);
  w.text(v.label);
}
void read(WireReader& r, CameraDeviceInfo& out) {
  out.id = r.text();
  out.label = r.text();
}

void write(WireWriter& w, const CameraPermissionStatus& v) { write_enum(w, v); }
void read(WireReader& r, CameraPermissionStatus& out) {
  read_enum(r, out, "CameraPermissionStatus", 4);
}

void write(WireWriter& w, const SignatureVerdict& v) { write_enum(w, v); }
void read(WireReader& r, SignatureVerdict& out) { read_enum(r, out, "SignatureVerdict", 4); }

void write(WireWriter& w, const UnzipVerdict& v) { write_enum(w, v); }
void read(WireReader& r, UnzipVerdict& out) { read_enum(r, out, "UnzipVerdict", 2); }

void write(WireWriter& w, const Theme& v) { write_enum(w, v); }
void read(WireReader& r, Theme& out) { read_enum(r, out, "Theme", 3); }

// ---- Style records ----

void write(WireWriter& w, const Color& v) {
  w.u8(v.r);
  w.u8(v.g);
  w.u8(v.b);
  w.u8(v.a);
}
void read(WireReader& r, Color& out) {
  out.r = r.u8();
  out.g = r.u8();
  out.b = r.u8();
  out.a = r.u8();
}

void write(WireWriter& w, const BorderRadius& v) {
  w.u32(v.tl);
  w.u32(v.tr);
  w.u32(v.bl);
  w.u32(v.br);
}
void read(WireReader& r, BorderRadius& out) {
  out.tl = r.u32();
  out.tr = r.u32();
  out.bl = r.u32();
  out.br = r.u32();
}

// The text, then the input sequence as an unsigned 64-bit number.
void write(WireWriter& w, const TextAreaValue& v) {
  w.text(v.text);
  w.u64(v.inputSequence);
}
void read(WireReader& r, TextAreaValue& out) {
  out.text = r.text();
  out.inputSequence = r.u64();
}

void write(WireWriter& w, const SurfaceColor& v) { write_enum(w, v); }
void read(WireReader& r, SurfaceColor& out) { read_enum(r, out, "SurfaceColor", 2); }

namespace {
void write_fields(WireWriter& w, const TopbarItemKind::Button& c) { w.text(c.title); }
void write_fields(WireWriter& w, const TopbarItemKind::Label& c) { w.text(c.text); }
void write_fields(WireWriter&, const TopbarItemKind::Separator&) {}
void read_fields(WireReader& r, TopbarItemKind::Button& c) { c.title = r.text(); }
void read_fields(WireReader& r, TopbarItemKind::Label& c) { c.text = r.text(); }
void read_fields(WireReader&, TopbarItemKind::Separator&) {}

void write_fields(WireWriter& w, const TopbarItemOverflow::Collapsible& c) { w.u8(c.priority); }
void write_fields(WireWriter&, const TopbarItemOverflow::Pinned&) {}
void read_fields(WireReader& r, TopbarItemOverflow::Collapsible& c) { c.priority = r.u8(); }
void read_fields(WireReader&, TopbarItemOverflow::Pinned&) {}
}  // namespace

void write(WireWriter& w, const TopbarItemKind& v) {
  write_sum(w, v, [](WireWriter& w2, const auto& c) { write_fields(w2, c); });
}
void read(WireReader& r, TopbarItemKind& out) {
  read_sum(r, out, "TopbarItemKind", [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

void write(WireWriter& w, const TopbarItemPlacement& v) { write_enum(w, v); }
void read(WireReader& r, TopbarItemPlacement& out) {
  read_enum(r, out, "TopbarItemPlacement", 3);
}

void write(WireWriter& w, const TopbarItemOverflow& v) {
  write_sum(w, v, [](WireWriter& w2, const auto& c) { write_fields(w2, c); });
}
void read(WireReader& r, TopbarItemOverflow& out) {
  read_sum(r, out, "TopbarItemOverflow", [](WireReader& r2, auto& c) { read_fields(r2, c); });
}

void write(WireWriter& w, const TopbarItemRole& v) { write_enum(w, v); }
void read(WireReader& r, TopbarItemRole& out) { read_enum(r, out, "TopbarItemRole", 2); }

void write(WireWriter& w, const EventKind& v) { write_enum(w, v); }
void read(WireReader& r, EventKind& out) { read_enum(r, out, "EventKind", kLastEventKind); }

}  // namespace core
