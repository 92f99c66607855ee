// Writing: compact objects built by hand, strings escaped by nlohmann-json's strict dump.
#include <nlohmann/json.hpp>

#include "lib/strict_json/strict_json.h"

namespace strict_json {

Result<std::string> quote(std::string_view text) {
  try {
    // The strict error handler throws type_error 316 on invalid UTF-8.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::strict);
  } catch (...) {
    return result::Err{Error{ErrorKind::not_encodable, {}}};
  }
}

void Writer::append_quoted(std::string_view text) {
  auto quoted = quote(text);
  if (!quoted) {
    failed_ = true;
    return;
  }
  body_ += quoted.value();
}

void Writer::member(std::string_view key) {
  if (!body_.empty()) body_ += ',';
  append_quoted(key);
  body_ += ':';
}

Writer& Writer::string(std::string_view key, std::string_view value) {
  member(key);
  append_quoted(value);
  return *this;
}

Writer& Writer::boolean(std::string_view key, bool value) {
  member(key);
  body_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::u64(std::string_view key, std::uint64_t value) {
  member(key);
  body_ += std::to_string(value);
  return *this;
}

Writer& Writer::i64(std::string_view key, std::int64_t value) {
  member(key);
  body_ += std::to_string(value);
  return *this;
}

Writer& Writer::null(std::string_view key) {
  member(key);
  body_ += "null";
  return *this;
}

Writer& Writer::object(std::string_view key, const Writer& value) {
  member(key);
  failed_ = failed_ || value.failed_;
  body_ += '{';
  body_ += value.body_;
  body_ += '}';
  return *this;
}

Writer& Writer::strings(std::string_view key, std::span<const std::string> values) {
  member(key);
  body_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) body_ += ',';
    append_quoted(values[i]);
  }
  body_ += ']';
  return *this;
}

Writer& Writer::objects(std::string_view key, std::span<const Writer> values) {
  member(key);
  body_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) body_ += ',';
    failed_ = failed_ || values[i].failed_;
    body_ += '{';
    body_ += values[i].body_;
    body_ += '}';
  }
  body_ += ']';
  return *this;
}

Result<std::string> Writer::finish() const {
  if (failed_) return result::Err{Error{ErrorKind::not_encodable, {}}};
  return "{" + body_ + "}";
}

}  // namespace strict_json
