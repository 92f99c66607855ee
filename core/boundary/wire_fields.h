// The visitors with which the codec walks a record's field list (sum_type.h): one writes each
// field in its serialized form, the other reads it back. Scalars take their wire width from
// their C++ type (an ElementId or other 64-bit number as u64, a 32-bit number as u32, a float
// as f32, a double as f64, a bool as one byte); a list of element ids is a count bounded by
// eight bytes an id; any other field (texts, lists, records and enumerations) goes through
// its own write/read pair in codec.h.
//
//   FieldWriter writer(w);
//   fields(writer, change);  // change: const ShellEvent::Change&
//   FieldReader reader(r);
//   fields(reader, change);  // change: ShellEvent::Change&
//
// A field list that the debug form also walks names each field; these visitors ignore names.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/boundary/codec.h"

namespace core {

class FieldWriter {
 public:
  explicit FieldWriter(WireWriter& w) : w_(w) {}

  template <class T>
  void operator()(std::string_view /*name*/, const T& v) {
    (*this)(v);
  }

  template <class T>
  void operator()(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      w_.boolean(v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      w_.u32(v);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      w_.u64(v);
    } else if constexpr (std::is_same_v<T, float>) {
      w_.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
      w_.f64(v);
    } else if constexpr (std::is_same_v<T, std::vector<ElementId>>) {
      w_.count(v.size());
      for (const ElementId id : v) w_.u64(id);
    } else {
      write(w_, v);
    }
  }

 private:
  WireWriter& w_;
};

// Reads each field in place; after a failure the remaining fields read as zero values (wire.h).
class FieldReader {
 public:
  explicit FieldReader(WireReader& r) : r_(r) {}

  template <class T>
  void operator()(std::string_view /*name*/, T& out) {
    (*this)(out);
  }

  template <class T>
  void operator()(T& out) {
    if constexpr (std::is_same_v<T, bool>) {
      out = r_.boolean();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      out = r_.u32();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      out = r_.u64();
    } else if constexpr (std::is_same_v<T, float>) {
      out = r_.f32();
    } else if constexpr (std::is_same_v<T, double>) {
      out = r_.f64();
    } else if constexpr (std::is_same_v<T, std::vector<ElementId>>) {
      // Bounded before reserving: each id takes eight bytes.
      const std::size_t n = r_.count(sizeof(ElementId));
      out.clear();
      out.reserve(n);
      for (std::size_t i = 0; i < n && r_.ok(); ++i) out.push_back(r_.u64());
    } else {
      read(r_, out);
    }
  }

 private:
  WireReader& r_;
};

}  // namespace core
