#include "shell/shared_zarnit.h"

namespace shell {

std::shared_ptr<const zarnit::Zarnit> sharedZarnit() {
  // Never destroyed: detached threads may still use it while the process ends.
  static auto* slot = new std::shared_ptr<const zarnit::Zarnit>(std::make_shared<zarnit::Zarnit>());
  return *slot;
}

}  // namespace shell
