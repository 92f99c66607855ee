// Strict JSON for records that cross a process or file boundary.
//
// Reading: `Object::parse` accepts exactly one JSON object, optionally surrounded by white
// space. A duplicate key at any depth, trailing text, invalid UTF-8 or nesting deeper than
// `kMaxDepth` makes the whole text unreadable. Getters are typed and report a missing member
// and a member of another type apart; members nobody asks for are ignored.
//
// Writing: `Writer` builds one compact object with its members in the order they are added;
// `quote` is the string escaper it uses. Text that is not valid UTF-8 cannot be written and
// becomes an error value at `finish`.
//
// No exception leaves this library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result/result.h"
#include <nlohmann/json_fwd.hpp>

namespace strict_json {

enum class ErrorKind {
  unreadable,    // not exactly one well-formed JSON object (or a duplicate key, or too deep)
  missing,       // the member is absent
  wrong_type,    // the member is present with another type (or a number out of range)
  not_encodable  // a text to write is not valid UTF-8
};

// A value: what went wrong and, for a member, which key.
struct Error {
  ErrorKind kind = ErrorKind::unreadable;
  std::string key;

  // Display text, e.g. `missing member "auth_token"`.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = result::Result<T, Error>;

// Nesting deeper than this many objects and arrays (the outer object included) is unreadable.
inline constexpr int kMaxDepth = 64;

// A parsed JSON object: a value (copies share the immutable parsed document). Nested objects
// returned by `object`/`objects` share it too.
class Object {
 public:
  static Result<Object> parse(std::string_view text);

  // Present (with any value, null included).
  bool has(std::string_view key) const;
  // Missing or null: how optional members are written.
  bool absent(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // A non-negative integer (no fraction, no exponent) that fits in 64 bits.
  Result<std::uint64_t> u64(std::string_view key) const;
  // An integer (no fraction, no exponent) that fits in a signed 64-bit value.
  Result<std::int64_t> i64(std::string_view key) const;
  Result<Object> object(std::string_view key) const;
  // An array whose every element is a string (or an object, for `objects`).
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::vector<Object>> objects(std::string_view key) const;

 private:
  Object(std::shared_ptr<const nlohmann::json> doc, const nlohmann::json* node)
      : doc_(std::move(doc)), node_(node) {}
  const nlohmann::json* find(std::string_view key) const;

  std::shared_ptr<const nlohmann::json> doc_;
  const nlohmann::json* node_ = nullptr;  // an object inside *doc_
};

// `text` as a JSON string literal with its quotes, or not_encodable for invalid UTF-8.
Result<std::string> quote(std::string_view text);

// Builds one compact object, members in the order of the calls. A value; the caller never
// adds one key twice.
class Writer {
 public:
  Writer& string(std::string_view key, std::string_view value);
  Writer& boolean(std::string_view key, bool value);
  Writer& u64(std::string_view key, std::uint64_t value);
  Writer& i64(std::string_view key, std::int64_t value);
  Writer& null(std::string_view key);
  Writer& object(std::string_view key, const Writer& value);
  Writer& strings(std::string_view key, std::span<const std::string> values);
  Writer& objects(std::string_view key, std::span<const Writer> values);

  // The object's text, or the first error met while adding members.
  Result<std::string> finish() const;

 private:
  void member(std::string_view key);
  void append_quoted(std::string_view text);

  std::string body_;
  bool failed_ = false;
};

}  // namespace strict_json
