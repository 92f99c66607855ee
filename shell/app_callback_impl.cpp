#include "shell/app_callback_impl.h"

#include <QCoreApplication>
#include <atomic>

#include "shell/main_thread.h"
#include "shell/single_instance.h"

namespace shell {
namespace {

// Ends of the event loop queued and not yet run.
std::atomic<int> g_pendingQuits{0};

}  // namespace

void quitApplication() {
  g_pendingQuits.fetch_add(1);
  postToMainThread([] {
    stopTakingActivations();
    QCoreApplication::exit(0);
    g_pendingQuits.fetch_sub(1);
  });
}

bool applicationQuitting() { return g_pendingQuits.load() > 0; }

void AppCallbackImpl::quit() { quitApplication(); }

}  // namespace shell
