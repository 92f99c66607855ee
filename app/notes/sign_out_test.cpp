/*
 * Drives sign_out_flow against an engine rig with fake time, store, HTTP and presentation. Each
 * test starts the engine, answers requests by index and runs the flow on the rig's executor. It
 * then checks the flow's answer, whether the note key is still stored, the dialogs shown and how
 * many requests went out.
 */
#include "app/notes/sign_out.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/notes/testing/engine_rig.h"

namespace notes {
namespace {

using std::chrono::milliseconds;
using testing::kSession;
using testing::note_answer;
using testing::status_answer;
using testing::stored_record;

class SignOutTest : public ::testing::Test {
 protected:
  // Dialog answers given to the fake presentation reach the dispatcher through this resolver; once
  // the dispatcher is gone, they are dropped.
  SignOutTest() {
    // Weak: the dispatcher holds the fake, which holds its resolver.
    std::weak_ptr<core::FfiPresentationDispatcher> weak = dispatcher;
    rig.shell.presentation->set_resolver([weak](std::uint64_t token, core::DialogResult result) {
      if (auto d = weak.lock()) d->notify_dialog_resolved(token, result);
    });
  }
  // Starts the flow; its answer lands in `answer` once it ends.
  void sign_out() {
    // The flow runs as a spawned task. settle runs it only until it blocks, so answer may still be
    // empty on return, for example while a request waits.
    rig.executor.spawner().spawn(
        [](std::shared_ptr<NotesEngine> e, std::shared_ptr<core::PresentationDispatcher> p,
           std::optional<bool>* out) -> async::Task<void> {
          *out = co_await sign_out_flow(std::move(e), std::move(p));
        }(rig.engine, dispatcher, &answer));
    rig.settle();
  }
  // The note counts as deleted when its key for kSession is missing from the fake store.
  bool note_stored() const { return rig.shell.kv->contents().count(note_key(kSession)) != 0; }

  testing::EngineRig rig;
  std::shared_ptr<core::FfiPresentationDispatcher> dispatcher =
      std::make_shared<core::FfiPresentationDispatcher>(rig.shell.presentation);
  std::optional<bool> answer;
};

TEST_F(SignOutTest, ACleanNoteSignsOutAtOnceAndIsDeleted) {
  rig.start();
  // Request 0 is answered and leaves a clean synced note, so the flow skips the pass and the
  // dialog, and no request is added.
  rig.answer(0, note_answer("synced", 2));
  ASSERT_TRUE(note_stored());
  sign_out();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(note_stored());
  EXPECT_TRUE(rig.shell.presentation->presented().empty());
  EXPECT_EQ(rig.requests().size(), 1u);
}

TEST_F(SignOutTest, UnsyncedEditsAreSentFirstWhenTheServiceAnswers) {
  rig.start();
  rig.answer(0, note_answer("", 1));
  // The edit makes the note dirty, so the flow runs a manual pass whose PUT is request 1.
  rig.engine->local_edit("last words");
  sign_out();
  ASSERT_EQ(rig.requests().size(), 2u);
  EXPECT_EQ(testing::put_content(rig.requests()[1]), "last words");
  rig.answer(1, note_answer("last words", 2));
  // The flow answers true only once requests 1 and 2 have both been answered.
  rig.answer(2, note_answer("last words", 2));
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(rig.shell.presentation->presented().empty());
  EXPECT_FALSE(note_stored());
  // The debounce of the edit comes after the sign-out: it saves and sends nothing.
  rig.advance(milliseconds(5000));
  EXPECT_FALSE(note_stored());
  // No request follows the sign-out: the closed engine sends nothing.
  EXPECT_EQ(rig.requests().size(), 3u);
}

TEST_F(SignOutTest, WithoutTheServiceTheUserChoosesAndCancelKeepsEverything) {
  rig.start();
  rig.answer(0, note_answer("", 1));
  rig.engine->local_edit("unsent");
  sign_out();
  // Request 1 fails, so the pass ends with the note still dirty and the dialog appears.
  rig.answer(1, status_answer(0));
  ASSERT_EQ(rig.shell.presentation->presented().size(), 1u);
  const core::PresentedDialog dialog = rig.shell.presentation->presented()[0];
  EXPECT_EQ(dialog.group, core::PresentationGroup::auth);
  EXPECT_EQ(dialog.title, "Unsynced edits");
  EXPECT_EQ(dialog.message, "Sign out and discard your unsynced edits?");
  EXPECT_EQ(dialog.buttons,
            (std::vector<core::DialogButton>{{core::DialogButtonId::cancel, "Cancel"},
                                             {core::DialogButtonId::destructive,
                                              "Discard & sign out"}}));
  // Cancel answers false and leaves the engine open, so the next edit is stored after the 600 ms
  // debounce.
  rig.shell.presentation->answer(dialog.token,
                                 core::DialogResult::Actioned{core::DialogButtonId::cancel});
  rig.settle();
  EXPECT_EQ(answer, false);
  // Still signed in, still editing, still saving.
  rig.engine->local_edit("unsent, kept");
  rig.advance(milliseconds(600));
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "unsent, kept");
}

TEST_F(SignOutTest, DiscardDeletesTheNoteAndNothingSavesItAgain) {
  rig.start();
  rig.answer(0, note_answer("", 1));
  rig.engine->local_edit("doomed");
  rig.advance(milliseconds(600));  // the debounce pass's PUT hangs
  ASSERT_EQ(rig.requests().size(), 2u);
  sign_out();
  // The manual pass waits for its turn behind the hanging PUT; the limit ends it.
  rig.advance(milliseconds(4999));
  EXPECT_TRUE(rig.shell.presentation->presented().empty());
  // The 5000th millisecond reaches kSignOutSyncLimit; only then does the timeout end the pass and
  // the dialog show.
  rig.advance(milliseconds(1));
  ASSERT_EQ(rig.shell.presentation->presented().size(), 1u);
  // An edit typed while the dialog is up must not be saved once the user discards.
  rig.engine->local_edit("typed while the dialog is up");
  rig.shell.presentation->answer(rig.shell.presentation->presented()[0].token,
                                 core::DialogResult::Actioned{core::DialogButtonId::destructive});
  rig.settle();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(note_stored());
  // The late answer to the hanging PUT arrives after the delete.
  rig.answer(1, note_answer("doomed", 2));  // the hanging PUT ends after the delete
  rig.advance(milliseconds(60000));
  EXPECT_FALSE(note_stored());
  // After a minute the note is still absent and there are still two requests: the closed engine
  // neither saves the late answer nor retries.
  EXPECT_EQ(rig.requests().size(), 2u);
}

TEST_F(SignOutTest, ADismissedDialogKeepsTheUserSignedIn) {
  rig.start();
  rig.answer(0, note_answer("", 0));
  rig.engine->local_edit("x");
  sign_out();
  // A 503 fails the pass, so the note stays dirty and the dialog appears.
  rig.answer(1, status_answer(503));
  ASSERT_EQ(rig.shell.presentation->presented().size(), 1u);
  // dismiss_all closes the dialog; the Cancelled result that follows is read as not confirmed, so
  // the note stays stored.
  rig.run(dispatcher->dismiss_all());
  rig.shell.presentation->answer(rig.shell.presentation->presented()[0].token,
                                 core::DialogResult::Cancelled{});
  rig.settle();
  EXPECT_EQ(answer, false);
  EXPECT_TRUE(note_stored());
}

}  // namespace
}  // namespace notes
