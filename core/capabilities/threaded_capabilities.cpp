#include "core/capabilities/threaded_capabilities.h"

#include <type_traits>
#include <variant>

#include "core/capabilities/own_thread.h"

namespace core {

namespace {

constexpr const char* kCameraPanic = "camera FFI thread panicked";
constexpr const char* kSignaturePanic = "signature FFI thread panicked";
constexpr const char* kUnzipPanic = "unzip FFI thread panicked";

CapabilityResult<void> signature_outcome(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::valid:
      return {};
    case SignatureVerdict::badSignature:
      return capability_error("signature verification failed");
    case SignatureVerdict::invalidEncoding:
      return capability_error("signature encoding is invalid");
    case SignatureVerdict::ioError:
      return capability_error("could not read artifact for verification");
  }
  // Only an explicit `valid` lets an update through.
  return capability_error("signature verification failed");
}

CapabilityResult<void> unzip_outcome(UnzipVerdict verdict) {
  if (verdict == UnzipVerdict::ok) return {};
  return capability_error("could not extract update artifact");
}

CapabilityTask<void> verify_task(std::shared_ptr<SignatureCallback> cb, std::string artifact_path,
                                 std::string signature_b64) {
  const SignatureVerdict verdict = co_await on_own_thread<SignatureVerdict>(
      [cb = std::move(cb), artifact_path = std::move(artifact_path),
       signature_b64 = std::move(signature_b64)] { return cb->verify(artifact_path, signature_b64); },
      kSignaturePanic);
  co_return signature_outcome(verdict);
}

CapabilityTask<void> unzip_task(std::shared_ptr<UnzipCallback> cb, std::string src_zip,
                                std::string dest_dir) {
  const UnzipVerdict verdict = co_await on_own_thread<UnzipVerdict>(
      [cb = std::move(cb), src_zip = std::move(src_zip), dest_dir = std::move(dest_dir)] {
        return cb->unzip(src_zip, dest_dir);
      },
      kUnzipPanic);
  co_return unzip_outcome(verdict);
}

// A camera operation: the shell's answer is the value; nothing fails.
template <class T, class Fn>
CapabilityTask<T> camera_task(Fn call) {
  if constexpr (std::is_void_v<T>) {
    co_await on_own_thread<std::monostate>(
        [call = std::move(call)] {
          call();
          return std::monostate{};
        },
        kCameraPanic);
    co_return CapabilityResult<void>();
  } else {
    co_return CapabilityResult<T>(co_await on_own_thread<T>(std::move(call), kCameraPanic));
  }
}

}  // namespace

CapabilityTask<void> FfiSignatureCapability::verify(std::string artifact_path,
                                                    std::string signature_b64) {
  return verify_task(callback_, std::move(artifact_path), std::move(signature_b64));
}

CapabilityTask<void> FfiUnzipCapability::unzip(std::string src_zip, std::string dest_dir) {
  return unzip_task(callback_, std::move(src_zip), std::move(dest_dir));
}

CapabilityTask<CameraPermissionStatus> FfiCameraPermissionCapability::current_status() {
  return camera_task<CameraPermissionStatus>([cb = callback_] { return cb->current_status(); });
}

CapabilityTask<CameraPermissionStatus> FfiCameraPermissionCapability::request_access() {
  return camera_task<CameraPermissionStatus>([cb = callback_] { return cb->request_access(); });
}

CapabilityTask<void> FfiCameraPermissionCapability::open_settings() {
  return camera_task<void>([cb = callback_] { cb->open_settings(); });
}

CapabilityTask<std::vector<CameraDeviceInfo>> FfiCameraEnumerationCapability::list_cameras() {
  return camera_task<std::vector<CameraDeviceInfo>>(
      [cb = callback_] { return cb->list_cameras(); });
}

CapabilityTask<std::optional<std::string>> FfiCameraEnumerationCapability::main_camera_id() {
  return camera_task<std::optional<std::string>>(
      [cb = callback_] { return cb->main_camera_id(); });
}

CapabilityTask<void> FfiCameraEnumerationCapability::manage_device_list_listener(bool enable) {
  return camera_task<void>([cb = callback_, enable] { cb->manage_device_list_listener(enable); });
}

}  // namespace core
