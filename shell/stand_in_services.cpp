#include "shell/stand_in_services.h"

namespace shell {

void StandInHttpCallback::http_request(std::string, std::string, std::vector<core::HttpHeader>,
                                       core::Bytes, core::HttpCompletion done) {
  done(core::HttpCallbackResponse{});
}

std::optional<core::Bytes> StandInKvStoreCallback::kv_get(const std::string&) {
  return std::nullopt;
}
void StandInKvStoreCallback::kv_set(const std::string&, const core::Bytes&) {}
void StandInKvStoreCallback::kv_delete(const std::string&) {}

void StandInUpdaterCallback::download_file(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_move(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_copy_dir(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_remove(const std::string&) {}
void StandInUpdaterCallback::spawn_detached(const std::string&, const std::vector<std::string>&) {}
std::int32_t StandInUpdaterCallback::spawn_and_wait(const std::string&,
                                                    const std::vector<std::string>&,
                                                    std::uint32_t) {
  return -1;
}
void StandInUpdaterCallback::wait_for_pid_exit(std::uint32_t) {}

core::SignatureVerdict StandInSignatureCallback::verify(const std::string&, const std::string&) {
  return core::SignatureVerdict::ioError;
}

core::UnzipVerdict StandInUnzipCallback::unzip(const std::string&, const std::string&) {
  return core::UnzipVerdict::ioError;
}

}  // namespace shell
