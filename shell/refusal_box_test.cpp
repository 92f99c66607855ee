// Where a start that does not run shows its reason in a box: only where the box can be seen,
// since a box that no one sees would hold the start for ever.
#include "shell/refusal_box.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace shell {
namespace {

// Sets an environment variable (or unsets it, for nullopt) for its life, then restores it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(RefusalBox, IsShownOnlyWhereADisplayCanShowIt) {
  struct Case {
    const char* name;
    std::optional<std::string> platform, display, wayland;
    bool seen;
  };
  const Case cases[] = {
      {"an X display, Qt's choice of platform", std::nullopt, ":0", std::nullopt, true},
      {"an X display, xcb", "xcb", ":0", std::nullopt, true},
      {"a Wayland display, wayland", "wayland", std::nullopt, "wayland-0", true},
      {"an X display named but empty", std::nullopt, "", std::nullopt, false},
      {"no display", std::nullopt, std::nullopt, std::nullopt, false},
      {"xcb without a display", "xcb", std::nullopt, std::nullopt, false},
      {"an X display, offscreen", "offscreen", ":0", std::nullopt, false},
      {"an X display, minimal", "minimal", ":0", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
    const ScopedVariable display("DISPLAY", c.display);
    const ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(refusalBoxCanBeSeen(), c.seen);
  }
}

}  // namespace
}  // namespace shell
