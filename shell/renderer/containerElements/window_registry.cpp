#include "shell/renderer/containerElements/window_registry.h"

namespace shell {

void WindowRegistry::registerWindow(const std::string& id, NativeWindowView* view) {
  m_windows[id] = view;
}

void WindowRegistry::unregisterWindow(const std::string& id, const NativeWindowView* view) {
  const auto it = m_windows.find(id);
  if (it != m_windows.end() && it->second == view) m_windows.erase(it);
}

NativeWindowView* WindowRegistry::find(const std::string& id) const {
  const auto it = m_windows.find(id);
  return it == m_windows.end() ? nullptr : it->second;
}

}  // namespace shell
