// The application's root for the core's own tests of the process-wide entry points: an empty
// tree (the root container holds one placeholder). The program links the application's root.
#include <vector>

#include "core/application_root.h"

namespace core {

reactive::Node application_root() { return reactive::fragment(std::vector<reactive::Node>{}); }

}  // namespace core
