#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/hooks/desktop/device_signals.h"
#include "core/renderer/testing/command_text.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

using core::testing::command_texts;
using core::testing::first_id;
using core::testing::start_on;

// One listener call: which element's listener, the event name, the text it was given.
struct Heard {
  std::string who;
  std::string name;
  std::optional<std::string> text;
  bool operator==(const Heard&) const = default;
};
std::vector<Heard>* g_heard = nullptr;
// When set, the button's listeners stop propagation.
bool g_stop = false;

reactive::Listener hear(const char* who, bool may_stop) {
  return [who, may_stop](reactive::Event& e) {
    g_heard->push_back(Heard{who, std::string(e.name()),
                             e.has_text() ? std::optional<std::string>(e.text()) : std::nullopt});
    if (may_stop && g_stop) e.stop_propagation();
  };
}

// A view and a button inside it, both listening for every element event name.
reactive::Node ListeningRoot() {
  using reactive::on;
  return reactive::el(
      "nativeview",
      {on("click", hear("view", false)), on("close", hear("view", false)),
       on("popped", hear("view", false)), on("input", hear("view", false)),
       on("qrdetected", hear("view", false)), on("change", hear("view", false)),
       on("activate", hear("view", false))},
      {reactive::el("nativebutton",
                    {on("click", hear("button", true)), on("close", hear("button", true)),
                     on("popped", hear("button", true)), on("input", hear("button", true)),
                     on("qrdetected", hear("button", true)), on("change", hear("button", true)),
                     on("activate", hear("button", true))})});
}

class EventEntryTest : public ::testing::Test {
 protected:
  // A core without its UI loop thread: nothing runs unless the test makes it.
  void start(reactive::Node (*root)()) {
    core_.emplace([root] { return reactive::component(root); }, Core::Loop::none);
    start_on(*core_, shell_);
  }
  std::vector<RenderCommand> first_batch() const { return shell_.render->batches().at(0); }
  std::size_t batch_count() const { return shell_.render->batches().size(); }

  LogCapture log_;
  FakeShell shell_;
  std::optional<Core> core_;
};

TEST_F(EventEntryTest, ElementEventsReachTheirListenersByNameWithTheirData) {
  std::vector<Heard> heard;
  g_heard = &heard;
  start(&ListeningRoot);
  const ElementId button = first_id<RenderCommand::CreateNativeButton>(first_batch());
  ASSERT_NE(button, 0u);

  struct Case {
    ShellEvent event;
    bool stop;
    std::vector<Heard> expected;
  };
  const Case cases[] = {
      {ShellEvent::Click{button}, false, {{"button", "click", {}}, {"view", "click", {}}}},
      {ShellEvent::Close{button}, false, {{"button", "close", {}}}},
      {ShellEvent::Popped{button}, false, {{"button", "popped", {}}, {"view", "popped", {}}}},
      {ShellEvent::Input{button, "new text"},
       false,
       {{"button", "input", "new text"}, {"view", "input", "new text"}}},
      {ShellEvent::QrDetected{button, "velmorant://pair?session=ab"},
       false,
       {{"button", "qrdetected", "velmorant://pair?session=ab"},
        {"view", "qrdetected", "velmorant://pair?session=ab"}}},
      {ShellEvent::Change{button, "second"},
       false,
       {{"button", "change", "second"}, {"view", "change", "second"}}},
      {ShellEvent::TopbarItemActivate{button},
       false,
       {{"button", "activate", {}}, {"view", "activate", {}}}},
      {ShellEvent::Click{button}, true, {{"button", "click", {}}}},
      {ShellEvent::Input{button, ""}, true, {{"button", "input", ""}}},
  };
  for (const Case& c : cases) {
    heard.clear();
    g_stop = c.stop;
    core_->send_event(c.event);
    EXPECT_EQ(heard, c.expected) << log_.messages().back();
  }
  g_stop = false;
  g_heard = nullptr;
}

