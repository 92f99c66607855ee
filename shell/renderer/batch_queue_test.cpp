#include "shell/renderer/batch_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace shell {
namespace {

using C = core::RenderCommand;
using Batch = std::vector<core::RenderCommand>;

C value(core::ElementId id, const std::string& text, std::uint64_t sequence) {
  return C::AttributeNativeTextAreaValue{id, {text, sequence}};
}

// Batches pushed and popped in the order given; what the pops gave and how many text area
// values wait at the end.
struct Step {
  bool pop = false;
  Batch batch;  // pushed when not a pop
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Batch> popped;  // what the pops give, the pops of the remaining batches included
  std::size_t waitingBeforeTheLastPops;
};

TEST(BatchQueueTest, ATextAreaValueSupersedesTheOneStillWaitingForTheSameTextArea) {
  const C placeholder = C::AttributeNativeTextAreaPlaceholder{1, "Type here"};
  const C layout = C::ApplyLayout{1, 0, 0, 10, 10};
  const Case cases[] = {
      {"a newer value takes the place of a waiting one; the other commands stay",
       {{false, {value(1, "a", 1), placeholder}}, {false, {layout, value(1, "ab", 2)}}},
       {{placeholder}, {layout, value(1, "ab", 2)}},
       1},
      {"a burst leaves the newest; the emptied batches are still applied",
       {{false, {value(1, "a", 1)}}, {false, {value(1, "ab", 2)}}, {false, {value(1, "abc", 3)}}},
       {{}, {}, {value(1, "abc", 3)}},
       1},
      {"two values in one batch",
       {{false, {value(1, "a", 1), layout, value(1, "ab", 2)}}},
       {{layout, value(1, "ab", 2)}},
       1},
      {"values of different text areas both wait",
       {{false, {value(1, "a", 1)}}, {false, {value(2, "b", 7)}}},
       {{value(1, "a", 1)}, {value(2, "b", 7)}},
       2},
      {"a value already applied is not superseded",
       {{false, {value(1, "a", 1)}}, {true, {}}, {false, {value(1, "ab", 2)}}},
       {{value(1, "a", 1)}, {value(1, "ab", 2)}},
       1},
      {"a create of the id between: the newer value is for another widget",
       {{false, {value(1, "a", 1)}}, {false, {C::CreateNativeTextArea{1}, value(1, "b", 0)}}},
       {{value(1, "a", 1)}, {C::CreateNativeTextArea{1}, value(1, "b", 0)}},
       2},
      {"after a create, the values that follow supersede each other again",
       {{false, {C::CreateNativeTextArea{1}, value(1, "a", 0)}}, {false, {value(1, "b", 1)}}},
       {{C::CreateNativeTextArea{1}}, {value(1, "b", 1)}},
       1},
      {"another kind of command for the text area is left alone",
       {{false, {C::AttributeNativeTextValue{1, "plain"}}}, {false, {value(1, "b", 1)}}},
       {{C::AttributeNativeTextValue{1, "plain"}}, {value(1, "b", 1)}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchQueue queue;
    std::vector<Batch> popped;
    for (const Step& step : c.steps) {
      if (step.pop) {
        const auto batch = queue.pop();
        ASSERT_TRUE(batch.has_value());
        popped.push_back(batch->commands);
      } else {
        queue.push(step.batch, true);
      }
    }
    EXPECT_EQ(queue.waitingTextAreaValues(), c.waitingBeforeTheLastPops);
    while (const auto batch = queue.pop()) popped.push_back(batch->commands);
    ASSERT_EQ(popped.size(), c.popped.size());
    for (std::size_t i = 0; i < popped.size(); ++i) {
      EXPECT_TRUE(popped[i] == c.popped[i]) << "batch " << i;
    }
    EXPECT_EQ(queue.waitingTextAreaValues(), 0u);
    EXPECT_EQ(queue.size(), 0u);
  }
}

// Batches pushed from another thread while the main thread pops them: every batch comes out,
// in order, and only the newest value of a run that waited together is left.
TEST(BatchQueueTest, BatchesPushedOnAnotherThreadComeOutInOrder) {
  BatchQueue queue;
  constexpr int kBatches = 2000;
  std::thread core([&queue] {
    for (int i = 1; i <= kBatches; ++i) {
      queue.push({C::ApplyLayout{2, static_cast<float>(i), 0, 1, 1},
                  value(1, std::to_string(i), static_cast<std::uint64_t>(i))},
                 true);
    }
  });
  int popped = 0;
  float lastLayout = 0;
  std::uint64_t lastValue = 0;
  while (popped < kBatches) {
    const auto batch = queue.pop();
    if (!batch) continue;
    ++popped;
    for (const core::RenderCommand& command : batch->commands) {
      if (const auto* layout = command.get_if<C::ApplyLayout>()) {
        EXPECT_EQ(layout->x, lastLayout + 1);
        lastLayout = layout->x;
      } else if (const auto* v = command.get_if<C::AttributeNativeTextAreaValue>()) {
        EXPECT_GT(v->value.inputSequence, lastValue);
        EXPECT_EQ(v->value.text, std::to_string(v->value.inputSequence));
        lastValue = v->value.inputSequence;
      }
    }
  }
  core.join();
  EXPECT_EQ(lastValue, static_cast<std::uint64_t>(kBatches));
  EXPECT_FALSE(queue.pop().has_value());
}

}  // namespace
}  // namespace shell
