/*
 * Table tests for the camera select's pure functions: each case passes one input to the function
 * under test, compares the whole result and prints the case's name on a mismatch. Labels are
 * tested at the select's limit of 40, so the cases fall just under, at and just over it.
 */
#include "app/pairing/camera_choice.h"

#include <gtest/gtest.h>

namespace pairing {
namespace {

using core::CameraDeviceInfo;
using core::CameraPermissionStatus;

// The expected texts are built from these byte strings: kFffd stands in for each invalid byte, and
// kEllipsis ends a label that has been cut.
const std::string kFffd = "\xEF\xBF\xBD";
const std::string kEllipsis = "\xE2\x80\xA6";

// Joins `times` copies of s to build labels of multi-byte characters: repeat("é", 41) is 82 bytes
// but 41 characters.
std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(TruncateLabel, CountsCharactersNotBytes) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // With 41 characters the label keeps 39 and adds the ellipsis, 40 in all. The emoji case has 38
  // + 3 = 41, so one emoji stays whole. A cut-off three-byte start gives one replacement for each
  // byte, and the overlong pair plus the surrogate triple give five.
  const Case cases[] = {
      {"empty", "", ""},
      {"40 unchanged", std::string(40, 'a'), std::string(40, 'a')},
      {"41 cut to 39 and an ellipsis", std::string(41, 'a'), std::string(39, 'a') + kEllipsis},
      {"40 two-byte characters unchanged", repeat("é", 40), repeat("é", 40)},
      {"41 two-byte characters", repeat("é", 41), repeat("é", 39) + kEllipsis},
      {"emoji count one each", repeat("📷", 40), repeat("📷", 40)},
      {"an emoji is never split", std::string(38, 'a') + "📷📷📷",
       std::string(38, 'a') + "📷" + kEllipsis},
      {"an invalid byte is U+FFFD", "cam\xFF", "cam" + kFffd},
      {"41 invalid bytes", std::string(41, '\x80'), repeat(kFffd, 39) + kEllipsis},
      {"a cut-off sequence is one character a byte", "a\xE2\x80", "a" + kFffd + kFffd},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", repeat(kFffd, 5)},
      {"a NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_label(c.in, 40), c.out) << c.what;
}

TEST(ChooseCamera, KeepsTheSelectionElseMainElseFirst) {
  const std::vector<CameraDeviceInfo> two = {{"a", "Front"}, {"b", "Back"}};
  const auto granted = CameraPermissionStatus::granted;
  struct Case {
    const char* what;
    std::optional<std::string> selection, main;
    std::vector<CameraDeviceInfo> cameras;
    CameraChoice expected;
  };
  // Every call passes granted, and the result keeps it except for the empty list, which becomes
  // noCamera. "B" does not match "b" because ids compare byte for byte, so with no main the first
  // camera, "a", is chosen.
  const Case cases[] = {
      {"kept while listed", "b", "a", two, {two, granted, "b"}},
      {"unplugged: main", "gone", "a", two, {two, granted, "a"}},
      {"nothing yet: main", std::nullopt, "b", two, {two, granted, "b"}},
      {"main not listed: first", "gone", "other", two, {two, granted, "a"}},
      {"no main: first", std::nullopt, std::nullopt, two, {two, granted, "a"}},
      {"ids compare exactly", "B", std::nullopt, two, {two, granted, "a"}},
      {"empty list: no camera, no selection", "a", "a", {},
       {{}, CameraPermissionStatus::noCamera, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_camera(granted, c.selection, c.cameras, c.main), c.expected) << c.what;
  }
}

TEST(CameraOptionsJson, EscapesWhatJsonRequires) {
  struct Case {
    const char* what;
    std::vector<CameraDeviceInfo> cameras;
    std::string json;
  };
  const Case cases[] = {
      {"none", {}, "[]"},
      {"value before label, no white space",
       {{"a", "Front"}, {"b", "Back"}},
       R"([{"value":"a","label":"Front"},{"value":"b","label":"Back"}])"},
      {"quote and backslash", {{R"(i"d\)", R"(say "hi" \o/)"}},
       R"([{"value":"i\"d\\","label":"say \"hi\" \\o/"}])"},
      {"control characters", {{std::string("\n\t\x01\0", 4), "\x1f"}},
       R"([{"value":"\n\t\u0001\u0000","label":"\u001f"}])"},
      {"invalid UTF-8", {{"id\xC3", "L\xFF"}},
       R"([{"value":"id)" + kFffd + R"(","label":"L)" + kFffd + R"("}])"},
      {"long label truncated", {{"x", std::string(45, 'L')}},
       R"([{"value":"x","label":")" + std::string(39, 'L') + kEllipsis + R"("}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(camera_options_json(c.cameras), c.json) << c.what;
}

}  // namespace
}  // namespace pairing
