/*
 * Wraps each shell call in a lambda that captures a new handle to the callback and its arguments
 * by value, runs it through on_own_thread, and turns the awaited verdict or value into a
 * CapabilityResult. Signature and unzip verdicts map to error messages; camera results are
 * returned as values with no error case. A call that ends without a result is fatal with the
 * matching panic message.
 */
#include "core/capabilities/threaded_capabilities.h"

#include <type_traits>
#include <variant>

#include "core/capabilities/own_thread.h"

namespace core {

namespace {

constexpr const char* kCameraPanic = "camera FFI thread panicked";
constexpr const char* kSignaturePanic = "signature FFI thread panicked";
constexpr const char* kUnzipPanic = "unzip FFI thread panicked";

// The switch has no default, so each named verdict returns inside it and only an unnamed value
// reaches the line after it.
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
  // Unlike signature verdicts, every non-ok verdict shares one message.
  if (verdict == UnzipVerdict::ok) return {};
  return capability_error("could not extract update artifact");
}

// The coroutines below only await futures built by their callers: callables and their captures
// are made in plain functions (GCC 12 mishandles non-trivial temporaries inside coroutine bodies).

CapabilityTask<void> checked_signature(async::Task<SignatureVerdict> verify) {
  const SignatureVerdict verdict = co_await std::move(verify);
  co_return signature_outcome(verdict);
}

CapabilityTask<void> checked_unzip(async::Task<UnzipVerdict> unzip) {
  const UnzipVerdict verdict = co_await std::move(unzip);
  co_return unzip_outcome(verdict);
}

// A camera operation: the shell's answer is the value; nothing fails.
template <class T>
CapabilityTask<T> camera_value(async::Task<T> call) {
  T value = co_await std::move(call);
  co_return CapabilityResult<T>(std::move(value));
}

CapabilityTask<void> camera_done(async::Task<std::monostate> call) {
  co_await std::move(call);
  co_return CapabilityResult<void>();
}

template <class Fn>
CapabilityTask<void> camera_void(Fn call) {
  // The wrapped call returns nothing, so the lambda returns std::monostate to give on_own_thread a
  // value it can send.
  return camera_done(on_own_thread<std::monostate>(
      [call = std::move(call)] {
        call();
        return std::monostate{};
      },
      kCameraPanic));
}

template <class T, class Fn>
CapabilityTask<T> camera_task(Fn call) {
  return camera_value(on_own_thread<T>(std::move(call), kCameraPanic));
}

}  // namespace

CapabilityTask<void> FfiSignatureCapability::verify(std::string artifact_path,
                                                    std::string signature_b64) {
  // Both strings are moved into the lambda, which owns them on the spawned thread; the callback
  // sees them as lvalues that live for the whole call.
  return checked_signature(on_own_thread<SignatureVerdict>(
      [cb = callback_, artifact_path = std::move(artifact_path),
       signature_b64 = std::move(signature_b64)] { return cb->verify(artifact_path, signature_b64); },
      kSignaturePanic));
}

CapabilityTask<void> FfiUnzipCapability::unzip(std::string src_zip, std::string dest_dir) {
  return checked_unzip(on_own_thread<UnzipVerdict>(
      [cb = callback_, src_zip = std::move(src_zip), dest_dir = std::move(dest_dir)] {
        return cb->unzip(src_zip, dest_dir);
      },
      kUnzipPanic));
}

CapabilityTask<CameraPermissionStatus> FfiCameraPermissionCapability::current_status() {
  // callback_ is copied for each call, so the spawned thread keeps the callback object alive even
  // if the capability is destroyed before the call returns.
  return camera_task<CameraPermissionStatus>([cb = callback_] { return cb->current_status(); });
}

CapabilityTask<CameraPermissionStatus> FfiCameraPermissionCapability::request_access() {
  return camera_task<CameraPermissionStatus>([cb = callback_] { return cb->request_access(); });
}

CapabilityTask<void> FfiCameraPermissionCapability::open_settings() {
  return camera_void([cb = callback_] { cb->open_settings(); });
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
  // enable is captured by value because the lambda runs on another thread after this function has
  // returned.
  return camera_void([cb = callback_, enable] { cb->manage_device_list_listener(enable); });
}

}  // namespace core
