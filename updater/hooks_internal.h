// What the boot hook and the start-up hook share: the six capabilities they take from the
// root contexts, in the order they take them.
#pragma once

#include <memory>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "lib/reactive/hooks.h"

namespace updater {

struct Capabilities {
  std::shared_ptr<core::AppCapability> app;
  std::shared_ptr<core::HttpCapability> http;
  std::shared_ptr<core::KvStoreCapability> kv;
  std::shared_ptr<core::UpdaterCapability> updater;
  std::shared_ptr<core::SignatureCapability> signature;
  std::shared_ptr<core::UnzipCapability> unzip;
};

// Called during a render.
inline Capabilities take_capabilities() {
  Capabilities caps;
  caps.app = reactive::consume_context<std::shared_ptr<core::AppCapability>>();
  caps.http = reactive::consume_context<std::shared_ptr<core::HttpCapability>>();
  caps.kv = reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>();
  caps.updater = reactive::consume_context<std::shared_ptr<core::UpdaterCapability>>();
  caps.signature = reactive::consume_context<std::shared_ptr<core::SignatureCapability>>();
  caps.unzip = reactive::consume_context<std::shared_ptr<core::UnzipCapability>>();
  return caps;
}

}  // namespace updater
