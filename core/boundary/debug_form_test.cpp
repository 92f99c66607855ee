#include "core/boundary/debug_form.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/boundary/capability_error.h"

namespace core {
namespace {

TEST(DebugForm, Floats) {
  struct Case {
    double value;
    const char* form;
  };
  const Case cases[] = {
      {800, "800.0"},
      {162.5, "162.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000.0"},
      {-0.0, "-0.0"},
      {0, "0.0"},
      {1e-7, "0.0000001"},
      {-1440.25, "-1440.25"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_float(c.value), c.form);
  }
  // A 32-bit float prints its own shortest form, not that of its widened double.
  EXPECT_EQ(debug_float(0.1f), "0.1");
  EXPECT_EQ(debug_float(320.75f), "320.75");
}

TEST(DebugForm, Texts) {
  struct Case {
    std::string text;
    const char* form;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"auth_session", R"("auth_session")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\0\x1b\x7f", 3), R"("\0\u{1b}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},  // a C1 control character
      {"h\xC3\xA9 \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.text), c.form);
  }
}

TEST(DebugForm, Screens) {
  const ScreenBounds full{0, 0, 1440, 900};
  const ScreenBounds safe{0, 25, 1440, 862.5};
  EXPECT_EQ(debug_form(full), "ScreenBounds { x: 0.0, y: 0.0, width: 1440.0, height: 900.0 }");
  EXPECT_EQ(debug_form(Screen{full, safe}),
            "Screen { full: ScreenBounds { x: 0.0, y: 0.0, width: 1440.0, height: 900.0 }, "
            "safe_area: ScreenBounds { x: 0.0, y: 25.0, width: 1440.0, height: 862.5 } }");
}

TEST(DebugForm, ShellEventsShowTextsByLength) {
  using E = ShellEvent;
  struct Case {
    ShellEvent event;
    const char* form;
  };
  const Case cases[] = {
      {E::CameraDeviceListChanged{}, "CameraDeviceListChanged"},
      {E::Change{3, "option-b"}, "Change { element_id: 3, value: 8 }"},
      {E::Click{4}, "Click { element_id: 4 }"},
      {E::Close{5}, "Close { element_id: 5 }"},
      {E::Input{6, "secret n\xC3\xB6te", 3}, "Input { element_id: 6, value: 11, sequence: 3 }"},
      {E::Input{6, ""}, "Input { element_id: 6, value: 0, sequence: 0 }"},
      {E::Popped{7}, "Popped { element_id: 7 }"},
      {E::QrDetected{8, "velmorant://pair?session=ab"}, "QrDetected { element_id: 8, payload: 27 }"},
      {E::TopbarItemActivate{9}, "TopbarItemActivate { element_id: 9 }"},
      {E::ScreensChanged{}, "ScreensChanged"},
      {E::WindowResize{10, 800, 600.5}, "WindowResize { element_id: 10, width: 800.0, height: 600.5 }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_form(c.event), c.form);
  }
}

TEST(DebugForm, CapabilityError) {
  EXPECT_EQ(debug_form(CapabilityError{"could not extract update artifact"}),
            R"(CapabilityError("could not extract update artifact"))");
  EXPECT_EQ(debug_form(CapabilityError{"bad \"quote\"\n"}),
            R"(CapabilityError("bad \"quote\"\n"))");
}

TEST(DebugForm, RecordBuilder) {
  EXPECT_EQ(DebugRecord("Empty").finish(), "Empty");
  EXPECT_EQ(DebugRecord("Pair").field("a", "1").field("b", "\"x\"").finish(),
            R"(Pair { a: 1, b: "x" })");
}

}  // namespace
}  // namespace core
