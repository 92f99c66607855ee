#include "shell/renderer/element_registry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/desktop_native_root_element.h"
#include "shell/renderer/elements/native_button_element.h"
#include "shell/renderer/elements/native_camera_element.h"
#include "shell/renderer/elements/native_select_element.h"
#include "shell/renderer/elements/native_svg_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_text_element.h"
#include "shell/renderer/elements/native_topbar_element.h"
#include "shell/renderer/elements/native_view_element.h"

namespace shell {
namespace {

class Registry {
 public:
  Registry() {
    add(std::make_unique<DesktopNativeRootElement>());
    add(std::make_unique<WindowElement>());
    add(std::make_unique<NativeViewElement>());
    add(std::make_unique<NativeButtonElement>());
    add(std::make_unique<NativeSelectElement>());
    add(std::make_unique<NativeSvgElement>());
    add(std::make_unique<NativeTextElement>());
    add(std::make_unique<NativeTextAreaElement>());
    add(std::make_unique<NativeCameraElement>());
    add(std::make_unique<NativeTopbarElement>());
    add(std::make_unique<NativeTopbarItemElement>());
  }

  const Element* find(std::string_view tag) const {
    const auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? nullptr : it->second;
  }

 private:
  void add(std::unique_ptr<Element> element) {
    const std::string_view tag = element->tag();
    if (!m_byTag.emplace(tag, element.get()).second) {
      // Two element types with one tag is a programming error.
      std::fprintf(stderr, "element registry: tag %.*s registered twice\n",
                   static_cast<int>(tag.size()), tag.data());
      std::abort();
    }
    m_elements.push_back(std::move(element));
  }

  std::vector<std::unique_ptr<Element>> m_elements;
  std::unordered_map<std::string_view, const Element*> m_byTag;  // views into m_elements' tags
};

}  // namespace

const Element* elementForTag(std::string_view tag) {
  static const Registry* registry = new Registry;  // never destroyed: widgets outlive main
  return registry->find(tag);
}

}  // namespace shell
