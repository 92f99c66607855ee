#include "shell/app_callback_impl.h"

#include <QCoreApplication>

#include "shell/main_thread.h"

namespace shell {

void quitApplication() {
  postToMainThread([] { QCoreApplication::exit(0); });
}

void AppCallbackImpl::quit() { quitApplication(); }

}  // namespace shell
