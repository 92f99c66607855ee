// The home screen on the whole application (fake shell, private core), with the notes engine
// on a runtime of its own whose timers run on a manual clock.
#include "app/ui/screens/home_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/notes/record.h"
#include "app/notes/rules.h"
#include "app/notes/testing/engine_rig.h"
#include "app/testing/app_harness.h"
#include "core/capabilities/timer_runtime.h"
#include "core/testing/gate.h"
#include "lib/async/runtime.h"
#include "lib/async/clock.h"

namespace app {
namespace {

using std::chrono::milliseconds;
using testing::AppHarness;
using testing::HarnessOptions;
using testing::bytes;

const std::string kHomeSession(64, 'c');
const std::string kStoredSession =
    R"({"session":")" + kHomeSession + R"(","auth_token":"tok"})";
const std::string kHome = "Velmorant - Home";

class HomeScreenTest : public ::testing::Test {
 protected:
  HarnessOptions options(const notes::NoteRecord& note) {
    HarnessOptions o;
    o.app.notes_runtime = &runtime;
    o.app.monotonic_clock = &clock;
    o.app.wall_clock = &wall;
    const auto stored = *notes::write_note_record(note);
    o.prepare = [stored](core::FakeShell& shell) {
      shell.kv->put("auth_session", bytes(kStoredSession));
      shell.kv->put(notes::note_key(kHomeSession), stored);
    };
    return o;
  }
  std::optional<notes::NoteRecord> stored(AppHarness& h) {
    const auto contents = h.shell().kv->contents();
    const auto it = contents.find(notes::note_key(kHomeSession));
    if (it == contents.end()) return std::nullopt;
    return notes::read_note_record(std::string_view(
        reinterpret_cast<const char*>(it->second.data()), it->second.size()));
  }
  // Moves the notes runtime's time once its worker has gone to sleep on `timers` timers.
  void advance(milliseconds by, std::size_t timers = 1) {
    ASSERT_TRUE(clock.wait_for_timers(timers));
    clock.advance(by);
  }

  async::ManualClock clock;
  notes::FollowingWallClock wall{clock, std::chrono::system_clock::time_point(
                                            std::chrono::seconds(1767225600))};
  async::Runtime runtime = async::Runtime::create("notes-test", clock).value();
};

TEST_F(HomeScreenTest, TheStoredNoteShowsBeforeTheServiceAnswersAndTypingIsSavedAndSent) {
  AppHarness h(options(notes::NoteRecord{"stored text", 3, 1, false}));
  ASSERT_TRUE(h.wait_for_window(kHome));
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "stored text"; }));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  ASSERT_TRUE(h.wait_until([&] { return h.model().value(*area) == "stored text"; }));
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  h.shell().http->complete(0, notes::testing::note_answer("stored text", 3));
  h.input_to(*area, "stored text, more");
  advance(milliseconds(600));
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 2u; }));
  EXPECT_EQ(notes::testing::put_content(h.shell().http->requests()[1]), "stored text, more");
  EXPECT_EQ(stored(h)->content, "stored text, more");
  EXPECT_TRUE(h.wait_until([&] { return h.state().sync_status == notes::kSyncing; }));
  // Sync while the item shows syncing starts nothing.
  ASSERT_TRUE(h.activate("home-sync"));
  ASSERT_TRUE(h.wait_until(
      [&] { return h.log_lines_starting("on_sync: already in flight, ignoring") == 1; }));
  h.shell().http->complete(1, notes::testing::note_answer("stored text, more", 4));
  EXPECT_TRUE(h.wait_until([&] { return h.state().sync_status == notes::kIdle; }));
  EXPECT_EQ(h.shell().http->requests().size(), 2u);
}

TEST_F(HomeScreenTest, ClosingTheWindowRightAfterTypingSavesTheNoteThenQuits) {
  AppHarness h(options(notes::NoteRecord{"", 0, 0, false}));
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  ASSERT_TRUE(h.wait_until([&] { return !h.model().read_only(*area); }));
  h.input_to(*area, "typed just before closing");
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "typed just before closing"; }));
  ASSERT_TRUE(h.close(kHome));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  EXPECT_EQ(stored(h)->content, "typed just before closing");
  EXPECT_TRUE(stored(h)->dirty);
}

