// The pairing code: the URL that carries an account's session identifier from a signed-in
// device to a new one, its QR code as SVG text for the profile page, and the check the scan
// screen makes of a scanned text. Pure functions over values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace pairing {

// The pairing URL is this prefix immediately followed by the session identifier.
inline constexpr std::string_view PAIRING_URL_PREFIX = "velmorant://pair?session=";

// The pairing URL of a session identifier, which is taken as it is (neither trimmed nor
// checked).
std::string pairing_payload(std::string_view session);

// The session identifier that a scanned text carries, when the text is exactly a pairing URL
// of a 64-digit identifier: 89 bytes, the prefix byte for byte, then 64 of 0-9 and a-f. Upper
// case digits, white space anywhere and any other length give none. The view points into
// `text`.
std::optional<std::string_view> scanned_session(std::string_view text);

enum class PairingQrError {
  payloadTooLong = 1,  // more than a version-40 symbol at level M holds
};

// The display text of each case.
std::string_view message(PairingQrError error);

// The QR code of the payload's bytes (every byte, NUL included) at error-correction level M,
// as SVG text that scales to its box: a white background rectangle and one black path of
// "M{x} {y}h{m}v{m}H{x}V{y}" squares, one for every dark module in reading order, with a quiet
// zone of four modules, and whole-pixel modules making the side at least 200. The shell's QR
// element reads exactly this form. Never throws.
result::Result<std::string, PairingQrError> pairing_qr_svg(std::string_view payload);

// The text with the width= and height= attributes removed from its first "<svg" start tag, so
// that the picture takes the size of its box. The tag is written anew with its remaining
// attributes separated by single spaces ("<svg>" when none remains); a text with no "<svg", or
// no ">" after it, is returned unchanged.
std::string drop_svg_size(std::string svg);

}  // namespace pairing
