// The program's root: App with the production options.
#include "core/application_root.h"

#include "app/ui/app.h"

namespace core {

reactive::Node application_root() { return reactive::component(&app::App, app::production_options()); }

}  // namespace core
