// BootArgs: the command-line arguments that the shell passed to velmorant_start (the program
// path left out), unchanged and in their order. A value type, offered to every component as
// the first root context; only the updater's boot hook looks at it.
#pragma once

#include <string>
#include <vector>

namespace core {

struct BootArgs {
  std::vector<std::string> args;

  bool operator==(const BootArgs&) const = default;
};

}  // namespace core
