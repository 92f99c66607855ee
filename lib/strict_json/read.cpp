// Reading: one object, checked for duplicate keys with the parser callback, then typed
// access to its members.
#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/strict_json/strict_json.h"

namespace strict_json {

using nlohmann::json;

namespace {

// Tracks the keys of every open object while the parser runs. Arrays push a level with no
// key set, so the stack's depth is the nesting depth.
struct KeyTracker {
  std::vector<std::set<std::string>> open;
  std::vector<bool> is_object;
  bool rejected = false;

  bool on_event(json::parse_event_t event, json& parsed) {
    if (rejected) return false;
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (open.size() >= static_cast<std::size_t>(kMaxDepth)) {
          rejected = true;
          return false;
        }
        open.emplace_back();
        is_object.push_back(event == json::parse_event_t::object_start);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) {
          open.pop_back();
          is_object.pop_back();
        }
        break;
      case json::parse_event_t::key:
        if (open.empty() || !is_object.back() || !parsed.is_string() ||
            !open.back().insert(parsed.get_ref<const std::string&>()).second) {
          rejected = true;
          return false;
        }
        break;
      case json::parse_event_t::value:
        break;
    }
    return true;
  }
};

Error member_error(ErrorKind kind, std::string_view key) { return Error{kind, std::string(key)}; }

}  // namespace

std::string Error::text() const {
  switch (kind) {
    case ErrorKind::unreadable:
      return "not a readable JSON object";
    case ErrorKind::missing:
      return "missing member \"" + key + "\"";
    case ErrorKind::wrong_type:
      return "member \"" + key + "\" has the wrong type";
    case ErrorKind::not_encodable:
      return key.empty() ? std::string("text is not valid UTF-8")
                         : "member \"" + key + "\" is not valid UTF-8";
  }
  return "unknown error";
}

Result<Object> Object::parse(std::string_view text) {
  // JSON text never holds a raw NUL (a string escapes it), and the parser would take one as
  // the end of its input, so a NUL byte anywhere makes the text unreadable.
  if (text.find('\0') != std::string_view::npos) return result::Err{Error{}};
  KeyTracker tracker;
  auto doc = std::make_shared<json>();
  try {
    *doc = json::parse(
        text.begin(), text.end(),
        [&tracker](int, json::parse_event_t event, json& parsed) {
          return tracker.on_event(event, parsed);
        },
        /*allow_exceptions=*/false);
  } catch (...) {
    // A throwing allocation or anything else unexpected from the parser: unreadable.
    return result::Err{Error{}};
  }
  if (tracker.rejected || doc->is_discarded() || !doc->is_object()) {
    return result::Err{Error{}};
  }
  const json* node = doc.get();
  return Object(std::move(doc), node);
}

const json* Object::find(std::string_view key) const {
  auto it = node_->find(key);
  return it == node_->end() ? nullptr : &*it;
}

bool Object::has(std::string_view key) const { return find(key) != nullptr; }

bool Object::absent(std::string_view key) const {
  const json* v = find(key);
  return v == nullptr || v->is_null();
}

Result<std::string> Object::string(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (!v->is_string()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  return v->get_ref<const std::string&>();
}

Result<bool> Object::boolean(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (!v->is_boolean()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  return v->get<bool>();
}

Result<std::uint64_t> Object::u64(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  // The parser keeps non-negative integers unsigned, negative ones signed, and anything with
  // a fraction, an exponent or beyond 64 bits as a float.
  if (!v->is_number_unsigned()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  return v->get<std::uint64_t>();
}

Result<std::int64_t> Object::i64(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return result::Err{member_error(ErrorKind::wrong_type, key)};
    }
    return static_cast<std::int64_t>(u);
  }
  if (!v->is_number_integer()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  return v->get<std::int64_t>();
}

Result<Object> Object::object(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (!v->is_object()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  return Object(doc_, v);
}

Result<std::vector<std::string>> Object::strings(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (!v->is_array()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const json& element : *v) {
    if (!element.is_string()) return result::Err{member_error(ErrorKind::wrong_type, key)};
    out.push_back(element.get_ref<const std::string&>());
  }
  return out;
}

Result<std::vector<Object>> Object::objects(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return result::Err{member_error(ErrorKind::missing, key)};
  if (!v->is_array()) return result::Err{member_error(ErrorKind::wrong_type, key)};
  std::vector<Object> out;
  out.reserve(v->size());
  for (const json& element : *v) {
    if (!element.is_object()) return result::Err{member_error(ErrorKind::wrong_type, key)};
    out.push_back(Object(doc_, &element));
  }
  return out;
}

}  // namespace strict_json
