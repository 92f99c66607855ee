#include "shell/renderer/renderer_state.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "shell/main_thread.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/element_registry.h"

namespace shell {
namespace {

// The element an event is about; nullopt for the events that concern no element.
std::optional<core::ElementId> elementOf(const core::ShellEvent& event) {
  return std::visit(
      [](const auto& value) -> std::optional<core::ElementId> {
        if constexpr (requires { value.elementId; }) {
          return value.elementId;
        } else {
          return std::nullopt;
        }
      },
      event.value);
}

// `root` and every widget that belongs to the element tree inside it, `root` first. A window
// stand-in's window lies outside the stand-in's widget tree and is taken through the stand-in;
// a window met as a Qt child (a child window is a child of its parent's window) belongs to
// its own stand-in instead.
std::vector<QWidget*> elementSubtree(QWidget* root) {
  std::vector<QWidget*> widgets{root};
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    QWidget* widget = widgets[i];
    for (QObject* child : widget->children()) {
      if (child->isWidgetType() && qobject_cast<WindowContentView*>(child) == nullptr) {
        widgets.push_back(static_cast<QWidget*>(child));
      }
    }
    if (auto* standIn = qobject_cast<NativeWindowView*>(widget)) {
      if (WindowContentView* window = standIn->managedWindow()) widgets.push_back(window);
    }
  }
  return widgets;
}

}  // namespace

RendererState::RendererState(ShellEventSink& eventSink)
    : m_eventSink(eventSink), m_rootView(std::make_unique<QWidget>()) {}

RendererState::~RendererState() {
  assertMainThread();
  // Parentless widgets belong to the state; attached ones go with their parents. The removed
  // ones still alive go with m_removed.
  std::vector<QPointer<QWidget>> owned;
  for (auto& [id, entry] : m_views) {
    QObject::disconnect(entry.destroyed);
    if (entry.view->parentWidget() == nullptr) owned.emplace_back(entry.view);
  }
  m_views.clear();
  m_idOfView.clear();
  for (const QPointer<QWidget>& view : owned) delete view.data();
}

void RendererState::EventGate::sendEvent(core::ShellEvent event) {
  if (const std::optional<core::ElementId> id = elementOf(event)) {
    const auto it = m_state.m_removedIds.find(*id);
    if (it != m_state.m_removedIds.end() && !it->second.isNull()) return;
  }
  m_state.m_eventSink.sendEvent(std::move(event));
}

void RendererState::assertMainThread() const { Q_ASSERT(isMainThread()); }

void RendererState::insertView(core::ElementId id, QWidget* view, std::string tag) {
  assertMainThread();
  if (const auto it = m_views.find(id); it != m_views.end()) {
    if (it->second.view->parentWidget() == nullptr) {
      removeView(id);
    } else {
      forgetEntry(id);
    }
  }
  m_removedIds.erase(id);  // the id is the new widget's from now on
  Entry entry;
  entry.view = view;
  entry.type = elementForTag(tag);
  entry.tag = std::move(tag);
  entry.destroyed = QObject::connect(view, &QObject::destroyed, this,
                                     [this, id](QObject* gone) { forget(id, gone); });
  m_idOfView[view] = id;
  m_views.emplace(id, std::move(entry));
}

void RendererState::forget(core::ElementId id, const QObject* view) {
  const auto it = m_views.find(id);
  if (it == m_views.end() || it->second.view != view) return;
  forgetEntry(id);
}

void RendererState::forgetEntry(core::ElementId id) {
  const auto it = m_views.find(id);
  if (it == m_views.end()) return;
  QObject::disconnect(it->second.destroyed);
  if (const auto inverse = m_idOfView.find(it->second.view);
      inverse != m_idOfView.end() && inverse->second == id) {
    m_idOfView.erase(inverse);
  }
  m_views.erase(it);
  m_dirtyElements.erase(id);
  m_deferredDirty.erase(id);
}

void RendererState::removeView(core::ElementId id) {
  assertMainThread();
  QWidget* widget = view(id);
  if (widget == nullptr) return;
  std::erase_if(m_removedIds, [](const auto& removed) { return removed.second.isNull(); });

  struct Gone {
    core::ElementId id;
    QWidget* view;
    const Element* type;
  };
  std::vector<Gone> gone;
  for (QWidget* member : elementSubtree(widget)) {
    const auto inverse = m_idOfView.find(member);
    if (inverse == m_idOfView.end()) continue;
    const core::ElementId goneId = inverse->second;
    gone.push_back({goneId, member, m_views.at(goneId).type});
    forgetEntry(goneId);
    m_removedIds[goneId] = widget;
  }
  for (const Gone& element : gone) {
    if (element.type != nullptr) element.type->willRemove(element.view, element.id, *this);
  }
  widget->hide();
  widget->setParent(nullptr);
  m_removed.add(widget);
}

QWidget* RendererState::view(core::ElementId id) const {
  const auto it = m_views.find(id);
  return it == m_views.end() ? nullptr : it->second.view;
}

std::string_view RendererState::tagOf(core::ElementId id) const {
  const auto it = m_views.find(id);
  return it == m_views.end() ? std::string_view() : std::string_view(it->second.tag);
}

const Element* RendererState::elementTypeOf(core::ElementId id) const {
  const auto it = m_views.find(id);
  return it == m_views.end() ? nullptr : it->second.type;
}

void RendererState::markDirty(core::ElementId id) {
  assertMainThread();
  if (m_finalizing) {
    m_deferredDirty.insert(id);
  } else {
    m_dirtyElements.insert(id);
  }
}

void RendererState::finalize(bool settled) {
  assertMainThread();
  m_finalizing = true;
  // A hook may destroy widgets (and so erase set members), so walk a copy.
  const std::vector<core::ElementId> ids(m_dirtyElements.begin(), m_dirtyElements.end());
  for (const core::ElementId id : ids) {
    const auto it = m_views.find(id);
    if (it == m_views.end() || it->second.type == nullptr) continue;
    it->second.type->finalize(it->second.view, settled, *this);
  }
  m_dirtyElements.clear();
  m_finalizing = false;
  m_dirtyElements.insert(m_deferredDirty.begin(), m_deferredDirty.end());
  m_deferredDirty.clear();
}

}  // namespace shell
