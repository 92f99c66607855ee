/*
 * Writes text to the clipboard on the main thread and reports whether it reads back the same.
 */
#include "shell/clipboard_callback_impl.h"

#include <QClipboard>
#include <QGuiApplication>

#include "shell/main_thread.h"

namespace shell {

bool ClipboardCallbackImpl::clipboard_write_text(const std::string& text) {
  std::function<bool()> write = [value = QString::fromStdString(text)] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->clear();
    clipboard->setText(value);
    return clipboard->text() == value;
  };
  // value_or(false) turns a write that misses the bound into a failure.
  return callOnMainThread<bool>(std::move(write), m_bound).value_or(false);
}

}  // namespace shell
