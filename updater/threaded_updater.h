// ThreadedUpdaterCapability: the updater's file and process operations with the long ones
// moved off the polling thread. download_file, fs_copy_dir, spawn_and_wait and
// wait_for_pid_exit each run the wrapped operation on a new thread of their own and answer
// through a one-shot channel (core::on_own_thread), so a health probe or a download never
// holds the application lock or the timer runtime's worker while it runs. The short
// operations (fs_move, fs_remove, spawn_detached, can_replace) run as the wrapped capability
// runs them.
//
// A handle over the wrapped capability; thread-safe as it is.
#pragma once

#include <memory>

#include "core/capabilities/capabilities.h"

namespace updater {

class ThreadedUpdaterCapability final : public core::UpdaterCapability {
 public:
  explicit ThreadedUpdaterCapability(std::shared_ptr<core::UpdaterCapability> inner)
      : inner_(std::move(inner)) {}

  core::CapabilityTask<void> download_file(std::string url, std::string dest_path) override;
  core::CapabilityTask<void> fs_move(std::string from, std::string to) override;
  core::CapabilityTask<void> fs_copy_dir(std::string from, std::string to) override;
  core::CapabilityTask<void> fs_remove(std::string path) override;
  core::CapabilityTask<void> spawn_detached(std::string path,
                                            std::vector<std::string> args) override;
  core::CapabilityTask<std::int32_t> spawn_and_wait(std::string path,
                                                    std::vector<std::string> args,
                                                    std::uint32_t timeout_ms) override;
  core::CapabilityTask<void> wait_for_pid_exit(std::uint32_t pid) override;
  core::CapabilityTask<bool> can_replace(std::string bundle_path) override;

 private:
  std::shared_ptr<core::UpdaterCapability> inner_;
};

}  // namespace updater
