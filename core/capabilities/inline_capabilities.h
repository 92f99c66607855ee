// The capabilities whose operations run inline: at the first poll the operation writes its log
// line, calls the shell's synchronous method on the polling thread and completes in that same
// poll. The polling thread is blocked for as long as the shell's method runs; for a component
// task that is the UI loop thread or the main thread, holding the application lock.
//
// Each implementation holds one shared handle to the shell's callback object of the same name
// and nothing else.
#pragma once

#include <memory>
#include <string_view>

#include "core/boundary/callbacks.h"
#include "core/capabilities/capabilities.h"

namespace core {

// How a key-value key appears in a log line: whole when it has no colon ("auth_session",
// "updater/state/v1"), otherwise up to and including its first colon, so that the session
// identifier in a note key ("note_state:" followed by it) never reaches the log.
std::string_view shown_key(std::string_view key);

class FfiAppCapability final : public AppCapability {
 public:
  explicit FfiAppCapability(std::shared_ptr<AppCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<void> quit() override;

 private:
  std::shared_ptr<AppCallback> callback_;
};

// Logs "kv::get {}", "kv::set {}", "kv::delete {}" with the shown key; never the value.
class FfiKvStoreCapability final : public KvStoreCapability {
 public:
  explicit FfiKvStoreCapability(std::shared_ptr<KvStoreCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<std::optional<Bytes>> get(std::string key) override;
  CapabilityTask<void> set(std::string key, Bytes value) override;
  CapabilityTask<void> delete_(std::string key) override;

 private:
  std::shared_ptr<KvStoreCallback> callback_;
};

// Logs "clipboard::write_text ({} chars)" with the text's length in characters; never the text.
class FfiClipboardCapability final : public ClipboardCapability {
 public:
  explicit FfiClipboardCapability(std::shared_ptr<ClipboardCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<void> write_text(std::string text) override;

 private:
  std::shared_ptr<ClipboardCallback> callback_;
};

class FfiDesktopCapability final : public DesktopCapability {
 public:
  explicit FfiDesktopCapability(std::shared_ptr<DesktopCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<ScreenInfo> list_all_screens() override;
  CapabilityTask<void> manage_screen_changes_listener(bool enable) override;

 private:
  std::shared_ptr<DesktopCallback> callback_;
};

class FfiUpdaterCapability final : public UpdaterCapability {
 public:
  explicit FfiUpdaterCapability(std::shared_ptr<UpdaterCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<void> download_file(std::string url, std::string dest_path) override;
  CapabilityTask<void> fs_move(std::string from, std::string to) override;
  CapabilityTask<void> fs_copy_dir(std::string from, std::string to) override;
  CapabilityTask<void> fs_remove(std::string path) override;
  CapabilityTask<void> spawn_detached(std::string path, std::vector<std::string> args) override;
  CapabilityTask<std::int32_t> spawn_and_wait(std::string path, std::vector<std::string> args,
                                              std::uint32_t timeout_ms) override;
  CapabilityTask<void> wait_for_pid_exit(std::uint32_t pid) override;
  CapabilityTask<bool> can_replace(std::string bundle_path) override;

 private:
  std::shared_ptr<UpdaterCallback> callback_;
};

}  // namespace core