// A save that does not answer holds the close for two seconds of the tree's timer runtime,
// then the application quits all the same.
TEST_F(HomeScreenTest, ACloseWhoseSaveHangsQuitsAfterTwoSeconds) {
  async::ManualClock close_clock;
  HarnessOptions o = options(notes::NoteRecord{"", 0, 0, false});
  o.timer_runtime = std::make_shared<core::TimerRuntime>(close_clock);
  AppHarness h(o);
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  ASSERT_TRUE(h.wait_until([&] { return !h.model().read_only(*area); }));
  h.input_to(*area, "typed, then the store hangs");
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "typed, then the store hangs"; }));
  auto store = std::make_shared<core::Gate>();
  h.shell().kv->hold_calls_on(store);
  ASSERT_TRUE(h.close(kHome));
  ASSERT_TRUE(close_clock.wait_for_timers(1));
  close_clock.advance(milliseconds(1999));
  EXPECT_EQ(h.calls_starting("quit"), 0u);
  close_clock.advance(milliseconds(1));
  EXPECT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  store->open();
}

TEST_F(HomeScreenTest, ACleanNoteSignsOutAtOnceAndTheProfileOpensBesideHome) {
  AppHarness h(options(notes::NoteRecord{"synced", 2, 1, false}));
  ASSERT_TRUE(h.wait_for_window(kHome));
  ASSERT_TRUE(h.activate("home-profile"));
  ASSERT_TRUE(h.wait_until([&] { return h.model().windows().size() == 2u; }));
  const auto profile = h.model().window_titled("Profile");
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->width, 520.0);
  EXPECT_EQ(profile->height, 640.0);
  ASSERT_TRUE(h.close("Profile"));
  ASSERT_TRUE(h.wait_until([&] { return h.model().windows().size() == 1u; }));
  EXPECT_EQ(h.model().windows()[0].title, kHome);
  EXPECT_EQ(h.calls_starting("quit"), 0u);

  ASSERT_TRUE(h.activate("home-logout"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  EXPECT_FALSE(stored(h).has_value());
  EXPECT_FALSE(h.shell().kv->contents().contains("auth_session"));
  EXPECT_TRUE(h.dialogs().empty());
  EXPECT_EQ(h.state().note_text.str(), "");
  EXPECT_EQ(h.state().session_code, "");
}

TEST_F(HomeScreenTest, WithoutAStoredSessionSignOutDeletesNoNote) {
  HarnessOptions o = options(notes::NoteRecord{"unsent", 1, 1, true});
  o.prepare = [](core::FakeShell& shell) {
    shell.kv->put(notes::note_key(kHomeSession), *notes::write_note_record({"unsent", 1, 1, true}));
    shell.kv->put("auth_session", bytes(kStoredSession));
  };
  AppHarness h(o);
  ASSERT_TRUE(h.wait_for_window(kHome));
  // The engine has read the session once its first request is out; only then does the stored
  // session become unreadable, so the sign-out is the one that finds it gone.
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() >= 1u; }));
  h.shell().kv->put("auth_session", {});  // unreadable from now on
  ASSERT_TRUE(h.activate("home-logout"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  EXPECT_EQ(h.log_lines_starting("on_logout: no session \u2014 wiping auth and bouncing"), 1u);
  EXPECT_TRUE(stored(h).has_value());
}

// The home screen without an engine: the session could not be read when it mounted (the
// startup read succeeded, the screen's reads failed), so the stored note is judged as stored.
class NoEngineTest : public HomeScreenTest {
 protected:
  void start(core::Bytes note) {
    HarnessOptions o = options(notes::NoteRecord{});
    o.prepare = [note = std::move(note)](core::FakeShell& shell) {
      shell.kv->put("auth_session", bytes(kStoredSession));
      shell.kv->put(notes::note_key(kHomeSession), note);
      shell.kv->get_ok.push(true);  // the startup's read: signed in
      shell.kv->get_ok.set_default(false);
    };
    h.emplace(o);
    ASSERT_TRUE(h->wait_for_window(kHome));
    ASSERT_TRUE(h->wait_until([&] {
      return h->log_lines_starting("home: no session in KV; skipping engine construction") == 1;
    }));
    EXPECT_TRUE(h->wait_until([&] { return h->state().sync_status == notes::kFailed; }));
    h->shell().kv->get_ok.set_default(true);
  }
  bool note_stored() {
    return h->shell().kv->contents().contains(notes::note_key(kHomeSession));
  }
  void TearDown() override { h.reset(); }

  std::optional<AppHarness> h;
};

// A note that holds unsent edits, or that cannot be read, is deleted only on the user's word;
// a clean one goes at once.
TEST_F(NoEngineTest, SignOutAsksBeforeDeletingANoteThatMayHoldUnsentEdits) {
  struct Case {
    const char* name;
    core::Bytes note;
    bool asks;
  };
  const Case cases[] = {
      {"dirty", *notes::write_note_record({"unsent", 1, 1, true}), true},
      {"unreadable", bytes(R"({"content":"unsent","base_version":1})"), true},
      {"clean", *notes::write_note_record({"synced", 1, 1, false}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.note);
    if (c.asks) {
      ASSERT_TRUE(h->activate("home-logout"));
      ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1u; }));
      EXPECT_EQ(h->dialogs()[0].group, core::PresentationGroup::auth);
      EXPECT_EQ(h->dialogs()[0].title, "Unsynced edits");
      EXPECT_EQ(h->dialogs()[0].message, "Sign out and discard your unsynced edits?");
      // A second click while the dialog waits starts nothing.
      ASSERT_TRUE(h->activate("home-logout"));
      ASSERT_TRUE(h->wait_until([&] {
        return h->log_lines_starting("on_logout: a sign-out is already running, ignoring") == 1;
      }));
      h->answer_dialog(0, core::DialogResult::Actioned{core::DialogButtonId::cancel});
      // Once the cancelled sign-out has ended, the next click asks again (a click while it is
      // still ending is ignored: click again).
      const char* ignored = "on_logout: a sign-out is already running";
      for (int click = 0; click < 100 && h->dialogs().size() < 2u; ++click) {
        const std::size_t ignored_before = h->log_lines_starting(ignored);
        ASSERT_TRUE(h->activate("home-logout"));
        ASSERT_TRUE(h->wait_until([&] {
          return h->dialogs().size() == 2u || h->log_lines_starting(ignored) > ignored_before;
        }));
      }
      ASSERT_EQ(h->dialogs().size(), 2u);
      // Cancel kept the note byte for byte, the session and the home window.
      EXPECT_EQ(h->window_titles(), std::vector<std::string>{kHome});
      EXPECT_EQ(h->shell().kv->contents().at(notes::note_key(kHomeSession)), c.note);
      EXPECT_TRUE(h->shell().kv->contents().contains("auth_session"));
      // Discard signs out.
      h->answer_dialog(1, core::DialogResult::Actioned{core::DialogButtonId::destructive});
    } else {
      ASSERT_TRUE(h->activate("home-logout"));
    }
    ASSERT_TRUE(h->wait_for_window("Velmorant - Login"));
    EXPECT_EQ(h->dialogs().size(), c.asks ? 2u : 0u);
    EXPECT_FALSE(note_stored());
    EXPECT_FALSE(h->shell().kv->contents().contains("auth_session"));
    EXPECT_EQ(h->state().note_text.str(), "");
    EXPECT_TRUE(h->shell().http->requests().empty());
    h.reset();
  }
}

