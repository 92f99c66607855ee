#include "core/boundary/debug_form.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/boundary/utf8.h"

namespace core {
namespace {

template <class F>
std::string shortest_fixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The longest fixed form of a double (its smallest subnormal) has a few hundred digits.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "?";  // unreachable with this buffer size
  std::string out(buf, end);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

void append_unicode_escape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  if (code >= 0x10) out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
  out += '}';
}

}  // namespace

std::string debug_float(double v) { return shortest_fixed(v); }
std::string debug_float(float v) { return shortest_fixed(v); }

std::string debug_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_unicode_escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control character, U+0080..U+009F.
      append_unicode_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

DebugRecord& DebugRecord::field(std::string_view name, std::string_view value_form) {
  out_ += has_fields_ ? ", " : " { ";
  has_fields_ = true;
  out_ += name;
  out_ += ": ";
  out_ += value_form;
  return *this;
}

std::string DebugRecord::finish() {
  if (has_fields_) out_ += " }";
  return std::move(out_);
}

std::string debug_form(const ScreenBounds& v) {
  return DebugRecord("ScreenBounds")
      .field("x", debug_float(v.x))
      .field("y", debug_float(v.y))
      .field("width", debug_float(v.width))
      .field("height", debug_float(v.height))
      .finish();
}

std::string debug_form(const Screen& v) {
  return DebugRecord("Screen")
      .field("full", debug_form(v.full))
      .field("safe_area", debug_form(v.safeArea))
      .finish();
}

namespace {

// Writes each field of a shell event into its debug record. Texts from the user (a typed note,
// a scanned pairing code) never reach a log line: only their length does.
class EventFieldForm {
 public:
  explicit EventFieldForm(DebugRecord& record) : record_(record) {}

  template <class T>
  void operator()(std::string_view name, const T& v) {
    if constexpr (std::is_same_v<T, ElementId>) {
      record_.field(name, std::to_string(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
      record_.field(name, std::to_string(utf8_char_count(v)));
    } else {
      static_assert(std::is_same_v<T, double>, "no debug form for this field type");
      record_.field(name, debug_float(v));
    }
  }

 private:
  DebugRecord& record_;
};

}  // namespace

std::string debug_form(const ShellEvent& v) {
  return std::visit(
      [](const auto& e) {
        DebugRecord record(e.debug_name);
        EventFieldForm form(record);
        fields(form, e);
        return record.finish();
      },
      v.value);
}

}  // namespace core
