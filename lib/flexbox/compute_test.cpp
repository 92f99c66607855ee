// Layout against recorded fixtures: each testdata file holds small trees for one feature with
// the frames headless Chromium computed for them (see testdata/record_expected.py), and
// sometimes hand-computed rounded frames.
#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/flexbox/testing/css_style.h"
#include "lib/flexbox/tree.h"

namespace flexbox {
namespace {

// Browsers lay out in 1/64 px units; our floats may land on either side of such a step.
constexpr float kTolerance = 1.0f / 32;

nlohmann::json load(const std::string& name) {
  std::ifstream in(std::string(FLEXBOX_TESTDATA) + "/" + name + ".json");
  return nlohmann::json::parse(in);
}

void expect_frames(const Tree& tree, NodeId node, const nlohmann::json& want, bool rounded,
                   const std::string& path) {
  const Layout got = rounded ? tree.layout(node) : tree.unrounded_layout(node);
  const float tolerance = rounded ? 0.0f : kTolerance;
  EXPECT_NEAR(got.x, want["x"].get<float>(), tolerance) << path << " x";
  EXPECT_NEAR(got.y, want["y"].get<float>(), tolerance) << path << " y";
  EXPECT_NEAR(got.width, want["width"].get<float>(), tolerance) << path << " width";
  EXPECT_NEAR(got.height, want["height"].get<float>(), tolerance) << path << " height";
  const auto kids = tree.children(node);
  const auto& want_kids = want["children"];
  ASSERT_EQ(kids.size(), want_kids.size()) << path;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    expect_frames(tree, kids[i], want_kids[i], rounded, path + "/" + std::to_string(i));
  }
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, MatchesRecordedFrames) {
  for (const auto& c : load(GetParam())) {
    SCOPED_TRACE(c["name"].get<std::string>());
    Tree tree;
    std::string error;
    const NodeId root = testing::build_tree(tree, c["tree"], error);
    ASSERT_EQ(error, "");
    tree.compute(root, c["available"][0].get<float>(), c["available"][1].get<float>());
    expect_frames(tree, root, c["expect"], false, "root");
    if (c.contains("expect_rounded")) expect_frames(tree, root, c["expect_rounded"], true, "root");
  }
}

INSTANTIATE_TEST_SUITE_P(Features, Fixture,
                         ::testing::Values("screens", "sizing", "flexible_lengths", "justify",
                                           "align", "margins", "display_none", "rounding", "mixed"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace flexbox
