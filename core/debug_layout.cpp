#include "core/debug_layout.h"

#include <string_view>

namespace core {

bool debug_layout_requested(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace core
