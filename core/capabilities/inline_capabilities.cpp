/*
 * Implements the inline capabilities. Each public method moves its arguments and a copy of the
 * shell callback handle into a lambda, and run_inline turns that lambda into a task that runs it
 * at the first poll. Each lambda may write a log line (only the key-value and clipboard operations
 * do), then calls the shell's synchronous method. A boolean answer becomes success or a fixed
 * error message through done_or; a value answer is wrapped as the result. Because the lambda owns
 * its own callback handle, a task does not depend on the capability object that built it.
 */
#include "core/capabilities/inline_capabilities.h"

#include <string>

#include "core/boundary/log.h"
#include "core/boundary/utf8.h"

namespace core {

namespace {

// The task of an inline operation: `call` (which logs, calls the shell and converts the
// answer into a CapabilityResult<T>) runs at the first poll, which then completes.
template <class T, class Fn>
CapabilityTask<T> run_inline(Fn call) {
  // The tests show that building an operation calls nothing, so this body runs only when the task
  // is first polled; the value call() returns is converted to CapabilityResult<T> here.
  co_return call();
}

// A default-constructed CapabilityResult<void> is success.
CapabilityResult<void> done() { return {}; }

// Success when the shell answered true, otherwise the error `message`.
CapabilityResult<void> done_or(bool ok, const char* message) {
  // The shell answers only true or false, so the fixed message is all the detail a caller ever
  // gets about a failure.
  if (!ok) return capability_error(message);
  return done();
}

}  // namespace

std::string_view shown_key(std::string_view key) {
  // Worked examples: "note_state:abc" has its colon at index 10, so substr(0, 11) gives
  // "note_state:"; "a:b:c" gives "a:"; ":leading" gives ":"; a key with no colon, including "", is
  // returned whole.
  const auto colon = key.find(':');
  return colon == std::string_view::npos ? key : key.substr(0, colon + 1);
}

CapabilityTask<void> FfiAppCapability::quit() {
  // The shell reports nothing back from quit, so this operation always succeeds.
  return run_inline<void>([cb = callback_] {
    cb->quit();
    return done();
  });
}

// ---- Key-value store ----

CapabilityTask<std::optional<Bytes>> FfiKvStoreCapability::get(std::string key) {
  return run_inline<std::optional<Bytes>>(
      [cb = callback_, key = std::move(key)]() -> CapabilityResult<std::optional<Bytes>> {
        // The log line is written before the shell call, so a failed get leaves the same log line
        // as a successful one.
        log_line("kv::get " + std::string(shown_key(key)));
        std::optional<Bytes> value;
        // A true answer that leaves value empty means a missing key and succeeds with nullopt;
        // only a false answer is an error.
        if (!cb->kv_get(key, value)) return capability_error("kv get failed");
        return value;
      });
}

CapabilityTask<void> FfiKvStoreCapability::set(std::string key, Bytes value) {
  return run_inline<void>(
      [cb = callback_, key = std::move(key), value = std::move(value)]() -> CapabilityResult<void> {
        // Only the log line is shortened; the shell receives the whole key.
        log_line("kv::set " + std::string(shown_key(key)));
        return done_or(cb->kv_set(key, value), "kv set failed");
      });
}

CapabilityTask<void> FfiKvStoreCapability::delete_(std::string key) {
  return run_inline<void>([cb = callback_, key = std::move(key)]() -> CapabilityResult<void> {
    log_line("kv::delete " + std::string(shown_key(key)));
    return done_or(cb->kv_delete(key), "kv delete failed");
  });
}

// ---- Clipboard ----

CapabilityTask<void> FfiClipboardCapability::write_text(std::string text) {
  return run_inline<void>([cb = callback_, text = std::move(text)]() -> CapabilityResult<void> {
    // utf8_char_count counts characters, not bytes. The 10-byte "h\xC3\xA9llo \xE2\x82\xAC" logs
    // as 7 chars; the text itself is never logged.
    log_line("clipboard::write_text (" + std::to_string(utf8_char_count(text)) + " chars)");
    if (!cb->clipboard_write_text(text)) return capability_error("clipboard write failed");
    return done();
  });
}

// ---- Desktop ----

CapabilityTask<ScreenInfo> FfiDesktopCapability::list_all_screens() {
  // There is no error path: whatever the shell returns becomes the result.
  return run_inline<ScreenInfo>(
      [cb = callback_] { return CapabilityResult<ScreenInfo>(cb->list_all_screens()); });
}

CapabilityTask<void> FfiDesktopCapability::manage_screen_changes_listener(bool enable) {
  return run_inline<void>([cb = callback_, enable] {
    cb->manage_screen_changes_listener(enable);
    return done();
  });
}

// ---- Updater ----

CapabilityTask<void> FfiUpdaterCapability::download_file(std::string url, std::string dest_path) {
  // The updater operations write no log line, so URLs and paths never reach the log.
  return run_inline<void>(
      [cb = callback_, url = std::move(url), dest_path = std::move(dest_path)] {
        return done_or(cb->download_file(url, dest_path), "download failed");
      });
}

CapabilityTask<void> FfiUpdaterCapability::fs_move(std::string from, std::string to) {
  return run_inline<void>([cb = callback_, from = std::move(from), to = std::move(to)] {
    return done_or(cb->fs_move(from, to), "move failed");
  });
}

CapabilityTask<void> FfiUpdaterCapability::fs_copy_dir(std::string from, std::string to) {
  return run_inline<void>([cb = callback_, from = std::move(from), to = std::move(to)] {
    return done_or(cb->fs_copy_dir(from, to), "copy failed");
  });
}

CapabilityTask<void> FfiUpdaterCapability::fs_remove(std::string path) {
  return run_inline<void>([cb = callback_, path = std::move(path)] {
    return done_or(cb->fs_remove(path), "remove failed");
  });
}

CapabilityTask<void> FfiUpdaterCapability::spawn_detached(std::string path,
                                                          std::vector<std::string> args) {
  return run_inline<void>([cb = callback_, path = std::move(path), args = std::move(args)] {
    return done_or(cb->spawn_detached(path, args), "spawn failed");
  });
}

CapabilityTask<std::int32_t> FfiUpdaterCapability::spawn_and_wait(std::string path,
                                                                  std::vector<std::string> args,
                                                                  std::uint32_t timeout_ms) {
  return run_inline<std::int32_t>(
      [cb = callback_, path = std::move(path), args = std::move(args), timeout_ms] {
        // The shell's exit status is passed through unchanged as a success value, including
        // negative values such as -1.
        return CapabilityResult<std::int32_t>(cb->spawn_and_wait(path, args, timeout_ms));
      });
}

CapabilityTask<void> FfiUpdaterCapability::wait_for_pid_exit(std::uint32_t pid) {
  return run_inline<void>([cb = callback_, pid] {
    return done_or(cb->wait_for_pid_exit(pid), "wait for process failed");
  });
}

CapabilityTask<bool> FfiUpdaterCapability::can_replace(std::string bundle_path) {
  return run_inline<bool>([cb = callback_, path = std::move(bundle_path)] {
    // A false answer is a successful result of false, not an error.
    return CapabilityResult<bool>(cb->can_replace(path));
  });
}

}  // namespace core