TEST_F(EventEntryTest, TheLogShowsTextsByLengthOnly) {
  start(&reactive::placeholder);
  core_->send_event(ShellEvent::Input{7, "my secret note"});
  core_->send_event(ShellEvent::QrDetected{7, "velmorant://pair?session=0123"});
  for (const std::string& line : log_.messages()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("session="), std::string::npos) << line;
  }
}

// A text whose value the test sets, as a component task would.
reactive::Signal<std::string>* g_label = nullptr;

reactive::Node LabelRoot() {
  return reactive::el("nativetext", {reactive::attr("value", g_label->read())});
}

TEST_F(EventEntryTest, AnEventForNoElementStillSendsWhatWasPending) {
  reactive::Signal<std::string> label("before");
  g_label = &label;
  start(&LabelRoot);
  const ElementId text = first_id<RenderCommand::CreateNativeText>(first_batch());

  core_->send_event(ShellEvent::Click{424242});
  EXPECT_EQ(batch_count(), 1u) << "nothing pending, nothing sent";

  core_->with_app([&](CoreApp*) { label.set("after"); });
  core_->send_event(ShellEvent::Click{424242});
  ASSERT_EQ(batch_count(), 2u);
  EXPECT_EQ(command_texts(shell_.render->batches()[1]),
            std::vector<std::string>{"attributeNativeTextValue " + std::to_string(text) +
                                     " \"after\""});
  g_label = nullptr;
}

// Two text areas whose values the listener of the first one and the test set.
reactive::Signal<std::string>* g_note = nullptr;

reactive::Node TwoNotesRoot() {
  auto on_input = [](reactive::Event& e) { g_note->set(e.text()); };
  return reactive::el(
      "nativeview", {},
      {reactive::el("nativetextarea", {reactive::attr("value", g_note->read()),
                                       reactive::on("input", on_input)}),
       reactive::el("nativetextarea", {reactive::attr("value", g_note->read())})});
}

// A text area's value carries the sequence of its latest input that the core has handled:
// the value that input leads to, and every later value of the core's own; a text area that
// sent nothing gets 0, and an input of a stale id is recorded nowhere.
TEST_F(EventEntryTest, ATextAreaValueCarriesItsLatestHandledInput) {
  reactive::Signal<std::string> note("");
  g_note = &note;
  start(&TwoNotesRoot);
  std::vector<ElementId> areas;
  for (const RenderCommand& c : first_batch()) {
    if (const auto* create = c.get_if<RenderCommand::CreateNativeTextArea>()) {
      areas.push_back(create->id);
    }
  }
  ASSERT_EQ(areas.size(), 2u);
  const auto values = [&](std::size_t batch) {
    std::vector<RenderCommand> out;
    const std::vector<RenderCommand> all = shell_.render->batches().at(batch);
    for (const RenderCommand& c : all) {
      if (c.kind() == RenderCommandKind::attributeNativeTextAreaValue) out.push_back(c);
    }
    return out;
  };
  using V = RenderCommand::AttributeNativeTextAreaValue;

  core_->send_event(ShellEvent::Input{areas[0], "ab", 7});
  EXPECT_EQ(values(1), (std::vector<RenderCommand>{V{areas[0], {"ab", 7}},
                                                   V{areas[1], {"ab", 0}}}));
  core_->with_app([&](CoreApp*) { note.set("from the service"); });
  core_->send_event(ShellEvent::Input{424242, "stale", 9});
  EXPECT_EQ(values(2), (std::vector<RenderCommand>{V{areas[0], {"from the service", 7}},
                                                   V{areas[1], {"from the service", 0}}}));
  g_note = nullptr;
}

// Two buttons in turn; the first one's runtime node is freed when it goes, and the runtime
// reuses freed node ids for new nodes.
reactive::Signal<bool>* g_first_shown = nullptr;

reactive::Node SwappingRoot() {
  if (g_first_shown->read()) {
    return reactive::el("nativebutton", {reactive::on("click", hear("first", false))}).key("a");
  }
  return reactive::el("nativebutton", {reactive::on("click", hear("second", false))}).key("b");
}

