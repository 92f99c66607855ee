// The `velmorant` executable: the shell on the core's entry points, or on a stand-in core
// when the build leaves the core out.
#include <malloc.h>
#include <signal.h>

#include "shell/services/curl_hop.h"
#include "shell/shell_log.h"
#include "shell/shell_main.h"
#include "shell/termination_signals.h"

#ifdef VELMORANT_SHELL_WITH_CORE
#include "shell/real_core_entry.h"
using ProcessCore = shell::RealCoreEntry;
#else
#include "shell/stub_core_entry.h"
using ProcessCore = shell::StubCoreEntry;
#endif

namespace {

// Every keystroke carries the note's whole text through the core and back as a render command.
// With glibc's defaults each multi-megabyte copy is mmapped, or trimmed back to the system when
// freed, and its pages fault in again on the next keystroke; keeping freed blocks in the heap
// makes a keystroke cost a few copies of the text. Both settings are needed: either one turns
// off glibc's self-adjusting threshold. A refusal (a sanitizer's allocator) only costs speed.
void keepFreedHeapForReuse() {
  const bool mmapSet = mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
  const bool trimSet = mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024) == 1;
  if (!mmapSet || !trimSet) SHELL_LOG("malloc settings for large texts were refused");
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedHeapForReuse();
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
