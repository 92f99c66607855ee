// The capabilities whose operations run the shell's method on a thread of their own (see
// on_own_thread): the camera permission prompt, device discovery, signature checking and
// archive extraction never hold the polling thread.
//
// Each implementation holds one shared handle to the shell's callback object of the same name
// and nothing else; every call takes a new handle for its thread.
#pragma once

#include <memory>

#include "core/boundary/callbacks.h"
#include "core/capabilities/capabilities.h"

namespace core {

class FfiSignatureCapability final : public SignatureCapability {
 public:
  explicit FfiSignatureCapability(std::shared_ptr<SignatureCallback> callback)
      : callback_(std::move(callback)) {}
  // valid: nothing; badSignature: "signature verification failed"; invalidEncoding:
  // "signature encoding is invalid"; ioError: "could not read artifact for verification".
  // A verdict outside the enumeration counts as a failed verification.
  CapabilityTask<void> verify(std::string artifact_path, std::string signature_b64) override;

 private:
  std::shared_ptr<SignatureCallback> callback_;
};

class FfiUnzipCapability final : public UnzipCapability {
 public:
  explicit FfiUnzipCapability(std::shared_ptr<UnzipCallback> callback)
      : callback_(std::move(callback)) {}
  // ok: nothing; any other verdict: "could not extract update artifact".
  CapabilityTask<void> unzip(std::string src_zip, std::string dest_dir) override;

 private:
  std::shared_ptr<UnzipCallback> callback_;
};

class FfiCameraPermissionCapability final : public CameraPermissionCapability {
 public:
  explicit FfiCameraPermissionCapability(std::shared_ptr<CameraPermissionCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<CameraPermissionStatus> current_status() override;
  CapabilityTask<CameraPermissionStatus> request_access() override;
  CapabilityTask<void> open_settings() override;

 private:
  std::shared_ptr<CameraPermissionCallback> callback_;
};

class FfiCameraEnumerationCapability final : public CameraEnumerationCapability {
 public:
  explicit FfiCameraEnumerationCapability(std::shared_ptr<CameraEnumerationCallback> callback)
      : callback_(std::move(callback)) {}
  CapabilityTask<std::vector<CameraDeviceInfo>> list_cameras() override;
  CapabilityTask<std::optional<std::string>> main_camera_id() override;
  CapabilityTask<void> manage_device_list_listener(bool enable) override;

 private:
  std::shared_ptr<CameraEnumerationCallback> callback_;
};

}  // namespace core