// Without an engine nothing is saved or sent; Sync builds the engine once the session reads.
TEST_F(NoEngineTest, SyncBuildsTheMissingEngineWhichPushesTheDirtyNote) {
  start(*notes::write_note_record({"unsent", 1, 1, true}));
  EXPECT_TRUE(h->shell().http->requests().empty());
  ASSERT_TRUE(h->activate("home-sync"));
  ASSERT_TRUE(h->wait_until(
      [&] { return h->log_lines_starting("on_sync: engine not ready") == 1; }));
  ASSERT_TRUE(h->wait_until([&] { return h->shell().http->requests().size() == 1u; }));
  EXPECT_TRUE(h->wait_until([&] { return h->state().note_text == "unsent"; }));
}

// While the stored note could not be shown the text area takes no edit, so nothing typed then
// lands on a note the user never saw: Retry sync shows the stored note, which the store and the
// service keep byte for byte, and typing goes on from there.
TEST_F(NoEngineTest, TypingWhileTheStoredNoteCouldNotBeShownKeepsItInTheStoreAndOnTheService) {
  const core::Bytes note = *notes::write_note_record({"stored note", 5, 1, false});
  start(note);
  const auto area = h->only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  // Read-only: the shell takes no keys. An input that came all the same changes nothing.
  EXPECT_TRUE(h->model().read_only(*area));
  ASSERT_TRUE(h->wait_for_label("home-sync", "Retry sync"));
  h->input_to(*area, "typed over nothing shown");
  EXPECT_EQ(h->model().value(*area), "");
  EXPECT_EQ(h->state().note_text.str(), "");

  ASSERT_TRUE(h->activate("home-sync"));
  ASSERT_TRUE(h->wait_until([&] { return h->shell().http->requests().size() == 1u; }));
  EXPECT_EQ(h->shell().http->requests()[0].method, "GET");
  h->shell().http->complete(0, notes::testing::note_answer("stored note", 5));
  ASSERT_TRUE(h->wait_until([&] {
    return h->state().sync_status == notes::kIdle || h->shell().http->requests().size() > 1u;
  }));
  EXPECT_EQ(h->shell().http->requests().size(), 1u);
  EXPECT_EQ(h->state().note_text.str(), "stored note");
  EXPECT_EQ(h->shell().kv->contents().at(notes::note_key(kHomeSession)), note);

  // Shown, the note takes edits again.
  const auto shown = h->only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown, area);
  EXPECT_EQ(h->model().value(*shown), "stored note");
  EXPECT_FALSE(h->model().read_only(*shown));
  h->input_to(*shown, "stored note, more");
  ASSERT_TRUE(h->wait_until([&] { return h->state().note_text == "stored note, more"; }));
  advance(milliseconds(600));
  ASSERT_TRUE(h->wait_until([&] { return h->shell().http->requests().size() == 2u; }));
  EXPECT_EQ(notes::testing::put_content(h->shell().http->requests()[1]), "stored note, more");
  EXPECT_EQ(notes::testing::put_base_version(h->shell().http->requests()[1]), 5u);
  h->shell().http->complete(1, notes::testing::note_answer("stored note, more", 6));
  EXPECT_TRUE(h->wait_until([&] { return h->state().sync_status == notes::kIdle; }));
}

