#include "shell/renderer/batch_queue.h"

#include <string>
#include <utility>
#include <variant>

namespace shell {
namespace {

template <class T>
struct IsCreate : std::false_type {};
template <core::RenderCommandKind K>
struct IsCreate<core::CreateCommand<K>> : std::true_type {};
template <>
struct IsCreate<core::RenderCommand::CreateTextNode> : std::true_type {};

// The id a create command makes; nullopt for every other command.
std::optional<core::ElementId> createdId(const core::RenderCommand& command) {
  return std::visit(
      [](const auto& c) -> std::optional<core::ElementId> {
        if constexpr (IsCreate<std::decay_t<decltype(c)>>::value) {
          return c.id;
        } else {
          return std::nullopt;
        }
      },
      command.value);
}

}  // namespace

void BatchQueue::push(std::vector<core::RenderCommand> commands, bool settled) {
  std::lock_guard lock(m_mutex);
  const std::uint64_t number = m_popped + m_queue.size();
  m_queue.push_back(Queued{Batch{std::move(commands), settled}, {}});
  std::vector<core::RenderCommand>& pushed = m_queue.back().batch.commands;
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    if (const std::optional<core::ElementId> created = createdId(pushed[i])) {
      m_waiting.erase(*created);
      continue;
    }
    const auto* value = pushed[i].get_if<core::RenderCommand::AttributeNativeTextAreaValue>();
    if (value == nullptr) continue;
    ++m_waitingValues;
    const auto [it, first] = m_waiting.try_emplace(value->id, Position{number, i});
    if (first) continue;
    const Position older = std::exchange(it->second, Position{number, i});
    Queued& holder = m_queue[older.batch - m_popped];
    // Replaced by a command that changes nothing (which frees the text now) and taken out
    // when the batch leaves the queue.
    holder.batch.commands[older.index] =
        core::RenderCommand{core::RenderCommand::DebugLayoutInfo{}};
    holder.superseded.push_back(older.index);
    --m_waitingValues;
  }
}

std::optional<BatchQueue::Batch> BatchQueue::pop() {
  std::lock_guard lock(m_mutex);
  if (m_queue.empty()) return std::nullopt;
  Queued front = std::move(m_queue.front());
  m_queue.pop_front();
  const std::uint64_t number = m_popped++;
  std::vector<core::RenderCommand>& commands = front.batch.commands;
  for (const core::RenderCommand& command : commands) {
    const auto* value = command.get_if<core::RenderCommand::AttributeNativeTextAreaValue>();
    if (value == nullptr) continue;
    --m_waitingValues;
    const auto it = m_waiting.find(value->id);
    if (it != m_waiting.end() && it->second.batch == number) m_waiting.erase(it);
  }
  if (!front.superseded.empty()) {
    std::vector<bool> gone(commands.size(), false);
    for (const std::size_t index : front.superseded) gone[index] = true;
    std::vector<core::RenderCommand> kept;
    kept.reserve(commands.size() - front.superseded.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (!gone[i]) kept.push_back(std::move(commands[i]));
    }
    commands = std::move(kept);
  }
  return std::move(front.batch);
}

std::size_t BatchQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

std::size_t BatchQueue::waitingTextAreaValues() const {
  std::lock_guard lock(m_mutex);
  return m_waitingValues;
}

}  // namespace shell
