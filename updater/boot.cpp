#include "updater/boot.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "lib/async/task.h"
#include "lib/reactive/hooks.h"

namespace updater {
namespace {

// The six capabilities the boot task and the start-up task take from the root contexts, in
// the order they take them.
struct Capabilities {
  std::shared_ptr<core::AppCapability> app;
  std::shared_ptr<core::HttpCapability> http;
  std::shared_ptr<core::KvStoreCapability> kv;
  std::shared_ptr<core::UpdaterCapability> updater;
  std::shared_ptr<core::SignatureCapability> signature;
  std::shared_ptr<core::UnzipCapability> unzip;
};

Capabilities take_capabilities() {
  Capabilities caps;
  caps.app = reactive::consume_context<std::shared_ptr<core::AppCapability>>();
  caps.http = reactive::consume_context<std::shared_ptr<core::HttpCapability>>();
  caps.kv = reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>();
  caps.updater = reactive::consume_context<std::shared_ptr<core::UpdaterCapability>>();
  caps.signature = reactive::consume_context<std::shared_ptr<core::SignatureCapability>>();
  caps.unzip = reactive::consume_context<std::shared_ptr<core::UnzipCapability>>();
  return caps;
}

// ["--foo", "bar"]: each argument in its debug form, so that no argument can forge a line.
std::string args_debug_form(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += core::debug_text(args[i]);
  }
  out += "]";
  return out;
}

async::Task<void> boot_task(std::vector<std::string> args, Capabilities caps) {
  if (!(args.size() == 1 && args[0] == "--health")) {
    core::log_raw_line("[boot] unrecognized args: " + args_debug_form(args));
  }
  (void)co_await caps.app->quit();
}

struct BootStarted {
  bool done = false;
};

}  // namespace

bool use_on_boot(core::BootArgs args) {
  if (args.args.empty()) return false;
  BootStarted& started = reactive::use_hook([] { return BootStarted{}; });
  if (!started.done) {
    started.done = true;
    reactive::spawn(boot_task(std::move(args.args), take_capabilities()));
  }
  return true;
}

void use_initiate_updater() {}

}  // namespace updater