// Without a stored session the screen is an editor of the text alone. Should a session turn up
// for Retry sync, the typed text becomes an edit only of the note it was typed over: a new
// session's empty note takes it; a stored note the screen never showed is shown instead and
// reaches neither the store nor the service changed.
TEST_F(HomeScreenTest, TextTypedWithoutASessionIsAnEditOnlyOfTheNoteItWasTypedOver) {
  struct Case {
    const char* name;
    std::optional<notes::NoteRecord> note;  // stored once the session turns up
    std::string shown;                      // after Retry sync
  };
  const Case cases[] = {
      {"a new session", std::nullopt, "typed without a session"},
      {"a stored note never shown", notes::NoteRecord{"stored note", 5, 1, false}, "stored note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessOptions o = options(notes::NoteRecord{});
    o.prepare = nullptr;
    AppHarness h(o);
    ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
    h.write_state([](UIState& s) { s.route = Route::home(false); });
    ASSERT_TRUE(h.wait_for_window(kHome));
    ASSERT_TRUE(h.wait_until([&] {
      return h.log_lines_starting("home: no session in KV; skipping engine construction") == 1;
    }));
    const auto area = h.only_in_window(kHome, "nativetextarea");
    ASSERT_TRUE(area.has_value());
    h.input_to(*area, "typed without a session");
    ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "typed without a session"; }));
    EXPECT_EQ(h.only_in_window(kHome, "nativetextarea"), area);

    h.shell().kv->put("auth_session", bytes(kStoredSession));
    std::optional<core::Bytes> stored_bytes;
    if (c.note) {
      stored_bytes = *notes::write_note_record(*c.note);
      h.shell().kv->put(notes::note_key(kHomeSession), *stored_bytes);
    }
    ASSERT_TRUE(h.activate("home-sync"));
    ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
    const std::string service_text = c.note ? c.note->content : "";
    h.shell().http->complete(0, notes::testing::note_answer(service_text, c.note ? 5 : 0));
    if (stored_bytes) {
      ASSERT_TRUE(h.wait_until([&] {
        return h.state().sync_status == notes::kIdle || h.shell().http->requests().size() > 1u;
      }));
      EXPECT_EQ(h.state().note_text.str(), c.shown);
      EXPECT_EQ(h.shell().http->requests().size(), 1u);
      EXPECT_EQ(h.shell().kv->contents().at(notes::note_key(kHomeSession)), *stored_bytes);
    } else {
      // The typed text is the note: saved and sent once its debounce has run.
      advance(milliseconds(600));
      ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 2u; }));
      EXPECT_EQ(h.state().note_text.str(), c.shown);
      EXPECT_EQ(notes::testing::put_content(h.shell().http->requests()[1]), c.shown);
      EXPECT_EQ(stored(h)->content, c.shown);
    }
  }
}

