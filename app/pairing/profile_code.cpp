#include "app/pairing/profile_code.h"

#include "app/pairing/pairing_qr.h"

namespace pairing {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The white-space character encoded at text[i] and its length in bytes; length 0 when the
// bytes there are no white space. Every white-space character is below U+10000, so one to
// three bytes.
std::size_t white_space_length(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) -> char32_t {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
  };
  if (b(0) < 0x80) return is_white_space(b(0)) ? 1 : 0;
  if (b(0) >= 0xC2 && b(0) <= 0xDF && (b(1) & 0xC0) == 0x80) {
    return is_white_space(((b(0) & 0x1F) << 6) | (b(1) & 0x3F)) ? 2 : 0;
  }
  if (b(0) >= 0xE1 && b(0) <= 0xE3 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    return is_white_space(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)) ? 3
                                                                                       : 0;
  }
  return 0;
}

std::string svg_or_empty(std::string_view payload) {
  auto svg = pairing_qr_svg(payload);
  return svg.ok() ? std::move(svg).value() : std::string();
}

}  // namespace

bool code_section_shown(std::string_view session) {
  // Trimming at both ends leaves something exactly when some character is not white space.
  std::size_t i = 0;
  while (i < session.size()) {
    const std::size_t len = white_space_length(session, i);
    if (len == 0) return true;
    i += len;
  }
  return false;
}

std::string_view copy_status_text(std::uint8_t status) {
  switch (status) {
    case 0:
      return "";
    case 1:
      return "Copied to clipboard";
    default:
      return "Copy failed";
  }
}

PairingQrMemo::PairingQrMemo(Encoder encode) : encode_(encode ? encode : &svg_or_empty) {}

const std::string& PairingQrMemo::svg_for(std::string_view session) {
  if (!session_ || *session_ != session) {
    svg_ = encode_(pairing_payload(session));
    session_.emplace(session);
  }
  return svg_;
}

}  // namespace pairing
