/*
 * Implements ThreadedUpdaterCapability. download_file, fs_copy_dir, spawn_and_wait and
 * wait_for_pid_exit go through on_thread, which builds the inner task on a new thread and drives
 * it to its end there. The other four operations return the inner capability's task directly. Each
 * threaded lambda holds its own copy of the shared inner pointer, so the wrapped capability stays
 * alive while the thread runs, even if this wrapper is released first.
 */
#include "updater/threaded_updater.h"

#include <utility>

#include "core/capabilities/own_thread.h"
#include "lib/async/block_on.h"

namespace updater {
namespace {

// The text on_own_thread is given for when its thread ends without producing a result.
constexpr const char* kPanic = "updater operation thread ended without a result";

// Runs the wrapped operation's task to its end on a thread of its own. The task is built on
// that thread, so nothing of it is touched by the awaiting side.
template <class T, class Make>
core::CapabilityTask<T> on_thread(Make make) {
  // block_on runs the whole task on the new thread, and its result, success or error, is what the
  // returned task yields. The lambda is mutable so that the captured arguments can be moved into
  // the single call to make.
  return core::on_own_thread<core::CapabilityResult<T>>(
      [make = std::move(make)]() mutable { return async::block_on(make()); }, kPanic);
}

}  // namespace

core::CapabilityTask<void> ThreadedUpdaterCapability::download_file(std::string url,
                                                                   std::string dest_path) {
  // The strings are moved into the capture, so the thread owns them and nothing refers back to the
  // caller's stack.
  return on_thread<void>([inner = inner_, url = std::move(url),
                          dest = std::move(dest_path)]() mutable {
    return inner->download_file(std::move(url), std::move(dest));
  });
}

core::CapabilityTask<void> ThreadedUpdaterCapability::fs_move(std::string from, std::string to) {
  // Runs on the calling side, as the wrapped capability runs it.
  return inner_->fs_move(std::move(from), std::move(to));
}

core::CapabilityTask<void> ThreadedUpdaterCapability::fs_copy_dir(std::string from,
                                                                 std::string to) {
  return on_thread<void>([inner = inner_, from = std::move(from), to = std::move(to)]() mutable {
    return inner->fs_copy_dir(std::move(from), std::move(to));
  });
}

core::CapabilityTask<void> ThreadedUpdaterCapability::fs_remove(std::string path) {
  return inner_->fs_remove(std::move(path));
}

core::CapabilityTask<void> ThreadedUpdaterCapability::spawn_detached(
    std::string path, std::vector<std::string> args) {
  return inner_->spawn_detached(std::move(path), std::move(args));
}

core::CapabilityTask<std::int32_t> ThreadedUpdaterCapability::spawn_and_wait(
    std::string path, std::vector<std::string> args, std::uint32_t timeout_ms) {
  // The timeout is passed through unchanged; waiting for it happens on the new thread.
  return on_thread<std::int32_t>([inner = inner_, path = std::move(path), args = std::move(args),
                                  timeout_ms]() mutable {
    return inner->spawn_and_wait(std::move(path), std::move(args), timeout_ms);
  });
}

core::CapabilityTask<void> ThreadedUpdaterCapability::wait_for_pid_exit(std::uint32_t pid) {
  // A thread of its own, because waiting for another process to exit can take any length of time.
  return on_thread<void>([inner = inner_, pid] { return inner->wait_for_pid_exit(pid); });
}

core::CapabilityTask<bool> ThreadedUpdaterCapability::can_replace(std::string bundle_path) {
  return inner_->can_replace(std::move(bundle_path));
}

}  // namespace updater
