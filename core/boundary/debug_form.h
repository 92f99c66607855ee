// The debug form in which the core writes values into log lines:
// - a record: its type name, a blank and its fields in declaration order in braces, each as
//   name, colon, blank and value, separated by a comma and a blank:
//   ScreenBounds { x: 0.0, y: 25.0, width: 1440.0, height: 875.0 }
// - a record with one unnamed field: the type name with the value in parentheses;
// - an enumeration case without fields: its name alone;
// - a text: in double quotes, with quote, backslash and control characters escaped;
// - a float: the shortest decimal form that reads back as the same number, in fixed notation
//   (never an exponent), whole numbers with ".0".
#pragma once

#include <string>
#include <string_view>

#include "core/boundary/records.h"
#include "core/boundary/shell_event.h"

namespace core {

std::string debug_float(double v);
// The shortest form that reads back as the same 32-bit float.
std::string debug_float(float v);

// `text` quoted and escaped: \" \\ \n \r \t \0, and \u{XX} (lower-case hex) for every other
// control character (C0, DEL and C1).
std::string debug_text(std::string_view text);

// Builds the debug form of a record field by field.
class DebugRecord {
 public:
  explicit DebugRecord(std::string_view type_name) : out_(type_name) {}

  // Appends a field whose value is already in its debug form.
  DebugRecord& field(std::string_view name, std::string_view value_form);

  // The finished form (the builder is spent); a record without fields is its type name alone.
  std::string finish();

 private:
  std::string out_;
  bool has_fields_ = false;
};

std::string debug_form(const ScreenBounds& v);
// Its field `safeArea` prints under the name safe_area.
std::string debug_form(const Screen& v);
// Case name in upper camel case with the fields element_id, value, payload, width, height;
// the texts `value` and `payload` show as their length in characters, never their content.
std::string debug_form(const ShellEvent& v);

}  // namespace core
