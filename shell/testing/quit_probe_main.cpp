// A shell on a stand-in core that leaves a thread of its own running, shows one window and
// then asks to quit: the process must end with status 0 all the same.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/core_entry.h"
#include "shell/shell_log.h"
#include "shell/shell_main.h"

namespace {

class QuitProbeCore final : public shell::CoreEntry {
 public:
  void start(shell::CoreCallbacks callbacks, std::vector<std::string>) override {
    std::thread([] {
      SHELL_LOG("quit probe: core thread running");
      std::mutex mutex;
      std::condition_variable never;
      std::unique_lock lock(mutex);
      never.wait(lock, [] { return false; });
    }).detach();
    using C = core::RenderCommand;
    callbacks.render->process_batch(
        {C::CreateDesktopNativeRoot{1}, C::CreateDesktopNativeWindow{2},
         C::AttributeDesktopNativeWindowTitle{2, "Quit probe"}, C::AppendChildren{1, {2}},
         C::AppendChildren{0, {1}}},
        true);
    callbacks.app->quit();
  }
  void sendEvent(core::ShellEvent) override {}
  void notifyDialogResolved(std::uint64_t, core::DialogResult) override {}
};

}  // namespace

int main(int argc, char** argv) {
  static QuitProbeCore core;
  shell::runShell(argc, argv, core);
}
