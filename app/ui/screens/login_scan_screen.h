// LoginScanScreen: the scan screen ("login-scan"). It asks for camera permission, lists the
// cameras and offers a choice between them, previews the chosen one, and logs in with the
// session of a scanned pairing URL; any other scanned text shows a message for a short time.
// Below, the buttons "back" (to the entry screen) and "Enter code manually" (to the manual
// entry screen), which always work, with or without a camera.
#pragma once

#include <chrono>
#include <string_view>

#include "lib/reactive/node.h"

namespace app {

// Shown under the camera for a scanned text that is not a pairing URL.
inline constexpr std::string_view kInvalidScanMessage =
    "That isn't a Velmorant pairing code. Aim at the QR shown on your other device.";
// How long that message stays after the last such scan.
inline constexpr std::chrono::nanoseconds kScanErrorLifetime = std::chrono::milliseconds(2500);

reactive::Node LoginScanScreen();

}  // namespace app
