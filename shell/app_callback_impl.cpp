#include "shell/app_callback_impl.h"

#include <QCoreApplication>

#include "shell/main_thread.h"

namespace shell {

void AppCallbackImpl::quit() {
  postToMainThread([] { QCoreApplication::exit(0); });
}

}  // namespace shell
