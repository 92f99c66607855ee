#include "core/application_root.h"

#include <vector>

namespace core {

reactive::Node application_root() { return reactive::fragment(std::vector<reactive::Node>{}); }

}  // namespace core
