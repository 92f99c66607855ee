#include "core/testing/shell_model.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/boundary/element_tags.h"

namespace core::testing {
namespace {

std::string tag_of_create(RenderCommandKind kind) {
  if (kind == RenderCommandKind::createPlaceholder) return "placeholder";
  for (const ElementTagRow& row : kElementTags) {
    if (row.create == kind) return std::string(row.tag);
  }
  return "placeholder";
}

template <class T>
struct IsCreate : std::false_type {};
template <RenderCommandKind K>
struct IsCreate<CreateCommand<K>> : std::true_type {};

template <class T>
struct IsAttribute : std::false_type {};
template <RenderCommandKind K, class V>
struct IsAttribute<AttributeCommand<K, V>> : std::true_type {};

}  // namespace

void ShellModel::process_batch(std::vector<RenderCommand> commands, bool) {
  {
    std::lock_guard lock(mutex_);
    for (const RenderCommand& command : commands) apply(command);
    ++batches_;
  }
  changed_.notify_all();
}

void ShellModel::create(ElementId id, std::string tag) {
  discard(id);
  ++created_[tag];
  Element& e = elements_[id];
  e.id = id;
  e.tag = std::move(tag);
}

void ShellModel::detach(ElementId id) {
  auto it = elements_.find(id);
  if (it == elements_.end() || !it->second.attached) return;
  std::vector<ElementId>* siblings = &root_children_;
  if (it->second.parent != kRootContainerId) {
    auto parent = elements_.find(it->second.parent);
    if (parent == elements_.end()) return;
    siblings = &parent->second.children;
  }
  siblings->erase(std::remove(siblings->begin(), siblings->end(), id), siblings->end());
  it->second.attached = false;
}

void ShellModel::discard(ElementId id) {
  detach(id);
  std::vector<ElementId> pending{id};
  while (!pending.empty()) {
    const ElementId current = pending.back();
    pending.pop_back();
    auto it = elements_.find(current);
    if (it == elements_.end()) continue;
    pending.insert(pending.end(), it->second.children.begin(), it->second.children.end());
    elements_.erase(it);
  }
}

// Attaches `ids` under `parent` at position `at` of its children (clamped to the end).
void ShellModel::attach(ElementId parent, const std::vector<ElementId>& ids, std::size_t at) {
  std::vector<ElementId>* siblings = &root_children_;
  if (parent != kRootContainerId) {
    auto it = elements_.find(parent);
    if (it == elements_.end()) return;
    siblings = &it->second.children;
  }
  for (ElementId id : ids) {
    auto child = elements_.find(id);
    if (child == elements_.end()) continue;
    detach(id);
    at = std::min(at, siblings->size());
    siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(at), id);
    ++at;
    child->second.parent = parent;
    child->second.attached = true;
  }
}

void ShellModel::apply(const RenderCommand& command) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (IsCreate<C>::value) {
          create(c.id, tag_of_create(C::kind));
        } else if constexpr (IsAttribute<C>::value) {
          if (auto it = elements_.find(c.id); it != elements_.end()) {
            it->second.attributes.insert_or_assign(C::kind, command);
          }
        } else if constexpr (std::is_same_v<C, RenderCommand::CreateTextNode>) {
          create(c.id, "text");
          elements_[c.id].text = c.text;
        } else if constexpr (std::is_same_v<C, RenderCommand::SetText>) {
          if (auto it = elements_.find(c.id); it != elements_.end()) it->second.text = c.text;
        } else if constexpr (std::is_same_v<C, RenderCommand::AppendChildren>) {
          attach(c.parent, c.children, static_cast<std::size_t>(-1));
        } else if constexpr (std::is_same_v<C, RenderCommand::InsertAfter> ||
                             std::is_same_v<C, RenderCommand::InsertBefore>) {
          constexpr bool after = std::is_same_v<C, RenderCommand::InsertAfter>;
          ElementId anchor;
          if constexpr (after) {
            anchor = c.after;
          } else {
            anchor = c.before;
          }
          auto it = elements_.find(anchor);
          if (it == elements_.end() || !it->second.attached) return;
          const ElementId parent = it->second.parent;
          detach(c.child);
          const auto& siblings =
              parent == kRootContainerId ? root_children_ : elements_[parent].children;
          const auto pos = std::find(siblings.begin(), siblings.end(), anchor) - siblings.begin();
          attach(parent, {c.child}, static_cast<std::size_t>(pos) + (after ? 1 : 0));
        } else if constexpr (std::is_same_v<C, RenderCommand::Remove>) {
          discard(c.id);
        } else if constexpr (std::is_same_v<C, RenderCommand::ReplaceWith>) {
          auto it = elements_.find(c.old);
          if (it == elements_.end()) return;
          const ElementId parent = it->second.parent;
          const bool attached = it->second.attached;
          std::size_t pos = 0;
          if (attached) {
            const auto& siblings =
                parent == kRootContainerId ? root_children_ : elements_[parent].children;
            pos = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), c.old) -
                                           siblings.begin());
          }
          discard(c.old);
          if (attached) attach(parent, c.newIds, pos);
        } else if constexpr (std::is_same_v<C, RenderCommand::AddEventListener>) {
          if (auto it = elements_.find(c.id); it != elements_.end()) {
            it->second.listeners.insert(c.eventKind);
          }
        } else if constexpr (std::is_same_v<C, RenderCommand::RemoveEventListener>) {
          if (auto it = elements_.find(c.id); it != elements_.end()) {
            it->second.listeners.erase(c.eventKind);
          }
        } else if constexpr (std::is_same_v<C, RenderCommand::ApplyLayout>) {
          if (auto it = elements_.find(c.id); it != elements_.end()) {
            it->second.frame = Frame{c.x, c.y, c.width, c.height};
          }
        }
        // DebugLayoutInfo: the shell ignores it, and so does the model.
      },
      command.value);
}

