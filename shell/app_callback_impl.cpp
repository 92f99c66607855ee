#include "shell/app_callback_impl.h"

#include <QCoreApplication>

#include "shell/main_thread.h"
#include "shell/single_instance.h"

namespace shell {

void quitApplication() {
  postToMainThread([] {
    stopTakingActivations();
    QCoreApplication::exit(0);
  });
}

void AppCallbackImpl::quit() { quitApplication(); }

}  // namespace shell
