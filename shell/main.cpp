// The `velmorant` executable: the shell on the core's entry points, or on a stand-in core
// when the build leaves the core out.
#include <signal.h>

#include "core/heap_settings.h"
#include "shell/services/curl_hop.h"
#include "shell/shell_log.h"
#include "shell/shell_main.h"
#include "shell/single_instance.h"
#include "shell/termination_signals.h"

#ifdef VELMORANT_SHELL_WITH_CORE
#include "shell/real_core_entry.h"
using ProcessCore = shell::RealCoreEntry;
#else
#include "shell/stub_core_entry.h"
using ProcessCore = shell::StubCoreEntry;
#endif

int main(int argc, char** argv) {
  // First of all: a second copy hands the running one an activation and ends here, having
  // printed its one line and touched nothing (single_instance.h).
  shell::claimInstanceOrEnd(shell::coreArguments(argc, argv));
  // Large texts: freed blocks stay in the heap for the next keystroke.
  if (!core::keep_freed_heap_for_reuse()) SHELL_LOG("malloc settings for large texts were refused");
  // Before any thread starts: a write to a closed socket or pipe is an error value, never a
  // signal that ends the process, and libcurl's global state is set up once.
  signal(SIGPIPE, SIG_IGN);
  // SIGTERM, SIGINT and SIGHUP close the main window (its last save happens) instead of ending
  // the process at once; the handlers only write to a pipe that the main thread reads.
  shell::installTerminationSignals();
  shell::prepareCurl();
  static ProcessCore core;
  shell::runShell(argc, argv, core);
}
