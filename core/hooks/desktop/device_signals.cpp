#include "core/hooks/desktop/device_signals.h"

namespace core {

const reactive::GlobalSignal<std::uint64_t> CAMERA_DEVICES_BUMP{0};
const reactive::GlobalSignal<std::uint64_t> SCREENS_BUMP{0};

}  // namespace core
