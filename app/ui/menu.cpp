/*
 * Builds the application menu as three groups of well-known items, each with a title, an action
 * and a shortcut key, and sends it through the presentation dispatcher for the appMenu group in
 * one task that ends after the single send.
 */
#include "app/ui/menu.h"

#include <utility>

namespace app {
namespace {

core::AppMenuItem item(const char* title, core::AppMenuAction action, const char* key) {
  return core::AppMenuItem::WellKnown{title, action, key};
}

}  // namespace

std::vector<core::AppMenuGroup> app_menu() {
  using A = core::AppMenuAction;
  const core::AppMenuItem divider = core::AppMenuItem::Divider{};
  // The one divider value is used in both the Edit and the Window group. Zoom gets an empty key,
  // so it is listed without a shortcut.
  return {
      {"", {item("Quit Velmorant", A::quit, "q")}},
      {"Edit",
       {item("Undo", A::editUndo, "z"), item("Redo", A::editRedo, "Z"), divider,
        item("Cut", A::editCut, "x"), item("Copy", A::editCopy, "c"),
        item("Paste", A::editPaste, "v"), item("Select All", A::editSelectAll, "a")}},
      {"Window",
       {item("Close", A::windowClose, "w"), divider, item("Minimize", A::windowMinimize, "m"),
        item("Zoom", A::windowZoom, "")}},
  };
}

async::Task<void> menu_task(std::shared_ptr<core::PresentationDispatcher> presentation) {
  (void)co_await presentation->set_menus(core::PresentationGroup::appMenu, app_menu());
}

}  // namespace app
