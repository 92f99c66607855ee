#include "app/pairing/pairing_qr.h"

#include <qrcodegen.hpp>

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pairing {
namespace {

// A session identifier this program makes or accepts: 64 lowercase hexadecimal digits.
constexpr std::size_t kSessionDigits = 64;

// The most bytes that one byte-mode segment carries in a version-40 symbol at level M. Longer
// payloads are refused before anything is allocated for them.
constexpr std::size_t kMaxPayloadBytes = 2331;

// The picture: a quiet zone of four modules on every side, and at least this many pixels a
// side.
constexpr int kQuietModules = 4;
constexpr int kMinSide = 200;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void append_int(std::string& out, int value) {
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

bool is_svg_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The svg text of an encoded symbol, before the fixed size is dropped.
std::string write_svg(const qrcodegen::QrCode& qr) {
  const int n = qr.getSize();
  const int quiet = n + 2 * kQuietModules;
  const int m = (kMinSide + quiet - 1) / quiet;
  const int side = quiet * m;

  std::string out;
  // About half the modules are dark; a square takes about 24 bytes at most.
  out.reserve(256 + static_cast<std::size_t>(n) * n * 13);
  out += R"(<?xml version="1.0" standalone="yes"?>)";
  out += R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")";
  append_int(out, side);
  out += R"(" height=")";
  append_int(out, side);
  out += R"(" viewBox="0 0 )";
  append_int(out, side);
  out += ' ';
  append_int(out, side);
  out += R"(" shape-rendering="crispEdges">)";
  out += R"(<rect x="0" y="0" width=")";
  append_int(out, side);
  out += R"(" height=")";
  append_int(out, side);
  out += R"(" fill="#fff"/>)";
  out += R"(<path fill="#000" d=")";
  for (int row = 0; row < n; ++row) {
    const int y = (kQuietModules + row) * m;
    for (int col = 0; col < n; ++col) {
      if (!qr.getModule(col, row)) continue;
      const int x = (kQuietModules + col) * m;
      out += 'M';
      append_int(out, x);
      out += ' ';
      append_int(out, y);
      out += 'h';
      append_int(out, m);
      out += 'v';
      append_int(out, m);
      out += 'H';
      append_int(out, x);
      out += 'V';
      append_int(out, y);
    }
  }
  out += R"("/></svg>)";
  return out;
}

}  // namespace

std::string pairing_payload(std::string_view session) {
  std::string out;
  out.reserve(PAIRING_URL_PREFIX.size() + session.size());
  out += PAIRING_URL_PREFIX;
  out += session;
  return out;
}

std::optional<std::string_view> scanned_session(std::string_view text) {
  if (text.size() != PAIRING_URL_PREFIX.size() + kSessionDigits) return std::nullopt;
  if (!text.starts_with(PAIRING_URL_PREFIX)) return std::nullopt;
  const std::string_view digits = text.substr(PAIRING_URL_PREFIX.size());
  for (const char c : digits) {
    if (!is_lower_hex(c)) return std::nullopt;
  }
  return digits;
}

std::string_view message(PairingQrError error) {
  switch (error) {
    case PairingQrError::payloadTooLong:
      return "payload too long for QR encoding at the configured correction level";
  }
  return "payload too long for QR encoding at the configured correction level";
}

result::Result<std::string, PairingQrError> pairing_qr_svg(std::string_view payload) {
  if (payload.size() > kMaxPayloadBytes) return result::Err{PairingQrError::payloadTooLong};
  // Bytes, not a C string: a NUL inside the payload is encoded like any other byte.
  const std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
  try {
    const std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
    const auto qr = qrcodegen::QrCode::encodeSegments(
        segments, qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
        qrcodegen::QrCode::MAX_VERSION, /*mask=*/-1, /*boostEcl=*/false);
    return drop_svg_size(write_svg(qr));
  } catch (const std::length_error&) {  // qrcodegen::data_too_long and segment lengths
    return result::Err{PairingQrError::payloadTooLong};
  }
}

std::string drop_svg_size(std::string svg) {
  const std::size_t open = svg.find("<svg");
  if (open == std::string::npos) return svg;
  const std::size_t attrs = open + 4;
  const std::size_t close = svg.find('>', attrs);
  if (close == std::string::npos) return svg;

  std::string tag = "<svg";
  std::size_t i = attrs;
  while (i < close) {
    while (i < close && is_svg_space(svg[i])) ++i;
    std::size_t end = i;
    while (end < close && !is_svg_space(svg[end])) ++end;
    if (end > i) {
      const std::string_view token(svg.data() + i, end - i);
      if (!token.starts_with("width=") && !token.starts_with("height=")) {
        tag += ' ';
        tag += token;
      }
    }
    i = end;
  }
  svg.replace(open, close - open, tag);
  return svg;
}

}  // namespace pairing
