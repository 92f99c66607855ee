// libFuzzer target for the helper library's untrusted inputs. The first byte picks the input:
// a serialized CameraFrame (decoded, re-encoded to the same bytes, and searched for a QR code
// when small), a serialized ZarnitError, or an archive entry name and link target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "zarnit-core/camera_frame.h"
#include "zarnit-core/entry_rules.h"
#include "zarnit-core/qr_decode.h"
#include "zarnit-core/zarnit_error.h"

namespace {

void check_same(const std::vector<uint8_t>& again, std::span<const uint8_t> bytes) {
  if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto frame = zarnit::decode_camera_frame(bytes)) {
        check_same(zarnit::encode(*frame), bytes);
        const auto view = frame->view();
        if (uint64_t{view.width} * view.height <= 64 * 64) (void)zarnit::decode_qr_frame(view);
      }
      break;
    case 1:
      if (auto error = zarnit::decode_zarnit_error(bytes)) check_same(zarnit::encode(*error), bytes);
      break;
    case 2: {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const size_t split = text.find('\n');
      const auto name = text.substr(0, split);
      if (auto parts = zarnit::entry_path_parts(name)) {
        for (const auto& p : *parts) {
          if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos) std::abort();
        }
        if (split != std::string_view::npos) {
          const std::span<const std::string> folder(parts->data(), parts->size() - 1);
          (void)zarnit::link_target_stays_inside(folder, text.substr(split + 1));
        }
      }
      break;
    }
  }
  return 0;
}
