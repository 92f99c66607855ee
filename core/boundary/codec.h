// Encoding and decoding of every value that crosses the boundary between core and shell, in
// the serialized form described in wire.h.
//
//   Bytes b = encode(batch);                                  // std::vector<RenderCommand>
//   auto event = decode<ShellEvent>(bytes);                   // Result<ShellEvent, DecodeError>
//
// Decoding treats its input as untrusted: a case number out of range, a boolean or optional
// tag other than 0 or 1, a negative count or length, a count larger than the bytes that
// remain could hold, truncated input, invalid UTF-8 and bytes left over are all rejected with
// a DecodeError, and nothing is allocated for a count before it has been bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/boundary/records.h"
#include "core/boundary/render_command.h"
#include "core/boundary/shell_event.h"
#include "core/boundary/style.h"
#include "core/boundary/wire.h"
#include "lib/result/result.h"

namespace core {

// One write/read pair per boundary type. `read` leaves `out` unspecified when `r` fails.
void write(WireWriter& w, const std::string& v);
void read(WireReader& r, std::string& out);
void write(WireWriter& w, const Bytes& v);
void read(WireReader& r, Bytes& out);
void write(WireWriter& w, const HttpHeader& v);
void read(WireReader& r, HttpHeader& out);
void write(WireWriter& w, const HttpCallbackResponse& v);
void read(WireReader& r, HttpCallbackResponse& out);
void write(WireWriter& w, const ScreenBounds& v);
void read(WireReader& r, ScreenBounds& out);
void write(WireWriter& w, const Screen& v);
void read(WireReader& r, Screen& out);
void write(WireWriter& w, const ScreenInfo& v);
void read(WireReader& r, ScreenInfo& out);
void write(WireWriter& w, const DialogButtonId& v);
void read(WireReader& r, DialogButtonId& out);
void write(WireWriter& w, const DialogButton& v);
void read(WireReader& r, DialogButton& out);
void write(WireWriter& w, const DialogResult& v);
void read(WireReader& r, DialogResult& out);
void write(WireWriter& w, const PresentationGroup& v);
void read(WireReader& r, PresentationGroup& out);
void write(WireWriter& w, const AppMenuAction& v);
void read(WireReader& r, AppMenuAction& out);
void write(WireWriter& w, const AppMenuItem& v);
void read(WireReader& r, AppMenuItem& out);
void write(WireWriter& w, const AppMenuGroup& v);
void read(WireReader& r, AppMenuGroup& out);
void write(WireWriter& w, const CameraDeviceInfo& v);
void read(WireReader& r, CameraDeviceInfo& out);
void write(WireWriter& w, const CameraPermissionStatus& v);
void read(WireReader& r, CameraPermissionStatus& out);
void write(WireWriter& w, const SignatureVerdict& v);
void read(WireReader& r, SignatureVerdict& out);
void write(WireWriter& w, const UnzipVerdict& v);
void read(WireReader& r, UnzipVerdict& out);
void write(WireWriter& w, const Theme& v);
void read(WireReader& r, Theme& out);
void write(WireWriter& w, const Color& v);
void read(WireReader& r, Color& out);
void write(WireWriter& w, const BorderRadius& v);
void read(WireReader& r, BorderRadius& out);
void write(WireWriter& w, const TextAreaValue& v);
void read(WireReader& r, TextAreaValue& out);
void write(WireWriter& w, const SurfaceColor& v);
void read(WireReader& r, SurfaceColor& out);
void write(WireWriter& w, const TopbarItemKind& v);
void read(WireReader& r, TopbarItemKind& out);
void write(WireWriter& w, const TopbarItemPlacement& v);
void read(WireReader& r, TopbarItemPlacement& out);
void write(WireWriter& w, const TopbarItemOverflow& v);
void read(WireReader& r, TopbarItemOverflow& out);
void write(WireWriter& w, const TopbarItemRole& v);
void read(WireReader& r, TopbarItemRole& out);
void write(WireWriter& w, const EventKind& v);
void read(WireReader& r, EventKind& out);
void write(WireWriter& w, const RenderCommand& v);
void read(WireReader& r, RenderCommand& out);
void write(WireWriter& w, const ShellEvent& v);
void read(WireReader& r, ShellEvent& out);

// The fewest bytes one encoded T can take; bounds list counts before allocating.
template <class T>
inline constexpr std::size_t kMinWireSize = 1;
template <>
inline constexpr std::size_t kMinWireSize<std::string> = 4;
template <>
inline constexpr std::size_t kMinWireSize<Bytes> = 4;
template <>
inline constexpr std::size_t kMinWireSize<HttpHeader> = 8;
template <>
inline constexpr std::size_t kMinWireSize<Screen> = 64;
template <>
inline constexpr std::size_t kMinWireSize<DialogButton> = 8;
template <>
inline constexpr std::size_t kMinWireSize<AppMenuItem> = 4;
template <>
inline constexpr std::size_t kMinWireSize<AppMenuGroup> = 8;
template <>
inline constexpr std::size_t kMinWireSize<CameraDeviceInfo> = 8;
template <>
inline constexpr std::size_t kMinWireSize<RenderCommand> = 12;  // tag and one id

template <class T>
void write(WireWriter& w, const std::vector<T>& list) {
  w.count(list.size());
  for (const T& element : list) write(w, element);
}

template <class T>
void read(WireReader& r, std::vector<T>& out) {
  const std::size_t n = r.count(kMinWireSize<T>);
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    T element{};
    read(r, element);
    out.push_back(std::move(element));
  }
}

template <class T>
void write(WireWriter& w, const std::optional<T>& v) {
  w.u8(v ? 1 : 0);
  if (v) write(w, *v);
}

template <class T>
void read(WireReader& r, std::optional<T>& out) {
  const std::uint8_t tag = r.u8();
  if (!r.ok()) return;
  if (tag == 0) {
    out.reset();
  } else if (tag == 1) {
    T value{};
    read(r, value);
    out = std::move(value);
  } else {
    r.fail("Invalid optional tag: " + std::to_string(tag));
  }
}

// The serialized form of `value`.
template <class T>
Bytes encode(const T& value) {
  WireWriter w;
  write(w, value);
  return std::move(w).take();
}

// The T serialized in `bytes`, which it must use up completely.
template <class T>
result::Result<T, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  WireReader r(bytes);
  T value{};
  read(r, value);
  r.expect_end();
  if (!r.ok()) return result::Err{r.error()};
  return value;
}

}  // namespace core
