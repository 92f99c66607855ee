// libFuzzer target for the boundary decoders. The first byte picks the type; the rest is the
// serialized value. A decoder must never crash, leak or read out of bounds, and whatever it
// accepts must encode back to exactly the bytes it was given (the form is canonical), with a
// debug form that can be built.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/boundary/codec.h"
#include "core/boundary/debug_form.h"

namespace {

template <class T>
void check(std::span<const std::uint8_t> bytes) {
  auto decoded = core::decode<T>(bytes);
  if (!decoded.ok()) return;
  const core::Bytes again = core::encode(decoded.value());
  if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin())) {
    std::abort();
  }
  if constexpr (std::is_same_v<T, core::ShellEvent>) (void)core::debug_form(decoded.value());
  if constexpr (std::is_same_v<T, core::ScreenInfo>) {
    (void)core::debug_form(decoded.value().primary);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0: check<core::ShellEvent>(bytes); break;
    case 1: check<std::vector<core::RenderCommand>>(bytes); break;
    case 2: check<core::RenderCommand>(bytes); break;
    case 3: check<core::DialogResult>(bytes); break;
    case 4: check<core::HttpCallbackResponse>(bytes); break;
    case 5: check<core::ScreenInfo>(bytes); break;
    case 6: check<std::vector<core::AppMenuGroup>>(bytes); break;
    case 7: check<std::vector<core::DialogButton>>(bytes); break;
    case 8: check<std::vector<core::CameraDeviceInfo>>(bytes); break;
    case 9: check<std::optional<core::Bytes>>(bytes); break;
    case 10: check<std::optional<std::string>>(bytes); break;
    case 11: check<std::vector<std::string>>(bytes); break;
  }
  return 0;
}