std::uint64_t ShellModel::batch_count() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::optional<ShellModel::Element> ShellModel::element(ElementId id) const {
  std::lock_guard lock(mutex_);
  auto it = elements_.find(id);
  if (it == elements_.end()) return std::nullopt;
  return it->second;
}

namespace {

template <class C>
const typename C::ValueType* attribute(const ShellModel::Element& e) {
  auto it = e.attributes.find(C::kind);
  if (it == e.attributes.end()) return nullptr;
  return &it->second.template get_if<C>()->value;
}

}  // namespace

std::vector<ShellModel::Window> ShellModel::windows() const {
  std::lock_guard lock(mutex_);
  std::vector<Window> out;
  for (const auto& [id, e] : elements_) {
    if (e.tag != "desktopnativewindow") continue;
    Window w;
    w.id = id;
    using R = RenderCommand;
    if (auto* t = attribute<R::AttributeDesktopNativeWindowTitle>(e)) w.title = *t;
    if (auto* v = attribute<R::AttributeDesktopNativeWindowWindowId>(e)) w.window_id = *v;
    if (auto* v = attribute<R::AttributeDesktopNativeWindowInitialX>(e)) w.x = *v;
    if (auto* v = attribute<R::AttributeDesktopNativeWindowInitialY>(e)) w.y = *v;
    if (auto* v = attribute<R::AttributeDesktopNativeWindowInitialWidth>(e)) w.width = *v;
    if (auto* v = attribute<R::AttributeDesktopNativeWindowInitialHeight>(e)) w.height = *v;
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<ShellModel::Window> ShellModel::window_titled(const std::string& title) const {
  for (Window& w : windows()) {
    if (w.title == title) return std::move(w);
  }
  return std::nullopt;
}

std::optional<std::string> ShellModel::label(ElementId id) const {
  std::lock_guard lock(mutex_);
  auto it = elements_.find(id);
  if (it == elements_.end()) return std::nullopt;
  if (auto* v = attribute<RenderCommand::AttributeNativeButtonLabel>(it->second)) return *v;
  if (auto* k = attribute<RenderCommand::AttributeNativeTopbarItemKind>(it->second)) {
    if (const auto* button = std::get_if<TopbarItemKind::Button>(&k->value)) return button->title;
  }
  return std::nullopt;
}

std::optional<std::string> ShellModel::value(ElementId id) const {
  std::lock_guard lock(mutex_);
  auto it = elements_.find(id);
  if (it == elements_.end()) return std::nullopt;
  const Element& e = it->second;
  using R = RenderCommand;
  if (auto* v = attribute<R::AttributeNativeTextValue>(e)) return *v;
  if (auto* v = attribute<R::AttributeNativeTextAreaValue>(e)) return v->text;
  if (auto* v = attribute<R::AttributeNativeSelectValue>(e)) return *v;
  if (auto* v = attribute<R::AttributeNativeCameraDeviceId>(e)) return *v;
  return std::nullopt;
}

bool ShellModel::read_only(ElementId id) const {
  std::lock_guard lock(mutex_);
  auto it = elements_.find(id);
  if (it == elements_.end()) return false;
  const auto* v = attribute<RenderCommand::AttributeNativeTextAreaReadOnly>(it->second);
  return v != nullptr && *v;
}

bool ShellModel::has_listener(ElementId id, EventKind kind) const {
  std::lock_guard lock(mutex_);
  auto it = elements_.find(id);
  return it != elements_.end() && it->second.listeners.contains(kind);
}

std::size_t ShellModel::created_count(const std::string& tag) const {
  std::lock_guard lock(mutex_);
  auto it = created_.find(tag);
  return it == created_.end() ? 0 : it->second;
}

bool ShellModel::is_inside(ElementId id, ElementId ancestor) const {
  std::lock_guard lock(mutex_);
  // Bounded by the number of elements, so a malformed tree cannot loop.
  for (std::size_t steps = 0; steps <= elements_.size(); ++steps) {
    auto it = elements_.find(id);
    if (it == elements_.end() || !it->second.attached) return false;
    if (it->second.parent == ancestor) return true;
    if (it->second.parent == kRootContainerId) return false;
    id = it->second.parent;
  }
  return false;
}

bool ShellModel::wait_until(const std::function<bool(const ShellModel&)>& condition,
                            std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (true) {
    const std::uint64_t seen = batches_;
    lock.unlock();
    if (condition(*this)) return true;
    lock.lock();
    // Wait for the next batch (or the deadline) before asking again.
    if (!changed_.wait_until(lock, deadline, [&] { return batches_ != seen; })) {
      lock.unlock();
      return condition(*this);
    }
  }
}

std::vector<ElementId> ShellModel::attached_with_tag(const std::string& tag) const {
  std::lock_guard lock(mutex_);
  std::vector<ElementId> out;
  for (const auto& [id, element] : elements_) {
    if (element.tag != tag) continue;
    ElementId at = id;
    bool reaches_root = true;
    while (true) {
      const auto it = elements_.find(at);
      if (it == elements_.end() || !it->second.attached) {
        reaches_root = false;
        break;
      }
      if (it->second.parent == kRootContainerId) break;
      at = it->second.parent;
    }
    if (reaches_root) out.push_back(id);
  }
  return out;
}

}  // namespace core::testing
