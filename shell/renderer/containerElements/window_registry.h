// The window registry: window id text ("home", "profile") to the window element's widget.
// Main thread only. An entry lives from the window's "window_id" until that window element
// is destroyed; a later window with the same id takes the entry over.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace shell {

class NativeWindowView;

class WindowRegistry {
 public:
  // `view` owns the entry `id` from now on.
  void registerWindow(const std::string& id, NativeWindowView* view);
  // Deletes the entry `id` only when `view` still owns it.
  void unregisterWindow(const std::string& id, const NativeWindowView* view);
  NativeWindowView* find(const std::string& id) const;
  std::size_t size() const { return m_windows.size(); }

 private:
  std::unordered_map<std::string, NativeWindowView*> m_windows;
};

}  // namespace shell
