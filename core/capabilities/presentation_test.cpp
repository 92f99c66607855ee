#include "core/capabilities/presentation.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/capabilities/testing/drive.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"
#include "lib/async/runtime.h"

namespace core {
namespace {

const DialogResult kOk = DialogResult::Actioned{DialogButtonId::ok};
const DialogResult kDestructive = DialogResult::Actioned{DialogButtonId::destructive};
const DialogResult kCancelled = DialogResult::Cancelled{};

// A dispatcher over a fake shell whose answers go straight back to it.
struct Dialogs {
  Dialogs() {
    // Weak: the dispatcher holds the fake, which must not hold it back.
    shell.presentation->set_resolver([weak = std::weak_ptr(dispatcher)](std::uint64_t token,
                                                                        DialogResult r) {
      if (auto d = weak.lock()) d->notify_dialog_resolved(token, std::move(r));
    });
  }

  CapabilityTask<DialogResult> present(PresentationGroup group, std::string title) {
    return dispatcher->present_dialog(group, std::move(title), "message",
                                      {{DialogButtonId::cancel, "Cancel"}, {DialogButtonId::ok, "OK"}});
  }
  // Presents and polls once: the dialog is registered and shown, the task waits.
  CapabilityTask<DialogResult> shown(PresentationGroup group, std::string title) {
    auto op = present(group, std::move(title));
    EXPECT_FALSE(poll_once(op).ready());
    return op;
  }

