// RendererFixture: a RendererState and TreeDispatcher over a recording event sink, for tests
// that apply batches and look at the widgets they make.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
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

  RecordingEventSink sink;
  RendererState state{sink};
  TreeDispatcher dispatcher{state};
};

}  // namespace shell::testing
