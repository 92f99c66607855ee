#include "core/hooks/desktop/use_list_screens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/boundary/debug_form.h"
#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/capabilities.h"
#include "core/hooks/desktop/device_signals.h"
#include "lib/async/oneshot.h"
#include "lib/reactive/hooks.h"
#include "lib/reactive/testing/harness.h"

namespace core {
namespace {

ScreenInfo screens_of_width(double width) {
  ScreenInfo info;
  info.primary.full = {0, 0, width, 900};
  info.primary.safeArea = {0, 25, width, 875};
  return info;
}

// A desktop whose fetches stay open until the test answers them, one by one.
class HeldDesktop final : public DesktopCapability {
 public:
  CapabilityTask<ScreenInfo> list_all_screens() override {
    auto [tx, rx] = async::oneshot<ScreenInfo>();
    fetches_.push_back(std::move(tx));
    return receive(std::move(rx));
  }
  CapabilityTask<void> manage_screen_changes_listener(bool enable) override {
    listener_calls_.push_back(enable);
    return nothing();
  }

  std::size_t fetch_count() const { return fetches_.size(); }
  // Answers fetch number `index`; false when that fetch was dropped.
  bool answer(std::size_t index, ScreenInfo screens) {
    return fetches_.at(index).send(std::move(screens));
  }
  const std::vector<bool>& listener_calls() const { return listener_calls_; }

 private:
  static CapabilityTask<ScreenInfo> receive(async::OneshotReceiver<ScreenInfo> rx) {
    auto got = co_await std::move(rx);
    if (!got.ok()) co_return capability_error("fetch dropped");
    co_return std::move(got).value();
  }
  static CapabilityTask<void> nothing() { co_return CapabilityResult<void>(); }

  std::vector<async::OneshotSender<ScreenInfo>> fetches_;
  std::vector<bool> listener_calls_;
};

// What the probe component saw at each render: "suspended" or the primary screen's width.
std::vector<std::string>* g_seen = nullptr;
// Written by tests to make the probe render again without touching the screens.
reactive::Signal<int>* g_poke = nullptr;

reactive::Node ScreensProbe() {
  (void)g_poke->read();
  const ScreenInfo* screens = use_list_screens();
  if (screens == nullptr) {
    g_seen->push_back("suspended");
    return reactive::suspended();
  }
  g_seen->push_back(debug_float(screens->primary.full.width));
  return reactive::el("nativetext", {reactive::attr("value", "screens")});
}

class UseListScreensTest : public ::testing::Test {
 protected:
  UseListScreensTest() : harness_(reactive::component(&ScreensProbe)) {
    g_seen = &seen_;
    g_poke = &poke_;
    harness_.runtime.provide_root_context<std::shared_ptr<DesktopCapability>>(desktop_);
  }
  ~UseListScreensTest() override {
    g_seen = nullptr;
    g_poke = nullptr;
  }

  void bump_screens() { SCREENS_BUMP.update([](std::uint64_t& v) { ++v; }); }
  void poke() { poke_.update([](int& v) { ++v; }); }
  std::vector<std::string> take_seen() { return std::exchange(seen_, {}); }
  static std::string trigger_line(std::uint64_t bump) {
    return "use_list_screens: (re)fetch triggered, bump=" + std::to_string(bump);
  }
  static std::string fetched_line(const ScreenInfo& screens) {
    return "use_list_screens: fetched primary=" + debug_form(screens.primary);
  }

  LogCapture log_;
  std::vector<std::string> seen_;
  reactive::Signal<int> poke_{0};
  std::shared_ptr<HeldDesktop> desktop_ = std::make_shared<HeldDesktop>();
  reactive::testing::Harness harness_;
};

TEST_F(UseListScreensTest, SuspendsUntilTheFirstFetchThenShowsIt) {
  const std::uint64_t bump = SCREENS_BUMP.peek();
  harness_.build();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"suspended"});

  harness_.turn();  // the listener task and the first run start
  EXPECT_EQ(desktop_->listener_calls(), std::vector<bool>{true});
  ASSERT_EQ(desktop_->fetch_count(), 1u);

  // A render before the fetch completes suspends again and starts no second fetch.
  poke();
  harness_.turn();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"suspended"});
  EXPECT_EQ(desktop_->fetch_count(), 1u);

  const ScreenInfo first = screens_of_width(1440);
  ASSERT_TRUE(desktop_->answer(0, first));
  harness_.turn();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"1440.0"});

  EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                                 "use_list_screens: enabling shell listener",
                                 "use_list_screens: no cached value, suspending",
                                 trigger_line(bump),
                                 "use_list_screens: no cached value, suspending",
                                 fetched_line(first),
                             }));
}

TEST_F(UseListScreensTest, ABumpFetchesAgainWhileThePreviousValueStays) {
  harness_.build();
  harness_.turn();
  ASSERT_TRUE(desktop_->answer(0, screens_of_width(1440)));
  harness_.turn();
  take_seen();

  bump_screens();
  const std::uint64_t bump = SCREENS_BUMP.peek();
  harness_.turn();
  ASSERT_EQ(desktop_->fetch_count(), 2u);
  EXPECT_EQ(log_.messages().back(), trigger_line(bump));

  // Until the new fetch yields, renders see the old geometry.
  poke();
  harness_.turn();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"1440.0"});

  ASSERT_TRUE(desktop_->answer(1, screens_of_width(2560)));
  harness_.turn();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"2560.0"});
}

TEST_F(UseListScreensTest, ABumpDuringAFetchDropsItAndFetchesAgain) {
  harness_.build();
  harness_.turn();
  ASSERT_EQ(desktop_->fetch_count(), 1u);

  bump_screens();
  harness_.turn();
  ASSERT_EQ(desktop_->fetch_count(), 2u);
  EXPECT_FALSE(desktop_->answer(0, screens_of_width(1024))) << "the first fetch was dropped";

  ASSERT_TRUE(desktop_->answer(1, screens_of_width(1920)));
  harness_.turn();
  EXPECT_EQ(take_seen(), (std::vector<std::string>{"suspended", "1920.0"}));
}

TEST_F(UseListScreensTest, EnablesTheListenerOncePerInstance) {
  harness_.build();
  harness_.turn();
  ASSERT_TRUE(desktop_->answer(0, screens_of_width(1440)));
  for (int i = 0; i < 3; ++i) {
    poke();
    bump_screens();
    harness_.turn();
  }
  EXPECT_EQ(desktop_->listener_calls(), std::vector<bool>{true});
  int enabling_lines = 0;
  for (const auto& m : log_.messages()) {
    if (m == "use_list_screens: enabling shell listener") ++enabling_lines;
  }
  EXPECT_EQ(enabling_lines, 1);
}

}  // namespace
}  // namespace core
