// "desktopnativeroot": the top of the element tree. A plain widget that is never shown; the
// hidden stand-ins of the top-level windows become its children. The core attaches it to the
// root container (id 0), for which the shell keeps no widget, so that attach is ignored.
#pragma once

#include "shell/renderer/element.h"

namespace shell {

class DesktopNativeRootElement final : public Element {
 public:
  std::string_view tag() const override { return "desktopnativeroot"; }
};

}  // namespace shell