// Whether the sync item shows its busy indicator (it is then disabled too).
bool sync_busy(AppHarness& h) {
  const auto ids = h.find("home-sync");
  if (ids.empty()) return false;
  const auto item = h.model().element(ids.front());
  if (!item) return false;
  const auto it = item->attributes.find(core::RenderCommandKind::attributeNativeTopbarItemLoading);
  if (it == item->attributes.end()) return false;
  return it->second.get_if<core::RenderCommand::AttributeNativeTopbarItemLoading>()->value;
}

// A device that has never shown the note takes no typing: not while its first GET is on its
// way, not after that GET failed, not when its store could not read the note. The service's
// note is then shown and no PUT goes out; typing starts from it and is sent on that version.
TEST_F(HomeScreenTest, TypingBeforeTheNoteWasShownIsNoEditAndEditingStartsOnceItIs) {
  const std::string kDeviceOne = "device one's note: keep me";
  struct Case {
    const char* name;
    std::optional<core::Bytes> stored;  // under the note's key
    bool unreadable;                    // the store cannot read the note's key
    bool first_get_fails;               // no network: Retry sync brings the note
  };
  const Case cases[] = {
      {"a freshly paired device on a slow service", std::nullopt, false, false},
      {"the same device offline right after login", std::nullopt, false, true},
      {"a store whose read of the note fails",
       *notes::write_note_record({"stored, never shown", 1, 1, false}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessOptions o = options(notes::NoteRecord{});
    o.prepare = [&c](core::FakeShell& shell) {
      shell.kv->put("auth_session", bytes(kStoredSession));
      if (c.stored) shell.kv->put(notes::note_key(kHomeSession), *c.stored);
      shell.kv->set_unreadable(notes::note_key(kHomeSession), c.unreadable);
    };
    AppHarness h(o);
    ASSERT_TRUE(h.wait_for_window(kHome));
    ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
    EXPECT_EQ(h.shell().http->requests()[0].method, "GET");
    const auto area = h.only_in_window(kHome, "nativetextarea");
    ASSERT_TRUE(area.has_value());
    EXPECT_TRUE(h.model().read_only(*area));
    std::size_t get = 0;
    if (c.first_get_fails) {
      h.shell().http->complete(0, notes::testing::status_answer(0));
      ASSERT_TRUE(h.wait_for_label("home-sync", "Retry sync"));
      EXPECT_FALSE(sync_busy(h));
    } else {
      // The GET is on its way: the sync item shows it.
      EXPECT_TRUE(h.wait_until([&] { return sync_busy(h); }));
      EXPECT_EQ(h.label("home-sync"), "Sync");
    }
    // The shell takes no keys; an input that came all the same changes nothing.
    h.input_to(*area, "device two typed this");
    EXPECT_EQ(h.state().note_text.str(), "");
    EXPECT_EQ(h.model().value(*area), "");
    EXPECT_TRUE(h.model().read_only(*area));
    if (c.first_get_fails) {
      ASSERT_TRUE(h.activate("home-sync"));
      ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 2u; }));
      EXPECT_EQ(h.shell().http->requests()[1].method, "GET");
      get = 1;
    }
    h.shell().http->complete(get, notes::testing::note_answer(kDeviceOne, 1));
    ASSERT_TRUE(h.wait_until(
        [&] { return h.model().value(*area) == kDeviceOne && !h.model().read_only(*area); }));
    // Shown, and nothing sent over it.
    EXPECT_EQ(h.shell().http->requests().size(), get + 1);
    if (!c.unreadable) {
      ASSERT_TRUE(h.wait_until([&] { return stored(h).has_value(); }));
      EXPECT_EQ(*stored(h), (notes::NoteRecord{kDeviceOne, 1, 0, false}));
    }

    h.input_to(*area, kDeviceOne + ", and device two's line");
    // After a failed first GET the next automatic try is still waiting for its time (it finds
    // the note known and ends): the debounce is the second timer.
    advance(milliseconds(600), c.first_get_fails ? 2 : 1);
    ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == get + 2; }));
    const core::HttpCall put = h.shell().http->requests()[get + 1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(notes::testing::put_content(put), kDeviceOne + ", and device two's line");
    EXPECT_EQ(notes::testing::put_base_version(put), 1u);
    h.shell().http->complete(get + 1,
                             notes::testing::note_answer(kDeviceOne + ", and device two's line", 2));
    if (c.unreadable) {
      // The value the store could not read is never written over.
      EXPECT_EQ(h.shell().kv->contents().at(notes::note_key(kHomeSession)), *c.stored);
    }
  }
}

