// The `velmorant` executable.
#include "shell/shell_main.h"
#include "shell/stub_core_entry.h"

int main(int argc, char** argv) {
  static shell::StubCoreEntry core;
  shell::runShell(argc, argv, core);
}
