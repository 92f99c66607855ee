// The one helper-library object of the process, made at start-up and shared by the signature
// and unzip services and the camera element. It has no mutable state, so any thread may use it.
#pragma once

#include <memory>

#include "zarnit-core/zarnit.h"

namespace shell {

// Made on first use and kept for the life of the process.
std::shared_ptr<const zarnit::Zarnit> sharedZarnit();

}  // namespace shell