  FakeShell shell;
  std::shared_ptr<FfiPresentationDispatcher> dispatcher =
      std::make_shared<FfiPresentationDispatcher>(shell.presentation);
};

DialogResult await(CapabilityTask<DialogResult> op) {
  auto r = async::block_on(std::move(op));
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : DialogResult{};
}

std::vector<std::uint64_t> tokens_shown(const FakeShell& shell) {
  std::vector<std::uint64_t> tokens;
  for (const auto& d : shell.presentation->presented()) tokens.push_back(d.token);
  return tokens;
}

TEST(PresentationDispatcher, TokensCountFromOneAcrossGroupsInOrderOfFirstPoll) {
  Dialogs d;
  auto never_polled = d.present(PresentationGroup::appMenu, "unused");
  auto first = d.shown(PresentationGroup::auth, "first");
  auto second = d.shown(PresentationGroup::appMenu, "second");
  EXPECT_EQ(tokens_shown(d.shell), (std::vector<std::uint64_t>{1, 2}));
  const PresentedDialog expected{1, PresentationGroup::auth, "first", "message",
                                 {{DialogButtonId::cancel, "Cancel"}, {DialogButtonId::ok, "OK"}}};
  EXPECT_EQ(d.shell.presentation->presented().at(0), expected);
}

// The answer may come from inside present_dialog (the registration happens before the shell is
// asked, and no lock is held while it is), from another thread, or later.
TEST(PresentationDispatcher, TheAnswerReachesTheWaitingTaskHoweverItComes) {
  enum class Answer { inside_call, from_thread, later };
  const Answer cases[] = {Answer::inside_call, Answer::from_thread, Answer::later};
  for (Answer answer : cases) {
    SCOPED_TRACE(static_cast<int>(answer));
    Dialogs d;
    if (answer == Answer::inside_call) d.shell.presentation->answer_next(kDestructive);
    if (answer == Answer::from_thread) d.shell.presentation->answer_next_from_thread(kDestructive);
    auto op = d.present(PresentationGroup::auth, "Sign out?");
    auto first = poll_once(op);
    if (answer == Answer::inside_call) {
      ASSERT_TRUE(first.ready());
      EXPECT_EQ(first.take().value(), kDestructive);
      continue;
    }
    if (first.ready()) {  // a thread's answer may already be in
      ASSERT_EQ(answer, Answer::from_thread);
      EXPECT_EQ(first.take().value(), kDestructive);
      continue;
    }
    if (answer == Answer::later) {
      std::thread main_thread([&] { d.shell.presentation->answer(1, kDestructive); });
      main_thread.join();
    }
    EXPECT_EQ(await(std::move(op)), kDestructive);
  }
}

TEST(PresentationDispatcher, AnAnswerForAnUnknownOrAnsweredTokenDoesNothing) {
  Dialogs d;
  auto first = d.shown(PresentationGroup::auth, "first");
  auto second = d.shown(PresentationGroup::auth, "second");
  d.dispatcher->notify_dialog_resolved(1, kOk);
  d.dispatcher->notify_dialog_resolved(1, kDestructive);  // already answered
  d.dispatcher->notify_dialog_resolved(99, kDestructive);  // never issued
  d.dispatcher->notify_dialog_resolved(0, kDestructive);
  EXPECT_EQ(await(std::move(first)), kOk);
  EXPECT_FALSE(poll_once(second).ready());
  d.dispatcher->notify_dialog_resolved(2, kCancelled);
  EXPECT_EQ(await(std::move(second)), kCancelled);
}

// Dismissing a group closes its dialogs in the order they were presented, also after one in
// the middle of the list was answered, and cancels their waiters; the other group stays. The
// shell's later report of each closed dialog finds nothing.
TEST(PresentationDispatcher, DismissingAGroupCancelsItsWaitersInPresentationOrder) {
  Dialogs d;
  d.shell.presentation->report_dismissals(true);
  auto a1 = d.shown(PresentationGroup::auth, "a1");
  auto m2 = d.shown(PresentationGroup::appMenu, "m2");
  auto a3 = d.shown(PresentationGroup::auth, "a3");
  auto a4 = d.shown(PresentationGroup::auth, "a4");
  auto a5 = d.shown(PresentationGroup::auth, "a5");
  d.dispatcher->notify_dialog_resolved(1, kOk);

  EXPECT_TRUE(async::block_on(d.dispatcher->dismiss_group(PresentationGroup::auth)).ok());
  EXPECT_EQ(d.shell.presentation->dismissed(), (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_EQ(await(std::move(a1)), kOk);
  EXPECT_EQ(await(std::move(a3)), kCancelled);
  EXPECT_EQ(await(std::move(a4)), kCancelled);
  EXPECT_EQ(await(std::move(a5)), kCancelled);

  EXPECT_FALSE(poll_once(m2).ready());
  d.dispatcher->notify_dialog_resolved(2, kOk);
  EXPECT_EQ(await(std::move(m2)), kOk);
  // The group is gone: dismissing it again calls nothing.
  EXPECT_TRUE(async::block_on(d.dispatcher->dismiss_group(PresentationGroup::auth)).ok());
  EXPECT_EQ(d.shell.presentation->dismissed().size(), 3u);
}

TEST(PresentationDispatcher, DismissAllCallsOnlyForPendingDialogs) {
  Dialogs d;
  EXPECT_TRUE(async::block_on(d.dispatcher->dismiss_all()).ok());
  EXPECT_TRUE(d.shell.calls().empty());

  // A group whose only dialog was answered keeps an empty entry; dismissing it calls nothing.
  auto answered = d.shown(PresentationGroup::appMenu, "answered");
  d.dispatcher->notify_dialog_resolved(1, kOk);
  EXPECT_EQ(await(std::move(answered)), kOk);
  auto pending = d.shown(PresentationGroup::auth, "pending");
  EXPECT_TRUE(async::block_on(d.dispatcher->dismiss_all()).ok());
  EXPECT_EQ(d.shell.presentation->dismissed(), std::vector<std::uint64_t>{2});
  EXPECT_EQ(await(std::move(pending)), kCancelled);
}

// A waiting task that is gone stays registered until an answer or a dismissal removes it; the
// result is then discarded.
TEST(PresentationDispatcher, ADroppedWaiterStaysRegisteredUntilDismissed) {
  Dialogs d;
  { auto dropped = d.shown(PresentationGroup::auth, "dropped"); }
  EXPECT_TRUE(async::block_on(d.dispatcher->dismiss_group(PresentationGroup::auth)).ok());
  EXPECT_EQ(d.shell.presentation->dismissed(), std::vector<std::uint64_t>{1});
  d.dispatcher->notify_dialog_resolved(1, kOk);
}

TEST(PresentationDispatcher, SetMenusHandsTheShellTheMenus) {
  Dialogs d;
  const std::vector<AppMenuGroup> menus = {
      {"Edit",
       {AppMenuItem::WellKnown{"Copy", AppMenuAction::editCopy, "c"}, AppMenuItem::Divider{},
        AppMenuItem::WellKnown{"Select All", AppMenuAction::editSelectAll, "a"}}},
      {"Window", {AppMenuItem::WellKnown{"Close", AppMenuAction::windowClose, "w"}}}};
  auto op = d.dispatcher->set_menus(PresentationGroup::appMenu, menus);
  EXPECT_TRUE(d.shell.calls().empty());
  EXPECT_TRUE(async::block_on(std::move(op)).ok());
  const auto got = d.shell.presentation->menus();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, PresentationGroup::appMenu);
  EXPECT_EQ(got[0].second, menus);
}

// A task on a runtime's worker waits for a dialog answered from another thread.
TEST(PresentationDispatcher, WorksFromAnyExecutor) {
  Dialogs d;
  auto runtime = async::Runtime::create("dialog-test");
  ASSERT_TRUE(runtime.ok());
  auto [reply, result] = async::oneshot<DialogResult>();
  runtime.value().spawn(async::make_task(
      [op = d.present(PresentationGroup::auth, "from a worker"),
       reply = std::move(reply)]() mutable -> async::Task<void> {
        auto r = co_await std::move(op);
        reply.send(r.value());
      }));
  d.shell.journal->wait_for_calls(1);
  d.shell.presentation->answer(1, kOk);
  auto got = async::block_on(std::move(result));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), kOk);
  runtime.value().shutdown();
}

// notify_dialog_resolved reaches only a published dispatcher, and only the first one.
TEST(PresentationDispatcher, TheExportedNotifyReachesThePublishedDispatcher) {
  Dialogs d;
  d.shell.presentation->set_resolver(notify_dialog_resolved);
  auto op = d.shown(PresentationGroup::auth, "t");
  notify_dialog_resolved(1, kOk);  // nothing published yet
  EXPECT_FALSE(poll_once(op).ready());

  EXPECT_TRUE(publish_presentation_dispatcher(d.dispatcher));
  EXPECT_FALSE(publish_presentation_dispatcher(std::make_shared<FfiPresentationDispatcher>(
      d.shell.presentation)));
  notify_dialog_resolved(1, kDestructive);
  EXPECT_EQ(await(std::move(op)), kDestructive);
}

}  // namespace
}  // namespace core
