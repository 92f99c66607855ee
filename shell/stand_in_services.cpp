/*
 * Implements the core's HTTP, key-value, updater, signature and unzip callbacks without touching
 * the network, the disk or any process: each answers straight away with a fixed result. The
 * key-value store keeps nothing, file and process operations report success, and the checks that
 * produce a verdict report ioError.
 */
#include "shell/stand_in_services.h"

namespace shell {

void StandInHttpCallback::http_request(std::string, std::string, std::vector<core::HttpHeader>,
                                       core::Bytes, core::HttpCompletion done) {
  // The completion runs synchronously inside the call, with a default-constructed response.
  done(core::HttpCallbackResponse{});
}

// Nothing is ever stored: every key is absent, and writes are accepted and dropped.
bool StandInKvStoreCallback::kv_get(const std::string&, std::optional<core::Bytes>& value) {
  value.reset();
  return true;
}
bool StandInKvStoreCallback::kv_set(const std::string&, const core::Bytes&) { return true; }
bool StandInKvStoreCallback::kv_delete(const std::string&) { return true; }

// File and process operations do nothing and report done, so the updater's start-up passes.

bool StandInUpdaterCallback::download_file(const std::string&, const std::string&) {
  return true;
}
bool StandInUpdaterCallback::fs_move(const std::string&, const std::string&) { return true; }
bool StandInUpdaterCallback::fs_copy_dir(const std::string&, const std::string&) { return true; }
bool StandInUpdaterCallback::fs_remove(const std::string&) { return true; }
bool StandInUpdaterCallback::spawn_detached(const std::string&, const std::vector<std::string>&) {
  return true;
}
std::int32_t StandInUpdaterCallback::spawn_and_wait(const std::string&,
                                                    const std::vector<std::string>&,
                                                    std::uint32_t) {
  // There is no child process, so -1 is returned as its status.
  return -1;
}
bool StandInUpdaterCallback::wait_for_pid_exit(std::uint32_t) { return true; }

core::SignatureVerdict StandInSignatureCallback::verify(const std::string&, const std::string&) {
  // ioError is the verdict for every file and signature pair.
  return core::SignatureVerdict::ioError;
}

core::UnzipVerdict StandInUnzipCallback::unzip(const std::string&, const std::string&) {
  return core::UnzipVerdict::ioError;
}

}  // namespace shell
