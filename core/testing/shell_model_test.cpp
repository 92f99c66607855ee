#include "core/testing/shell_model.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace core::testing {
namespace {

using R = RenderCommand;

TEST(ShellModelTest, FollowsCreatesMovesAttributesAndRemovals) {
  ShellModel model;
  model.process_batch(
      {
          R::CreateDesktopNativeRoot{1},
          R::CreateDesktopNativeWindow{2},
          R::AttributeDesktopNativeWindowTitle{2, "Velmorant - Login"},
          R::AttributeDesktopNativeWindowInitialX{2, 520},
          R::AttributeDesktopNativeWindowInitialY{2, 162.5},
          R::CreateNativeButton{3},
          R::AttributeNativeButtonLabel{3, "Login"},
          R::AddEventListener{3, EventKind::click},
          R::CreateNativeTextArea{4},
          R::AttributeNativeTextAreaValue{4, {"abc"}},
          R::CreateTextNode{5, "hi"},
          R::AppendChildren{2, {3}},
          R::AppendChildren{1, {2}},
          R::AppendChildren{0, {1}},
          R::InsertBefore{0, 4, 3},
          R::InsertAfter{0, 5, 3},
          R::ApplyLayout{3, 1, 2, 3, 4},
      },
      true);
  EXPECT_EQ(model.element(2)->children, (std::vector<ElementId>{4, 3, 5}));
  EXPECT_EQ(model.element(3)->tag, "nativebutton");
  EXPECT_EQ(model.element(5)->tag, "text");
  EXPECT_EQ(model.element(5)->text, "hi");
  EXPECT_EQ(model.element(3)->frame, (ShellModel::Frame{1, 2, 3, 4}));
  EXPECT_EQ(model.label(3), "Login");
  EXPECT_EQ(model.value(4), "abc");
  EXPECT_TRUE(model.has_listener(3, EventKind::click));
  EXPECT_TRUE(model.is_inside(3, 2));
  EXPECT_TRUE(model.is_inside(3, 1));
  ASSERT_EQ(model.windows().size(), 1u);
  const auto window = model.window_titled("Velmorant - Login");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->x, 520);
  EXPECT_EQ(window->y, 162.5);
  EXPECT_EQ(window->width, std::nullopt);

  model.process_batch(
      {
          R::AttributeNativeButtonLabel{3, "loading ..."},
          R::RemoveEventListener{3, EventKind::click},
          R::CreateDesktopNativeWindow{6},
          R::AttributeDesktopNativeWindowTitle{6, "Velmorant - Home"},
          R::ReplaceWith{2, {6}},
      },
      true);
  EXPECT_EQ(model.batch_count(), 2u);
  EXPECT_FALSE(model.element(3).has_value()) << "the replaced window's subtree is gone";
  EXPECT_FALSE(model.element(4).has_value());
  EXPECT_EQ(model.element(1)->children, (std::vector<ElementId>{6}));
  ASSERT_EQ(model.windows().size(), 1u);
  EXPECT_EQ(model.windows()[0].title, "Velmorant - Home");

  model.process_batch({R::Remove{1}}, true);
  EXPECT_TRUE(model.windows().empty());
}

TEST(ShellModelTest, WaitsForABatchFromAnotherThreadWithABound) {
  ShellModel model;
  EXPECT_FALSE(model.wait_until([](const ShellModel& m) { return m.batch_count() > 0; },
                                std::chrono::milliseconds(1)));
  std::thread producer([&] { model.process_batch({R::CreateNativeView{1}}, true); });
  EXPECT_TRUE(model.wait_until([](const ShellModel& m) { return m.element(1).has_value(); }));
  producer.join();
}

}  // namespace
}  // namespace core::testing
