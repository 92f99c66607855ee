#include "core/testing/fake_shell.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace core {
namespace {

HttpCallbackResponse ok_response() { return HttpCallbackResponse{200, {{"a", "b"}}, {1, 2}}; }

// Each scripted HTTP answer reaches the completion (or drops it) in the way it promises.
TEST(FakeHttp, ScriptedAnswersReachTheCompletion) {
  enum class Mode { inline_answer, from_thread, dropped };
  struct Case {
    Mode mode;
    bool answered_before_return;
    bool delivered;
  };
  const Case cases[] = {
      {Mode::inline_answer, true, true},
      {Mode::from_thread, false, true},
      {Mode::dropped, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    FakeShell shell;
    if (c.mode == Mode::inline_answer) shell.http->answer_inline(ok_response());
    if (c.mode == Mode::from_thread) shell.http->answer_from_thread(ok_response());
    if (c.mode == Mode::dropped) shell.http->drop_next();

    // The completion fulfils the promise; a completion destroyed unused breaks it.
    std::promise<HttpCallbackResponse> got;
    auto future = got.get_future();
    struct Deliver {
      std::promise<HttpCallbackResponse> p;
      void operator()(HttpCallbackResponse r) { p.set_value(std::move(r)); }
    };
    shell.http->http_request("GET", "https://x/y", {{"h", "v"}}, {9},
                             HttpCompletion(Deliver{std::move(got)}));
    if (c.answered_before_return) {
      EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    if (c.delivered) {
      EXPECT_EQ(future.get(), ok_response());
    } else {
      EXPECT_THROW(future.get(), std::future_error);
    }
    EXPECT_EQ(shell.http->requests(),
              (std::vector<HttpCall>{{"GET", "https://x/y", {{"h", "v"}}, {9}}}));
  }
}

TEST(FakeHttp, UnscriptedRequestWaitsForTheTest) {
  FakeShell shell;
  std::promise<std::uint16_t> got;
  auto future = got.get_future();
  shell.http->http_request("POST", "u", {}, {}, HttpCompletion([p = std::move(got)](
                                                    HttpCallbackResponse r) mutable {
                             p.set_value(r.status);
                           }));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  std::thread other([&] { shell.http->complete(0, HttpCallbackResponse{204, {}, {}}); });
  other.join();
  EXPECT_EQ(future.get(), 204);
}

TEST(FakeBase, GateHoldsCallsUntilOpened) {
  FakeShell shell;
  auto gate = std::make_shared<Gate>();
  shell.kv->hold_calls_on(gate);
  std::thread caller([&] { shell.kv->kv_set("k", {1}); });
  shell.journal->wait_for_calls(1);
  EXPECT_EQ(shell.journal->in_progress(), 1u);
  gate->open();
  caller.join();
  EXPECT_EQ(shell.journal->in_progress(), 0u);
  EXPECT_EQ(shell.kv->contents().at("k"), Bytes{1});
  const auto records = shell.journal->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].call, "kv_set k");
  EXPECT_NE(records[0].thread, std::this_thread::get_id());
}

TEST(FakePresentation, AnswersReachTheResolver) {
  FakeShell shell;
  std::vector<std::pair<std::uint64_t, DialogResult>> resolved;
  shell.presentation->set_resolver(
      [&](std::uint64_t token, DialogResult r) { resolved.emplace_back(token, r); });
  shell.presentation->answer_next(DialogResult::Actioned{DialogButtonId::ok});
  shell.presentation->report_dismissals(true);

  shell.presentation->present_dialog(7, PresentationGroup::auth, "t", "m", {});
  shell.presentation->present_dialog(8, PresentationGroup::auth, "t2", "m2", {});
  shell.presentation->dismiss_dialog(8);

  const std::vector<std::pair<std::uint64_t, DialogResult>> expected = {
      {7, DialogResult::Actioned{DialogButtonId::ok}}, {8, DialogResult::Cancelled{}}};
  EXPECT_EQ(resolved, expected);
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"present_dialog 7 auth t",
                                                     "present_dialog 8 auth t2",
                                                     "dismiss_dialog 8"}));
}

}  // namespace
}  // namespace core