// A freshly paired device whose first GETs fail (offline right after login, the service
// restarting) asks again by itself after 2, 4, 8 ... s: with nothing pressed the note comes, is
// shown and takes typing, and nothing was sent before it came. Meanwhile the text area is
// read-only and the sync item is busy while a GET is out and shows "Retry sync" between tries.
TEST_F(HomeScreenTest, ANoteThatDidNotComeIsAskedForAgainUntilItIsShown) {
  const std::string kDeviceOne = "device one's note: keep me";
  HarnessOptions o = options(notes::NoteRecord{});
  o.prepare = [](core::FakeShell& shell) { shell.kv->put("auth_session", bytes(kStoredSession)); };
  AppHarness h(o);
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  // The first GET and the tries after 2 and 4 s fail; the one after 8 s brings the note.
  const milliseconds kDelays[] = {milliseconds(2000), milliseconds(4000), milliseconds(8000)};
  for (std::size_t get = 0; get <= std::size(kDelays); ++get) {
    SCOPED_TRACE(get);
    ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == get + 1; }));
    EXPECT_EQ(h.shell().http->requests()[get].method, "GET");
    EXPECT_TRUE(h.wait_until([&] { return sync_busy(h); }));
    EXPECT_EQ(h.label("home-sync"), "Sync");
    EXPECT_TRUE(h.model().read_only(*area));
    if (get == std::size(kDelays)) break;
    h.shell().http->complete(get, notes::testing::status_answer(0));
    ASSERT_TRUE(h.wait_for_label("home-sync", "Retry sync"));
    EXPECT_FALSE(sync_busy(h));
    EXPECT_TRUE(h.model().read_only(*area));
    advance(kDelays[get]);
  }
  h.shell().http->complete(std::size(kDelays), notes::testing::note_answer(kDeviceOne, 1));
  ASSERT_TRUE(h.wait_until(
      [&] { return h.model().value(*area) == kDeviceOne && !h.model().read_only(*area); }));
  // The sync item is "Sync" during a GET too: idle is "Sync" and not busy.
  ASSERT_TRUE(h.wait_until([&] { return h.label("home-sync") == "Sync" && !sync_busy(h); }));
  EXPECT_EQ(h.shell().http->requests().size(), std::size(kDelays) + 1);
  ASSERT_TRUE(h.wait_until([&] { return stored(h).has_value(); }));
  EXPECT_EQ(*stored(h), (notes::NoteRecord{kDeviceOne, 1, 0, false}));

  h.input_to(*area, kDeviceOne + ", and device two's line");
  advance(milliseconds(600));
  ASSERT_TRUE(h.wait_until(
      [&] { return h.shell().http->requests().size() == std::size(kDelays) + 2; }));
  const core::HttpCall put = h.shell().http->requests().back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(notes::testing::put_content(put), kDeviceOne + ", and device two's line");
  EXPECT_EQ(notes::testing::put_base_version(put), 1u);
  EXPECT_EQ(h.log_lines_starting("on_sync"), 0u);
}

// Closing the window while the note is still on its way saves nothing: an empty note stored
// then would read as the note at the next start and be edited over the service's.
TEST_F(HomeScreenTest, ClosingBeforeTheNoteWasShownStoresNothing) {
  HarnessOptions o = options(notes::NoteRecord{});
  o.prepare = [](core::FakeShell& shell) { shell.kv->put("auth_session", bytes(kStoredSession)); };
  AppHarness h(o);
  ASSERT_TRUE(h.wait_for_window(kHome));
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  ASSERT_TRUE(h.close(kHome));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  EXPECT_FALSE(stored(h).has_value());
  EXPECT_EQ(h.calls_starting("kv_set note_state:"), 0u);
}

