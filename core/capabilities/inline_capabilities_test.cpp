/*
 * Checks the inline capabilities against a fake shell that journals each call with its thread and
 * can be given queued answers, failures and values. Each case builds a fresh Inline and
 * LogCapture, so no calls, log lines or stored values carry over from one case to the next.
 * Operations are either polled once with poll_once, to show that they finish in a single poll, or
 * run to completion with block_on. After that, the log messages, the shell's call list and the
 * fake store's contents are compared with the expected values.
 */
#include "core/capabilities/inline_capabilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/testing/drive.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace core {
namespace {

// The inline capabilities over one fake shell.
struct Inline {
  // The shell is declared first, so it is built before the capabilities that copy its callback
  // handles and destroyed after them.
  FakeShell shell;
  FfiAppCapability app{shell.app};
  FfiKvStoreCapability kv{shell.kv};
  FfiClipboardCapability clipboard{shell.clipboard};
  FfiDesktopCapability desktop{shell.desktop};
  FfiUpdaterCapability updater{shell.updater};
};

// Awaits an operation and reports whether it succeeded.
template <class T>
async::Task<bool> succeeded(CapabilityTask<T> op) {
  // Only ok() is inspected; a value the operation yields is discarded.
  auto r = co_await std::move(op);
  co_return r.ok();
}

// Building an operation does nothing; its first poll logs, calls the shell once, on the polling
// thread, and completes.
TEST(InlineCapabilities, NothingHappensBeforeTheFirstPollWhichCompletes) {
  struct Case {
    const char* expected_call;
    std::vector<std::string> expected_log;
    std::function<async::Task<bool>(Inline&)> build;
  };
  // expected_call is the fake shell's journal text for the call; expected_log is empty for the
  // operations that write no log line.
  const Case cases[] = {
      {"quit", {}, [](Inline& c) { return succeeded(c.app.quit()); }},
      {"kv_get note_state:s1", {"kv::get note_state:"},
       [](Inline& c) { return succeeded(c.kv.get("note_state:s1")); }},
      {"kv_set auth_session", {"kv::set auth_session"},
       [](Inline& c) { return succeeded(c.kv.set("auth_session", {1})); }},
      {"clipboard_write_text hi", {"clipboard::write_text (2 chars)"},
       [](Inline& c) { return succeeded(c.clipboard.write_text("hi")); }},
      {"list_all_screens", {}, [](Inline& c) { return succeeded(c.desktop.list_all_screens()); }},
      {"manage_screen_changes_listener true", {},
       [](Inline& c) { return succeeded(c.desktop.manage_screen_changes_listener(true)); }},
      {"download_file https://u/a.zip /tmp/a.zip", {},
       [](Inline& c) { return succeeded(c.updater.download_file("https://u/a.zip", "/tmp/a.zip")); }},
      {"spawn_detached /bin/app --x", {},
       [](Inline& c) { return succeeded(c.updater.spawn_detached("/bin/app", {"--x"})); }},
      {"wait_for_pid_exit 42", {}, [](Inline& c) { return succeeded(c.updater.wait_for_pid_exit(42)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_call);
    Inline caps;
    LogCapture log;
    auto op = c.build(caps);
    // Building the task alone must not reach the shell or the log.
    EXPECT_TRUE(caps.shell.calls().empty());
    EXPECT_TRUE(log.messages().empty());

    // A ready result after this single poll shows the operation completed without suspending.
    auto first = poll_once(op);
    ASSERT_TRUE(first.ready());
    EXPECT_TRUE(first.take());
    const auto records = caps.shell.journal->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, c.expected_call);
    // The shell method ran on the thread that polled, not on another thread.
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
    EXPECT_EQ(log.messages(), c.expected_log);
  }
}

// The key-value log lines show a key only up to its first colon; the shell gets the whole key.
TEST(InlineCapabilities, KeyValueLinesShowTheKeyUpToItsFirstColon) {
  struct Case {
    std::string key;
    std::string shown;
  };
  // The edge cases are a key with several colons, which is cut at the first one, a leading colon,
  // which keeps only ":", and an empty key, which is shown as "".
  const Case cases[] = {
      {"auth_session", "auth_session"},
      {"note_state:abc", "note_state:"},
      {"a:b:c", "a:"},
      {"updater/state/v1", "updater/state/v1"},
      {":leading", ":"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Inline caps;
    LogCapture log;
    // The sequence is set, then get, then delete. The get must return the stored {7}, which shows
    // the shell received the whole key rather than the shortened one.
    ASSERT_TRUE(async::block_on(caps.kv.set(c.key, {7})).ok());
    auto got = async::block_on(caps.kv.get(c.key));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), std::optional<Bytes>(Bytes{7}));
    ASSERT_TRUE(async::block_on(caps.kv.delete_(c.key)).ok());

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"kv::set " + c.shown, "kv::get " + c.shown,
                                                         "kv::delete " + c.shown}));
    EXPECT_EQ(caps.shell.calls(), (std::vector<std::string>{"kv_set " + c.key, "kv_get " + c.key,
                                                            "kv_delete " + c.key}));
    // After the delete the fake store must be empty.
    EXPECT_TRUE(caps.shell.kv->contents().empty());
  }
}

