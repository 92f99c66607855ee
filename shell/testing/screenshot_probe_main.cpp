// Builds a window from a batch (a coloured view, a button and a text area), waits until the
// window server shows it and saves a grab of the screen under the window as the PNG named by
// the first argument. Exit status 0 on success. Meant to run under xvfb-run.
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/renderer/tree_dispatcher.h"
#include "shell/shell_event_sink.h"
#include "shell/testing/window_grab.h"

namespace {

class IgnoringSink final : public shell::ShellEventSink {
 public:
  void sendEvent(core::ShellEvent) override {}
};

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) finish(2);
  const QString output = QString::fromLocal8Bit(argv[1]);
  auto* app = new QApplication(argc, argv);
  (void)app;

  static IgnoringSink sink;
  auto* state = new shell::RendererState(sink);
  auto* dispatcher = new shell::TreeDispatcher(*state);
  using C = core::RenderCommand;
  dispatcher->applyBatch(
      {
          C::CreateDesktopNativeRoot{1},
          C::CreateDesktopNativeWindow{2},
          C::AttributeDesktopNativeWindowTitle{2, "Screenshot"},
          C::AttributeDesktopNativeWindowInitialX{2, 40},
          C::AttributeDesktopNativeWindowInitialY{2, 40},
          C::AttributeDesktopNativeWindowInitialWidth{2, 480},
          C::AttributeDesktopNativeWindowInitialHeight{2, 320},
          C::CreateNativeView{3},
          C::AttributeNativeViewMacosBackgroundColor{3, {40, 90, 160, 255}},
          C::AttributeNativeViewBorderRadius{3, {12, 12, 12, 12}},
          C::CreateNativeButton{4},
          C::AttributeNativeButtonLabel{4, "Sync now"},
          C::CreateNativeTextArea{5},
          C::AttributeNativeTextAreaPlaceholder{5, "Write something"},
          C::AttributeNativeTextAreaValue{5, {"Hello from the shell"}},
          C::AppendChildren{3, {4, 5}},
          C::AppendChildren{2, {3}},
          C::AppendChildren{1, {2}},
          C::AppendChildren{0, {1}},
          C::ApplyLayout{3, 0, 0, 480, 320},
          C::ApplyLayout{4, 20, 20, 140, 32},
          C::ApplyLayout{5, 20, 70, 440, 230},
      },
      true);

  auto* proxy = qobject_cast<shell::NativeWindowView*>(state->view(2));
  if (proxy == nullptr || proxy->managedWindow() == nullptr) finish(3);
  QWidget* window = proxy->managedWindow();
  if (!QTest::qWaitForWindowExposed(window, 20'000)) finish(4);
  shell::testing::paintOnServer(window);
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  finish(shot.save(output, "PNG") ? 0 : 5);
}