// A new session has no note anywhere: it starts on the empty note, editable at once, also
// without the service.
TEST_F(HomeScreenTest, ANewSessionTakesTypingAtOnceEvenOffline) {
  HarnessOptions o = options(notes::NoteRecord{});
  o.prepare = nullptr;
  AppHarness h(o);
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  EXPECT_TRUE(h.wait_until([&] { return !h.model().read_only(*area); }));
  h.shell().http->complete(0, notes::testing::status_answer(0));
  ASSERT_TRUE(h.wait_for_label("home-sync", "Retry sync"));
  h.input_to(*area, "first words, offline");
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "first words, offline"; }));
  advance(milliseconds(600));
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 2u; }));
  EXPECT_EQ(notes::testing::put_content(h.shell().http->requests()[1]), "first words, offline");
  EXPECT_EQ(notes::testing::put_base_version(h.shell().http->requests()[1]), 0u);
}

// Sign-out with edits not yet sent: the home screen on a synced note, then typing that the
// debounce has not sent when Logout is clicked.
class DirtySignOutTest : public HomeScreenTest {
 protected:
  void SetUp() override {
    h.emplace(options(notes::NoteRecord{"synced", 2, 1, false}));
    ASSERT_TRUE(h->wait_for_window(kHome));
    ASSERT_TRUE(h->wait_until([&] { return h->shell().http->requests().size() == 1u; }));
    h->shell().http->complete(0, notes::testing::note_answer("synced", 2));
    ASSERT_TRUE(h->wait_until([&] { return h->state().sync_status == notes::kIdle; }));
    const auto area = h->only_in_window(kHome, "nativetextarea");
    ASSERT_TRUE(area.has_value());
    // The user types once the note is shown and the text area takes typing.
    ASSERT_TRUE(h->wait_until([&] { return !h->model().read_only(*area); }));
    h->input_to(*area, "synced, more");
    ASSERT_TRUE(h->wait_until([&] { return h->state().note_text == "synced, more"; }));
  }
  void TearDown() override { h.reset(); }

  // Clicks Logout and waits for the sign-out's PUT (request `index`). A click while the last
  // sign-out is still ending is ignored (and logged): it clicks again.
  void sign_out_until_put(std::size_t index) {
    const char* ignored = "on_logout: a sign-out is already running";
    for (int click = 0; click < 100 && h->shell().http->requests().size() <= index; ++click) {
      const std::size_t ignored_before = h->log_lines_starting(ignored);
      ASSERT_TRUE(h->activate("home-logout"));
      ASSERT_TRUE(h->wait_until([&] {
        return h->shell().http->requests().size() == index + 1 ||
               h->log_lines_starting(ignored) > ignored_before;
      }));
    }
    ASSERT_EQ(h->shell().http->requests().size(), index + 1);
    EXPECT_EQ(notes::testing::put_content(h->shell().http->requests()[index]), "synced, more");
  }
  void answer_dialog(std::size_t index, core::DialogButtonId button) {
    ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == index + 1; }));
    const core::PresentedDialog dialog = h->dialogs()[index];
    EXPECT_EQ(dialog.group, core::PresentationGroup::auth);
    EXPECT_EQ(dialog.title, "Unsynced edits");
    EXPECT_EQ(dialog.message, "Sign out and discard your unsynced edits?");
    h->answer_dialog(index, core::DialogResult::Actioned{button});
  }
  void expect_signed_out() {
    ASSERT_TRUE(h->wait_for_window("Velmorant - Login"));
    EXPECT_FALSE(stored(*h).has_value());
    EXPECT_FALSE(h->shell().kv->contents().contains("auth_session"));
    EXPECT_EQ(h->state().note_text.str(), "");
    EXPECT_EQ(h->state().session_code, "");
  }

  std::optional<AppHarness> h;
};

TEST_F(DirtySignOutTest, WithTheServiceUpTheEditsAreSentAndNoDialogAppears) {
  sign_out_until_put(1);
  // The pass's PUT and whatever it asks after it get the service's note.
  for (std::size_t answered = 1; !h->model().window_titled("Velmorant - Login");) {
    const std::size_t sent = h->shell().http->requests().size();
    for (; answered < sent; ++answered) {
      h->shell().http->complete(answered, notes::testing::note_answer("synced, more", 3));
    }
    if (!h->wait_until([&] {
          return h->shell().http->requests().size() > answered ||
                 h->model().window_titled("Velmorant - Login").has_value();
        })) {
      break;
    }
  }
  expect_signed_out();
  EXPECT_TRUE(h->dialogs().empty());
}