TEST_F(EventEntryTest, AnEventForARemovedElementIsIgnored) {
  std::vector<Heard> heard;
  g_heard = &heard;
  reactive::Signal<bool> first_shown(true);
  g_first_shown = &first_shown;
  start(&SwappingRoot);
  const ElementId first = first_id<RenderCommand::CreateNativeButton>(first_batch());

  core_->with_app([&](CoreApp*) { first_shown.set(false); });
  core_->send_event(ShellEvent::ScreensChanged{});  // its render pass makes the swap
  ASSERT_EQ(batch_count(), 2u);
  const ElementId second = first_id<RenderCommand::CreateNativeButton>(shell_.render->batches()[1]);
  ASSERT_NE(second, first);
  core_->with_app([&](CoreApp* app) {
    EXPECT_FALSE(app->renderer.runtime_node_for(first).has_value());
  });

  core_->send_event(ShellEvent::Click{first});
  EXPECT_TRUE(heard.empty()) << "the stale id reached " << heard.front().who;
  core_->send_event(ShellEvent::Click{second});
  EXPECT_EQ(heard, (std::vector<Heard>{{"second", "click", {}}}));
  g_heard = nullptr;
  g_first_shown = nullptr;
}

using testing::WindowRoot;

TEST_F(EventEntryTest, AResizeRecordsTheSizeAndLaysTheWindowOutInTheSameBatch) {
  start(&WindowRoot);
  const ElementId window = first_id<RenderCommand::CreateDesktopNativeWindow>(first_batch());
  ASSERT_NE(window, 0u);

  core_->send_event(ShellEvent::WindowResize{window, 1024.5, 700.25});
  core_->send_event(ShellEvent::WindowResize{9999, 320, 240});
  core_->with_app([&](CoreApp* app) {
    EXPECT_EQ(app->renderer.window_size(window), (WindowSize{1024.5f, 700.25f}));
    EXPECT_EQ(app->renderer.window_size(9999), (WindowSize{320, 240}))
        << "an id that was never a window still gets its entry";
  });
  const auto batches = shell_.render->batches();
  ASSERT_GE(batches.size(), 2u);
  bool window_frame = false;
  for (const RenderCommand& c : batches[1]) {
    const auto* frame = c.get_if<RenderCommand::ApplyLayout>();
    if (frame != nullptr && frame->id == window) {
      window_frame = true;
      // The layout gets the size unrounded and rounds the frames it computes.
      EXPECT_EQ(frame->width, 1025.0f);
      EXPECT_EQ(frame->height, 700.0f);
    }
  }
  EXPECT_TRUE(window_frame) << "the resize's batch carries the window's new frame";
}

TEST_F(EventEntryTest, DeviceReportsBumpTheirCounters) {
  start(&reactive::placeholder);
  std::uint64_t screens = 0;
  std::uint64_t cameras = 0;
  core_->with_app([&](CoreApp*) {
    screens = SCREENS_BUMP.peek();
    cameras = CAMERA_DEVICES_BUMP.peek();
  });
  core_->send_event(ShellEvent::ScreensChanged{});
  core_->send_event(ShellEvent::ScreensChanged{});
  core_->send_event(ShellEvent::CameraDeviceListChanged{});
  core_->with_app([&](CoreApp*) {
    EXPECT_EQ(SCREENS_BUMP.peek(), screens + 2);
    EXPECT_EQ(CAMERA_DEVICES_BUMP.peek(), cameras + 1);
  });
  EXPECT_EQ(batch_count(), 1u) << "nothing reads them here: no batch";
}

reactive::Node ThrowingRoot() {
  return reactive::el("nativebutton", {reactive::on("click", [](reactive::Event&) {
                        throw std::runtime_error("listener failed");
                      })});
}

TEST(EventEntryDeathTest, AListenerThatFailsUnderTheLockEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeShell shell;
  Core core([] { return reactive::component(&ThrowingRoot); }, Core::Loop::none);
  start_on(core, shell);
  const ElementId button =
      first_id<RenderCommand::CreateNativeButton>(shell.render->batches().at(0));
  EXPECT_DEATH(core.send_event(ShellEvent::Click{button}),
               "fatal: application lock poisoned: listener failed");
}

}  // namespace
}  // namespace core
