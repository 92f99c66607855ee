#include "app/ui/screens/home_screen.h"

#include "app/ui/styles.h"

namespace app {

reactive::Node HomeScreen() {
  flexbox::Style fill;
  fill.width = flexbox::Length::percent(100);
  fill.height = flexbox::Length::percent(100);
  return reactive::el("nativeview", {layout(fill)});
}

}  // namespace app
