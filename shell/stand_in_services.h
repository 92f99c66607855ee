// Stand-ins for the services that are not built yet (HTTP, key-value store, updater files and
// processes, signature check, unzip). Each answers at once and touches nothing: no response
// (status 0), nothing stored (writes are dropped), file and process operations that do nothing
// (a run-and-wait answers -1), I/O error verdicts.
//
// AppDelegate makes one of each at its marked construction points; each is replaced there by
// the real service when it lands.
#pragma once

#include "core/boundary/callbacks.h"

namespace shell {

class StandInHttpCallback final : public core::HttpCallback {
 public:
  void http_request(std::string method, std::string url, std::vector<core::HttpHeader> headers,
                    core::Bytes body, core::HttpCompletion done) override;
};

class StandInKvStoreCallback final : public core::KvStoreCallback {
 public:
  bool kv_get(const std::string& key, std::optional<core::Bytes>& value) override;
  bool kv_set(const std::string& key, const core::Bytes& value) override;
  bool kv_delete(const std::string& key) override;
};

class StandInUpdaterCallback final : public core::UpdaterCallback {
 public:
  bool download_file(const std::string& url, const std::string& dest_path) override;
  bool fs_move(const std::string& from, const std::string& to) override;
  bool fs_copy_dir(const std::string& from, const std::string& to) override;
  bool fs_remove(const std::string& path) override;
  bool spawn_detached(const std::string& path, const std::vector<std::string>& args) override;
  std::int32_t spawn_and_wait(const std::string& path, const std::vector<std::string>& args,
                              std::uint32_t timeout_ms) override;
  bool wait_for_pid_exit(std::uint32_t pid) override;
};

class StandInSignatureCallback final : public core::SignatureCallback {
 public:
  core::SignatureVerdict verify(const std::string& artifact_path,
                                const std::string& signature_b64) override;
};

class StandInUnzipCallback final : public core::UnzipCallback {
 public:
  core::UnzipVerdict unzip(const std::string& src_zip, const std::string& dest_dir) override;
};

}  // namespace shell
