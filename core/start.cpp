// Start-up: velmorant_start's steps, and the Core's life.
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "core/app_failure.h"
#include "core/boot_args.h"
#include "core/boundary/log.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/fatal.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/capabilities/threaded_capabilities.h"
#include "core/core_app.h"
#include "core/debug_layout.h"
#include "core/service_url.h"

namespace core {
namespace {

// Every component reaches each capability by its type, as a std::shared_ptr to the capability
// interface (BootArgs by value); the order is the order in which the contexts are searched.
void provide_contexts(reactive::Runtime& tree, BootArgs boot_args,
                      const ShellCallbacks& callbacks,
                      std::shared_ptr<PresentationDispatcher> presentation) {
  tree.provide_root_context<BootArgs>(std::move(boot_args));
  tree.provide_root_context<std::shared_ptr<DesktopCapability>>(
      std::make_shared<FfiDesktopCapability>(callbacks.desktop));
  tree.provide_root_context<std::shared_ptr<UpdaterCapability>>(
      std::make_shared<FfiUpdaterCapability>(callbacks.updater));
  tree.provide_root_context<std::shared_ptr<SignatureCapability>>(
      std::make_shared<FfiSignatureCapability>(callbacks.signature));
  tree.provide_root_context<std::shared_ptr<UnzipCapability>>(
      std::make_shared<FfiUnzipCapability>(callbacks.unzip));
  tree.provide_root_context<std::shared_ptr<AppCapability>>(
      std::make_shared<FfiAppCapability>(callbacks.app));
  tree.provide_root_context<std::shared_ptr<HttpCapability>>(
      std::make_shared<FfiHttpCapability>(callbacks.http));
  tree.provide_root_context<std::shared_ptr<KvStoreCapability>>(
      std::make_shared<FfiKvStoreCapability>(callbacks.kv_store));
  tree.provide_root_context<std::shared_ptr<ClipboardCapability>>(
      std::make_shared<FfiClipboardCapability>(callbacks.clipboard));
  tree.provide_root_context<std::shared_ptr<PresentationDispatcher>>(std::move(presentation));
  tree.provide_root_context<std::shared_ptr<CameraPermissionCapability>>(
      std::make_shared<FfiCameraPermissionCapability>(callbacks.camera_permission));
  tree.provide_root_context<std::shared_ptr<CameraEnumerationCapability>>(
      std::make_shared<FfiCameraEnumerationCapability>(callbacks.camera_enumeration));
}

// The initial build's commands followed by those of one immediate render pass.
std::vector<RenderCommand> first_batch(CoreApp& app, bool debug_layout) {
  std::vector<RenderCommand> batch;
  guard_app_state([&] {
    app.tree->build(app.renderer);
    batch = app.renderer.take_commands(debug_layout);
    app.tree->render_immediate(app.renderer);
    std::vector<RenderCommand> more = app.renderer.take_commands(debug_layout);
    batch.insert(batch.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  });
  return batch;
}

}  // namespace

Core::Core(RootFactory root, Loop loop, std::shared_ptr<TimerRuntime> timer_runtime)
    : root_(std::move(root)),
      loop_mode_(loop),
      // The process-wide runtime is never destroyed: a handle that owns nothing.
      timer_runtime_(timer_runtime != nullptr
                         ? std::move(timer_runtime)
                         : std::shared_ptr<TimerRuntime>(std::shared_ptr<TimerRuntime>(),
                                                         &core::timer_runtime())) {}

Core::~Core() {
  std::unique_ptr<CoreApp> app;
  {
    std::lock_guard lock(lock_);
    app = std::move(app_);
  }
  // The loop finds the slot empty and ends.
  loop_waker_.wake();
  if (loop_.joinable()) loop_.join();
  // The tree goes first (its tasks may still hold capabilities), then the renderer. Unmounting
  // runs cleanups that may write signals: under the lock, like every other touch of the tree.
  if (app) {
    std::lock_guard lock(lock_);
    app->tree.reset();
  }
}

std::shared_ptr<FfiPresentationDispatcher> Core::presentation_dispatcher() const {
  std::lock_guard lock(dispatcher_mutex_);
  return dispatcher_;
}

void Core::start(ShellCallbacks callbacks, std::vector<std::string> args) {
  // A handle the shell failed to make would only fail later, somewhere less clear: the call
  // is refused as a whole (as an argument that cannot be read), the handles are released.
  if (const char* missing = callbacks.first_missing()) {
    log_line(std::string("velmorant_start: missing ") + missing + ", not starting");
    return;
  }
  // One tree per Core: a second tree's dialogs could never be answered (the process-wide
  // dispatcher keeps the first one), and two loops would hand over batches out of order.
  if (started_.exchange(true)) {
    log_line("velmorant_start: already started, ignoring this call");
    return;
  }

  if (debug_layout_requested(std::getenv(kDebugLayoutVariable))) debug_layout_.store(true);
  log_line("velmorant_start: initializing");
  log_line("velmorant_start: auth base url: " + auth_base_url());

  auto dispatcher = std::make_shared<FfiPresentationDispatcher>(std::move(callbacks.presentation));
  // The process keeps the first dispatcher published; this tree uses its own either way.
  publish_presentation_dispatcher(dispatcher);
  {
    std::lock_guard lock(dispatcher_mutex_);
    dispatcher_ = dispatcher;
  }

  auto app = std::make_unique<CoreApp>();
  app->tree = std::make_unique<reactive::Runtime>(root_());
  provide_contexts(*app->tree, BootArgs{std::move(args)}, callbacks, std::move(dispatcher));
  app->tree->provide_root_context<std::shared_ptr<TimerRuntime>>(timer_runtime_);
  app->render_callback = std::move(callbacks.render);

  std::vector<RenderCommand> batch;
  {
    // Nobody else can reach the new state yet; the lock is what lets the build touch signals.
    std::lock_guard lock(lock_);
    batch = first_batch(*app, debug_layout());
  }
  log_line("velmorant_start: sending " + std::to_string(batch.size()) + " commands to shell");
  app->render_callback->process_batch(std::move(batch), true);
  log_line("velmorant_start: initial render complete");

  {
    std::lock_guard lock(lock_);
    app_ = std::move(app);
  }

  if (loop_mode_ == Loop::none) return;
  parker_ = std::make_unique<async::Parker>();
  loop_waker_ = parker_->waker();
  try {
    loop_ = std::thread([this] { run_ui_loop(*parker_); });
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace core