TEST(InlineCapabilities, GetOfAMissingKeyIsAbsentNotAnError) {
  Inline caps;
  // The key was never stored, so the expected result is success with nullopt.
  auto got = async::block_on(caps.kv.get("note_state:nobody"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
}

// Awaits an operation and gives its error message ("" when it succeeded).
template <class T>
async::Task<std::string> error_of(CapabilityTask<T> op) {
  auto r = co_await std::move(op);
  // An empty string stands for success, so a successful operation and an error can be told apart
  // by comparing strings.
  co_return r.ok() ? std::string() : r.error().message;
}

// A store or file operation that the shell reports as failed becomes the operation's error;
// the log line is that of a success, and the stored value stays. The next call succeeds again.
TEST(InlineCapabilities, AFailedShellOperationBecomesItsError) {
  struct Case {
    const char* expected_error;
    std::vector<std::string> expected_log;
    std::function<void(FakeShell&)> make_fail;
    std::function<async::Task<std::string>(Inline&)> build;
  };
  // Each make_fail queues one false answer for the matching shell method. The repeated call at the
  // end of the loop is expected to succeed, so the failure applies only once.
  const Case cases[] = {
      {"kv get failed", {"kv::get note_state:"}, [](FakeShell& s) { s.kv->get_ok.push(false); },
       [](Inline& c) { return error_of(c.kv.get("note_state:k")); }},
      {"kv set failed", {"kv::set note_state:"}, [](FakeShell& s) { s.kv->set_ok.push(false); },
       [](Inline& c) { return error_of(c.kv.set("note_state:k", {2})); }},
      {"kv delete failed", {"kv::delete note_state:"},
       [](FakeShell& s) { s.kv->delete_ok.push(false); },
       [](Inline& c) { return error_of(c.kv.delete_("note_state:k")); }},
      {"download failed", {}, [](FakeShell& s) { s.updater->download_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.download_file("https://u/a.zip", "/t/a")); }},
      {"move failed", {}, [](FakeShell& s) { s.updater->move_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.fs_move("/t/a", "/t/b")); }},
      {"copy failed", {}, [](FakeShell& s) { s.updater->copy_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.fs_copy_dir("/t/a", "/t/b")); }},
      {"remove failed", {}, [](FakeShell& s) { s.updater->remove_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.fs_remove("/t/a")); }},
      {"spawn failed", {}, [](FakeShell& s) { s.updater->spawn_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.spawn_detached("/bin/app", {})); }},
      {"wait for process failed", {}, [](FakeShell& s) { s.updater->wait_ok.push(false); },
       [](Inline& c) { return error_of(c.updater.wait_for_pid_exit(42)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_error);
    Inline caps;
    // The stored value lets the test show that a failed set or delete leaves "note_state:k"
    // holding {1}.
    caps.shell.kv->put("note_state:k", {1});
    c.make_fail(caps.shell);
    LogCapture log;
    EXPECT_EQ(async::block_on(c.build(caps)), c.expected_error);
    // The key-value failures still log exactly one line, and the updater failures log nothing.
    EXPECT_EQ(log.messages(), c.expected_log);
    EXPECT_EQ(caps.shell.kv->contents().at("note_state:k"), Bytes{1});
    EXPECT_EQ(async::block_on(c.build(caps)), "");
  }
}

TEST(InlineCapabilities, ClipboardCountsCharactersAndReportsARefusal) {
  struct Case {
    std::string text;
    bool shell_takes_it;
    std::string expected_log;
    std::optional<std::string> expected_error;
  };
  // The middle case is 10 bytes but 7 characters, and the count in the log follows characters. The
  // refused case still logs only the length, never the text.
  const Case cases[] = {
      {"", true, "clipboard::write_text (0 chars)", std::nullopt},
      {"h\xC3\xA9llo \xE2\x82\xAC", true, "clipboard::write_text (7 chars)", std::nullopt},
      {"secret", false, "clipboard::write_text (6 chars)", "clipboard write failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_log);
    Inline caps;
    caps.shell.clipboard->accepts.push(c.shell_takes_it);
    LogCapture log;
    auto r = async::block_on(caps.clipboard.write_text(c.text));
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.expected_log});
    // A refused text still reaches the shell exactly once; the refusal shows up only in the
    // result.
    EXPECT_EQ(caps.shell.calls(), std::vector<std::string>{"clipboard_write_text " + c.text});
    if (c.expected_error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), CapabilityError{*c.expected_error});
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
}

TEST(InlineCapabilities, ValuesComeFromTheShell) {
  Inline caps;
  const ScreenInfo screens{Screen{{0, 0, 1440, 900}, {0, 25, 1440, 875}}, {}};
  caps.shell.desktop->screens.push(screens);
  // A negative exit status is queued to show that it comes back as a success value rather than an
  // error.
  caps.shell.updater->exit_status.push(-1);

  auto got_screens = async::block_on(caps.desktop.list_all_screens());
  ASSERT_TRUE(got_screens.ok());
  EXPECT_EQ(got_screens.value(), screens);

  auto status = async::block_on(caps.updater.spawn_and_wait("/bin/app", {"--health"}, 30000));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), -1);
  // The journal line records the path, each argument and the timeout.
  EXPECT_EQ(caps.shell.calls().back(), "spawn_and_wait /bin/app --health 30000");
}

// An operation keeps its own handle to the shell: it may outlive its capability object.
TEST(InlineCapabilities, AnOperationOutlivesItsCapabilityObject) {
  FakeShell shell;
  // The capability object is destroyed when this lambda returns. The task it built keeps its own
  // handle to the shell, so awaiting it afterwards still writes "k" to the store.
  CapabilityTask<void> op = [&] {
    FfiKvStoreCapability kv(shell.kv);
    return kv.set("k", {1});
  }();
  EXPECT_TRUE(async::block_on(std::move(op)).ok());
  EXPECT_EQ(shell.kv->contents().at("k"), Bytes{1});
}

}  // namespace
}  // namespace core
