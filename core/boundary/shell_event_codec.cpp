// Encoding and decoding of ShellEvent: its case number, then the fields of the case as its
// field list in shell_event.h gives them.
#include "core/boundary/codec.h"
#include "core/boundary/wire_fields.h"

namespace core {

void write(WireWriter& w, const ShellEvent& v) {
  w.i32(static_cast<std::int32_t>(v.kind()));
  FieldWriter writer(w);
  std::visit([&](const auto& e) { fields(writer, e); }, v.value);
}

void read(WireReader& r, ShellEvent& out) {
  const std::int32_t tag = r.case_number("ShellEvent", kLastShellEventKind);
  if (!r.ok()) return;
  FieldReader reader(r);
  read_alternative(r, static_cast<std::size_t>(tag - 1), out.value,
                   [&](WireReader&, auto& e) { fields(reader, e); });
}

}  // namespace core
