// What the profile page shows of the pairing code, as plain functions: whether the code's text
// section is shown, the copy status text, and the QR code's SVG kept per session so that a
// render does not encode it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairing {

// False when the session is empty or Unicode white space only (White_Space property); text
// that is not valid UTF-8 counts as shown.
bool code_section_shown(std::string_view session);

// The copy status (0 none, 1 copied, anything else failed) as the page shows it.
std::string_view copy_status_text(std::uint8_t status);

// The SVG of the pairing URL of the last session asked for, encoded again only when the session
// text changes; the empty text when the payload cannot be encoded (the shell draws nothing for
// it). A handle kept by one component instance; confined to the thread that renders it.
class PairingQrMemo {
 public:
  using Encoder = std::string (*)(std::string_view payload);

  // `encode` makes the SVG of a payload; the default is pairing_qr_svg with its failure as "".
  explicit PairingQrMemo(Encoder encode = nullptr);

  const std::string& svg_for(std::string_view session);

 private:
  Encoder encode_;
  std::optional<std::string> session_;
  std::string svg_;
};

}  // namespace pairing
