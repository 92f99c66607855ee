#include "shell/app_delegate.h"

#include <thread>
#include <utility>

#include "shell/app_callback_impl.h"
#include "shell/camera_device_table.h"
#include "shell/camera_enumeration_callback_impl.h"
#include "shell/camera_permission_callback_impl.h"
#include "shell/clipboard_callback_impl.h"
#include "shell/desktop_callback_impl.h"
#include "shell/presentation_callback_impl.h"
#include "shell/render_callback_impl.h"
#include "shell/renderer/renderer_state.h"
#include "shell/renderer/tree_dispatcher.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/signature_callback_impl.h"
#include "shell/services/updater_callback_impl.h"
#include "shell/services/url_session_http_callback.h"
#include "shell/shared_zarnit.h"
#include "shell/shell_log.h"

namespace shell {

AppDelegate::AppDelegate(CoreEntry& core, std::vector<std::string> coreArgs,
                         CameraServicesSetup cameras)
    : m_core(core), m_coreArgs(std::move(coreArgs)), m_cameras(std::move(cameras)) {}

AppDelegate::~AppDelegate() {
  // The dispatcher goes first: it refers to the state.
  m_dispatcher.reset();
  m_rendererState.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
  SHELL_LOG("applicationDidFinishLaunching");
  m_rendererState = std::make_unique<RendererState>(m_core);
  m_dispatcher = std::make_unique<TreeDispatcher>(*m_rendererState);

  m_callbacks.render = std::make_shared<RenderCallbackImpl>(*m_dispatcher);
  m_callbacks.presentation =
      std::make_shared<PresentationCallbackImpl>(m_core, m_rendererState->applicationMenu());
  m_callbacks.app = std::make_shared<AppCallbackImpl>();
  // HTTP on libcurl (its worker thread), the key-value store on SQLite in the user's
  // configuration folder (opened at its first call).
  m_callbacks.http = std::make_shared<URLSessionHttpCallback>();
  m_callbacks.kvStore = std::make_shared<KvStoreCallbackImpl>();
  m_callbacks.clipboard = std::make_shared<ClipboardCallbackImpl>();
  // Watches the screens from now on; reports changes only once the core enables it.
  m_callbacks.desktop =
      std::make_shared<DesktopCallbackImpl>(m_core, std::make_unique<QtScreenSource>());
  m_callbacks.updater = std::make_shared<UpdaterCallbackImpl>();
  // The helper library object, made here; the signature and unzip services and the camera
  // take it from sharedZarnit().
  m_callbacks.signature = std::make_shared<SignatureCallbackImpl>(sharedZarnit());
  m_callbacks.unzip = std::make_shared<UnzipCallbackImpl>(sharedZarnit());
  // One device table for both camera services; Qt Multimedia starts at its first use.
  std::shared_ptr<CameraDeviceTable> cameraDevices = m_cameras.devices;
  if (!cameraDevices) cameraDevices = std::make_shared<QtCameraDeviceTable>();
  auto cameraPermission =
      std::make_shared<CameraPermissionCallbackImpl>(cameraDevices, m_cameras.canOpen);
  m_callbacks.cameraPermission = cameraPermission;
  m_callbacks.cameraEnumeration =
      std::make_shared<CameraEnumerationCallbackImpl>(m_core, cameraDevices);
  // A paused camera resumes only while this user may use it.
  m_rendererState->mutableCameraEnvironment().accessGranted = [cameraPermission] {
    return cameraPermission->current_status() == core::CameraPermissionStatus::granted;
  };

  SHELL_LOG("starting the core on a background thread");
  std::thread([core = &m_core, callbacks = m_callbacks, args = m_coreArgs]() mutable {
    core->start(std::move(callbacks), std::move(args));
    SHELL_LOG("velmorantStart returned");
  }).detach();
}

}  // namespace shell
