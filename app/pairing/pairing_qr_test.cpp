/*
 * Tests the pairing code: the golden SVG text, module geometry for small and full symbols, a round
 * trip through a QR decoder, payloads kept byte for byte, the length limit, removing the svg size,
 * and checking a scanned text. The tests read the SVG back by parsing its view box and its path
 * squares. draw rasterizes those squares into a grey frame that zarnit's decode_qr reads, so the
 * round trip tests the drawn picture, not the encoder's inner state.
 */
#include "app/pairing/pairing_qr.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "zarnit-core/zarnit.h"

namespace pairing {
namespace {

// Sixty-four lowercase hex digits, the only form scanned_session accepts; pairing_payload of it is
// 25 + 64 = 89 bytes.
const std::string kSession = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Reads the file as raw bytes so the golden comparison sees its line endings unchanged; a file
// that does not open gives the empty text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A failed encode adds a nonfatal failure that names the payload size and returns the empty text,
// so later parsing finds nothing.
std::string svg_of(std::string_view payload) {
  auto svg = pairing_qr_svg(payload);
  EXPECT_TRUE(svg.ok()) << payload.size() << " bytes";
  return svg.ok() ? svg.value() : std::string();
}

// The side S of viewBox="0 0 S S", or -1.
int view_box_side(const std::string& svg) {
  const std::string key = R"(viewBox="0 0 )";
  const std::size_t at = svg.find(key);
  if (at == std::string::npos) return -1;
  int side = -1;
  // side stays -1 when no digits follow the key, because from_chars leaves its target untouched
  // when it fails.
  std::from_chars(svg.data() + at + key.size(), svg.data() + svg.size(), side);
  return side;
}

// One square of the path: "M{x} {y}h{w}v{h}H{x}V{y}".
struct Square {
  int x, y, w, h;
};

// The squares of the path data, in order; fails the test on text out of that form.
std::vector<Square> squares_of(const std::string& svg) {
  const std::size_t start = svg.find(" d=\"");
  if (start == std::string::npos) {
    ADD_FAILURE() << "no path data";
    return {};
  }
  const std::size_t end = svg.find('"', start + 4);
  const char* p = svg.data() + start + 4;
  const char* const stop = svg.data() + end;
  // Each field is a lead character followed by a decimal integer; a wrong lead, or no number after
  // it, stops parsing.
  const auto number = [&](char lead, int& out) {
    if (p >= stop || *p != lead) return false;
    const auto r = std::from_chars(p + 1, stop, out);
    p = r.ptr;
    return r.ec == std::errc();
  };
  std::vector<Square> squares;
  while (p < stop) {
    Square s{};
    int x2 = 0, y2 = 0;
    // The closing H and V must come back to the square's own corner, so a square that does not
    // close on itself counts as out of form.
    if (!number('M', s.x) || !number(' ', s.y) || !number('h', s.w) || !number('v', s.h) ||
        !number('H', x2) || !number('V', y2) || x2 != s.x || y2 != s.y) {
      ADD_FAILURE() << "path text out of form at " << (p - svg.data());
      return squares;
    }
    squares.push_back(s);
  }
  return squares;
}

// The SVG as a viewer draws it, black squares on white, `scale` pixels a unit of its view box.
zarnit::CameraFrame draw(const std::string& svg, int scale) {
  // The pixel side is the view box side times the scale: 245 at scale 2 gives a 490 by 490 frame
  // that starts all white (255).
  const auto px = static_cast<uint32_t>(view_box_side(svg) * scale);
  std::vector<uint8_t> luma(std::size_t{px} * px, 255);
  for (const Square& s : squares_of(svg)) {
    for (int y = s.y * scale; y < (s.y + s.h) * scale; ++y) {
      // Corners and extents are scaled alike, so a 5-unit module covers 10 by 10 pixels.
      for (int x = s.x * scale; x < (s.x + s.w) * scale; ++x) luma[std::size_t(y) * px + x] = 0;
    }
  }
  return zarnit::CameraFrame::luma8(std::move(luma), px, px);
}

TEST(PairingQrSvg, GoldenTextOfAPairingUrl) {
  const std::string payload = pairing_payload(kSession);
  ASSERT_EQ(payload.size(), 89u);
  const std::string svg = svg_of(payload);
  // PAIRING_TESTDATA_DIR is joined to the file name as adjacent string literals.
  EXPECT_EQ(svg, read_file(PAIRING_TESTDATA_DIR "/pairing_qr_golden.svg"));
  // What the golden text must show: version 6 (41 modules), 5 pixels a module, no fixed size
  // on the start tag, the background keeping its size, the top-left finder's corner first.
  EXPECT_TRUE(svg.starts_with(
      R"(<?xml version="1.0" standalone="yes"?>)"
      R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 245 245" )"
      R"(shape-rendering="crispEdges">)"
      R"(<rect x="0" y="0" width="245" height="245" fill="#fff"/>)"
      R"(<path fill="#000" d="M20 20h5v5H20V20M25 20h5v5H25V20)"))
      << svg.substr(0, 300);
  EXPECT_TRUE(svg.ends_with(R"("/></svg>)"));
}

TEST(PairingQrSvg, ModuleSizeMakesTheSideAtLeast200) {
  struct Case {
    std::size_t payload_bytes;
    int modules;  // n
    int module_size;
    int side;
  };
  // The side is (n + 8) * m, where m is the smallest whole number that makes it at least 200. 21
  // modules give 29 a side, m = 7 and 203; 41 give 49, m = 5 and 245; 177 give 185, m = 2 and 370.
  const Case cases[] = {
      {1, 21, 7, 203},      // version 1
      {89, 41, 5, 245},     // version 6: a pairing URL
      {2331, 177, 2, 370},  // version 40, full
  };
  for (const auto& c : cases) {
    const std::string svg = svg_of(std::string(c.payload_bytes, 'x'));
    EXPECT_EQ(view_box_side(svg), c.side) << c.payload_bytes;
    const std::string side = std::to_string(c.side);
    EXPECT_NE(svg.find(R"(<rect x="0" y="0" width=")" + side + R"(" height=")" + side + "\""),
              std::string::npos);
    const auto squares = squares_of(svg);
    ASSERT_FALSE(squares.empty());
    // The first dark module is the top-left finder's corner, just inside the four-module quiet
    // zone.
    const int corner = 4 * c.module_size;
    EXPECT_EQ(squares.front().x, corner);
    EXPECT_EQ(squares.front().y, corner);
    // The last dark module lies inside the symbol, short of the quiet zone.
    EXPECT_LE(squares.back().x, (4 + c.modules - 1) * c.module_size) << c.payload_bytes;
    for (const Square& s : squares) {
      EXPECT_EQ(s.w, c.module_size);
      EXPECT_EQ(s.h, c.module_size);
    }
  }
}

TEST(PairingQrSvg, DrawnCodeReadsBackThePayload) {
  // The empty session and a 300-byte text that is not a pairing URL round-trip too, since nothing
  // on this path trims or checks the payload.
  const std::string cases[] = {
      pairing_payload(kSession),
      pairing_payload(kSession + " "),  // a stored session with a trailing space keeps it
      pairing_payload(""),
      std::string(300, 'q'),
  };
  const zarnit::Zarnit zarnit;
  for (const auto& payload : cases) {
    // Scale 2 gives every module at least four pixels a side, since m is never below 2.
    EXPECT_EQ(zarnit.decode_qr(draw(svg_of(payload), 2)), payload);
  }
}

TEST(PairingQrSvg, ANulIsEncodedLikeAnyOtherByte) {
  const std::string cut = pairing_payload("abc");
  const std::string with_nul = pairing_payload(std::string("abc\0def", 7));
  // Each pair of payloads differs only after the NUL, so equal pictures would mean the bytes past
  // it were lost.
  EXPECT_NE(svg_of(with_nul), svg_of(cut));
  EXPECT_NE(svg_of(with_nul), svg_of(pairing_payload(std::string("abc\0deg", 7))));
}

TEST(PairingQrSvg, TooLongForAVersion40SymbolIsAnError) {
  // 2332 is one byte over what a version-40 symbol holds at level M; the 1 MiB case is refused by
  // the size check before any copy is made.
  for (const std::size_t bytes : {std::size_t{2332}, std::size_t{3000}, std::size_t{1} << 20}) {
    const auto svg = pairing_qr_svg(std::string(bytes, '7'));
    ASSERT_FALSE(svg.ok()) << bytes;
    EXPECT_EQ(svg.error(), PairingQrError::payloadTooLong);
  }
  EXPECT_EQ(message(PairingQrError::payloadTooLong),
            "payload too long for QR encoding at the configured correction level");
}

TEST(DropSvgSize, RemovesWidthAndHeightFromTheFirstStartTagOnly) {
  struct Case {
    std::string in, out;
  };
  // Only the first start tag is rewritten: the rect keeps its width, tabs and newlines separate
  // attributes, names that merely begin with width or height stay, and runs of spaces, even inside
  // a value, collapse to one. A text without "<svg", or without ">" after it, comes back
  // unchanged.
  const Case cases[] = {
      {R"(<?xml?><svg a="1" width="9" height="9" b="2"><rect width="9"/></svg>)",
       R"(<?xml?><svg a="1" b="2"><rect width="9"/></svg>)"},
      {"<svg\twidth=\"9\"\n  height=\"9\">x", "<svg>x"},
      {R"(<svg widthy="1" heights="2">)", R"(<svg widthy="1" heights="2">)"},
      {R"(<svg viewBox="0  0 1 1">)", R"(<svg viewBox="0 0 1 1">)"},
      {"no tag here", "no tag here"},
      {R"(<svg width="9" no end)", R"(<svg width="9" no end)"},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_svg_size(c.in), c.out) << c.in;
}

TEST(ScannedSession, OnlyAnExactPairingUrlCarriesASession) {
  const std::string valid = pairing_payload(kSession);
  std::string upper = valid;
  // Index 30 is the sixth digit after the 25-byte prefix; one upper-case digit is enough to refuse
  // the text.
  upper[30] = 'A';
  struct Case {
    std::string text;
    bool accepted;
  };
  // A trailing newline, a leading space and the 88-byte cut each break the exact length of 89. A
  // changed letter in the prefix, another path, and a 'g' or a NUL as the last digit are refused
  // as well.
  const Case cases[] = {
      {valid, true},
      {pairing_payload("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"), true},
      {upper, false},
      {valid + "\n", false},
      {" " + valid, false},
      {valid.substr(0, 88), false},
      {"velmorant://pair?sessioN=" + kSession, false},
      {"velmorant://join?session=" + kSession, false},
      {pairing_payload(kSession.substr(0, 63) + "g"), false},
      {pairing_payload(kSession.substr(0, 63) + std::string(1, '\0')), false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto session = scanned_session(c.text);
    EXPECT_EQ(session.has_value(), c.accepted) << c.text;
    if (session) {
      // An accepted session is the text after the 25-byte prefix.
      EXPECT_EQ(*session, c.text.substr(25));
    }
  }
}

}  // namespace
}  // namespace pairing
