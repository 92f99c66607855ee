#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/reactive/hooks.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/recording_writer.h"

namespace reactive {
namespace {

using Lines = std::vector<std::string>;

Node Screen() { return el("nativeview", {attr("value", "screen")}); }

Node WindowWithContent() {
  return el("desktopnativewindow",
            {static_attr("title", "Home"), attr("initialwidth", 1200.0),
             on("close", [](Event&) {})},
            {component(&Screen)});
}

TEST(Mount, InitialBuildOfAWindowWithComponentContent) {
  testing::RecordingWriter w;
  Runtime rt(component(&WindowWithContent));
  rt.build(w);
  EXPECT_EQ(w.take(), (Lines{
                          "instantiate_root <desktopnativewindow title=\"Home\"> 0 -> 1",
                          "apply_attribute initialwidth=1200 1",
                          "add_listener close 1",
                          "instantiate_root <nativeview> 0 -> 2",
                          "apply_attribute value=\"screen\" 2",
                          "append_stacked 1 1",
                          "append_stacked 0 1",
                      }));
  EXPECT_EQ(w.stack_depth(), 0u);
}

}  // namespace
}  // namespace reactive