TEST_F(DirtySignOutTest, WithTheServiceDownCancelKeepsEverythingAndDiscardSignsOut) {
  sign_out_until_put(1);
  h->shell().http->complete(1, notes::testing::status_answer(0));
  answer_dialog(0, core::DialogButtonId::cancel);
  // Still signed in, the edits still stored and shown.
  EXPECT_EQ(h->window_titles(), std::vector<std::string>{kHome});
  EXPECT_EQ(stored(*h)->content, "synced, more");
  EXPECT_TRUE(stored(*h)->dirty);
  EXPECT_TRUE(h->shell().kv->contents().contains("auth_session"));
  EXPECT_EQ(h->state().note_text.str(), "synced, more");

  sign_out_until_put(2);
  h->shell().http->complete(2, notes::testing::status_answer(0));
  answer_dialog(1, core::DialogButtonId::destructive);
  expect_signed_out();
}

TEST_F(DirtySignOutTest, AHangingServiceGetsTheDialogAfterFiveSeconds) {
  sign_out_until_put(1);
  // The debounce's sleep and the sign-out's limit.
  advance(milliseconds(4999), 2);
  EXPECT_TRUE(h->dialogs().empty());
  clock.advance(milliseconds(1));
  answer_dialog(0, core::DialogButtonId::destructive);
  expect_signed_out();
}

// A note the service refuses as too large (413) says so on the sync item and stays stored;
// Sync then asks for the service's note and does not send the refused one again; an edit is
// sent.
TEST_F(HomeScreenTest, ANoteTooLargeForTheServiceSaysSoAndSyncDoesNotResendIt) {
  const std::string kLarge = "a note over the service's limit";
  AppHarness h(options(notes::NoteRecord{kLarge, 1, 1, true}));
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  auto requests = [&] { return h.shell().http->requests(); };
  ASSERT_TRUE(h.wait_until([&] { return requests().size() == 1u; }));
  h.shell().http->complete(0, notes::testing::note_answer("", 1));
  ASSERT_TRUE(h.wait_until([&] { return requests().size() == 2u; }));
  ASSERT_EQ(requests()[1].method, "PUT");
  h.shell().http->complete(1, notes::testing::status_answer(413));
  ASSERT_TRUE(h.wait_for_label("home-sync", "Note too large to sync"));
  EXPECT_FALSE(sync_busy(h));
  EXPECT_EQ(h.model().value(*area), kLarge);
  EXPECT_FALSE(h.model().read_only(*area));
  ASSERT_TRUE(stored(h).has_value());
  EXPECT_EQ(stored(h)->content, kLarge);
  EXPECT_TRUE(stored(h)->dirty);

  // Sync: a GET, and the reason shows again once it has answered.
  ASSERT_TRUE(h.activate("home-sync"));
  ASSERT_TRUE(h.wait_until([&] { return requests().size() == 3u; }));
  EXPECT_EQ(requests()[2].method, "GET");
  h.shell().http->complete(2, notes::testing::note_answer("", 1));
  ASSERT_TRUE(h.wait_until(
      [&] { return h.label("home-sync") == "Note too large to sync" && !sync_busy(h); }));
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_EQ(h.model().value(*area), kLarge);

  // Edited to fit, the note is sent again and syncs.
  h.input_to(*area, "shorter");
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "shorter"; }));
  ASSERT_TRUE(h.activate("home-sync"));
  ASSERT_TRUE(h.wait_until([&] { return requests().size() == 4u; }));
  ASSERT_EQ(requests()[3].method, "PUT");
  EXPECT_EQ(notes::testing::put_content(requests()[3]), "shorter");
  h.shell().http->complete(3, notes::testing::note_answer("shorter", 2));
  ASSERT_TRUE(h.wait_until([&] { return requests().size() == 5u; }));
  h.shell().http->complete(4, notes::testing::note_answer("shorter", 2));
  EXPECT_TRUE(h.wait_until([&] { return h.label("home-sync") == "Sync" && !sync_busy(h); }));
  EXPECT_TRUE(h.wait_until([&] { return stored(h).has_value() && !stored(h)->dirty; }));
}

}  // namespace
}  // namespace app
