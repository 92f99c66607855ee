// The `velmorant` executable: the shell on the core's entry points, or on a stand-in core
// when the build leaves the core out.
#include "shell/shell_main.h"

#ifdef VELMORANT_SHELL_WITH_CORE
#include "shell/real_core_entry.h"
using ProcessCore = shell::RealCoreEntry;
#else
#include "shell/stub_core_entry.h"
using ProcessCore = shell::StubCoreEntry;
#endif

int main(int argc, char** argv) {
  static ProcessCore core;
  shell::runShell(argc, argv, core);
}
