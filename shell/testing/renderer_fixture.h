// RendererFixture: a RendererState and TreeDispatcher over a recording event sink, for tests
// that apply batches and look at the widgets they make.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/boundary/render_command.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/renderer/tree_dispatcher.h"
#include "shell/testing/recording_event_sink.h"

namespace shell::testing {

using C = core::RenderCommand;

class RendererFixture : public ::testing::Test {
 protected:
  // Applies the batch at once on the main thread, finalize pass included.
  void apply(const std::vector<core::RenderCommand>& batch) { dispatcher.applyBatch(batch, true); }

  template <class T = QWidget>
  T* view(core::ElementId id) {
    return qobject_cast<T*>(state.view(id));
  }

  // The real window of the window element `id`, nullptr when there is none.
  WindowContentView* windowOf(core::ElementId id) {
    auto* proxy = view<NativeWindowView>(id);
    return proxy == nullptr ? nullptr : proxy->managedWindow();
  }

  // Runs every queued main-thread call.
  static void drainMainThread() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // Deletes the widgets handed to deleteLater so far (outside any event loop Qt waits to be
  // asked).
  static void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Runs `body` as a handler of the running application: inside an event loop at the level of
  // QApplication::exec's. The loop goes on turning after `body` until `done` answers true; it
  // fails when that takes more than a generous bound.
  static void runInApplicationLoop(const std::function<void()>& body,
                                   const std::function<bool()>& done) {
    ASSERT_EQ(QThread::currentThread()->loopLevel(), 0) << "an event loop runs already";
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
      ADD_FAILURE() << "the application's loop did not get done within the bound";
      loop.quit();
    });
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          body();
          poll.start();
        },
        Qt::QueuedConnection);
    bound.start(kLoopBoundMs);
    loop.exec();
  }

  // Runs an event loop nested in the current one, as a drag or a popup menu does, through
  // `steps`: each runs as a posted event after the one before, so the loop turns between them
  // (and whatever the previous step posted is delivered first); the loop ends after the last.
  static void runNestedLoop(std::vector<std::function<void()>> steps) {
    QEventLoop loop;
    std::size_t next = 0;
    std::function<void()> turn;
    turn = [&] {
      if (next == steps.size()) {
        loop.quit();
        return;
      }
      steps[next++]();
      QMetaObject::invokeMethod(&loop, turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&loop, turn, Qt::QueuedConnection);
    loop.exec();
  }

  static constexpr int kLoopBoundMs = 10000;

  RecordingEventSink sink;
  RendererState state{sink};
  TreeDispatcher dispatcher{state};
};

}  // namespace shell::testing
