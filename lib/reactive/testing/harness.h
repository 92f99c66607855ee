// Harness: a runtime over a recording writer, with the steps tests repeat: build, and one
// turn of the UI loop (poll for work, then one render pass), each returning what was emitted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/async/waker.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/recording_writer.h"

namespace reactive::testing {

class Harness {
 public:
  explicit Harness(Node root, async::Timers* timers = nullptr) : runtime(std::move(root), timers) {}

  std::vector<std::string> build() {
    runtime.build(writer);
    return writer.take();
  }
  // Polls for work once and runs one render pass; returns the lines the pass emitted.
  std::vector<std::string> turn() {
    runtime.poll_for_work(async::Waker());
    runtime.render_immediate(writer);
    return writer.take();
  }

  RecordingWriter writer;
  Runtime runtime;
};

}  // namespace reactive::testing
