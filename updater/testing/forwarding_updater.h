// ForwardingUpdater: an updater capability that hands every operation to another one. Tests
// and benchmarks derive from it and replace only the operations they are about (a probe that
// cannot run, an operation timed), leaving the rest as the wrapped capability does them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/capabilities/capabilities.h"

namespace updater::testing {

class ForwardingUpdater : public core::UpdaterCapability {
 public:
  explicit ForwardingUpdater(std::shared_ptr<core::UpdaterCapability> inner)
      : inner_(std::move(inner)) {}

  core::CapabilityTask<void> download_file(std::string url, std::string dest) override {
    return inner_->download_file(std::move(url), std::move(dest));
  }
  core::CapabilityTask<void> fs_move(std::string from, std::string to) override {
    return inner_->fs_move(std::move(from), std::move(to));
  }
  core::CapabilityTask<void> fs_copy_dir(std::string from, std::string to) override {
    return inner_->fs_copy_dir(std::move(from), std::move(to));
  }
  core::CapabilityTask<void> fs_remove(std::string path) override {
    return inner_->fs_remove(std::move(path));
  }
  core::CapabilityTask<void> spawn_detached(std::string path,
                                            std::vector<std::string> args) override {
    return inner_->spawn_detached(std::move(path), std::move(args));
  }
  core::CapabilityTask<std::int32_t> spawn_and_wait(std::string path, std::vector<std::string> args,
                                                    std::uint32_t timeout_ms) override {
    return inner_->spawn_and_wait(std::move(path), std::move(args), timeout_ms);
  }
  core::CapabilityTask<void> wait_for_pid_exit(std::uint32_t pid) override {
    return inner_->wait_for_pid_exit(pid);
  }
  core::CapabilityTask<bool> can_replace(std::string bundle_path) override {
    return inner_->can_replace(std::move(bundle_path));
  }

 protected:
  core::UpdaterCapability& inner() const { return *inner_; }

 private:
  std::shared_ptr<core::UpdaterCapability> inner_;
};

}  // namespace updater::testing
