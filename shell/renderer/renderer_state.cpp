#include "shell/renderer/renderer_state.h"

#include <QPointer>
#include <QWidget>
#include <vector>

#include "shell/main_thread.h"
#include "shell/renderer/element_registry.h"

namespace shell {

RendererState::RendererState(ShellEventSink& eventSink)
    : m_eventSink(eventSink), m_rootView(std::make_unique<QWidget>()) {}

RendererState::~RendererState() {
  assertMainThread();
  // Parentless widgets belong to the state; attached ones go with their parents.
  std::vector<QPointer<QWidget>> owned;
  for (auto& [id, entry] : m_views) {
    QObject::disconnect(entry.destroyed);
    if (entry.view->parentWidget() == nullptr) owned.emplace_back(entry.view);
  }
  m_views.clear();
  for (const QPointer<QWidget>& view : owned) delete view.data();
}

void RendererState::assertMainThread() const { Q_ASSERT(isMainThread()); }

void RendererState::insertView(core::ElementId id, QWidget* view, std::string tag) {
  assertMainThread();
  if (const auto it = m_views.find(id); it != m_views.end()) {
    QWidget* old = it->second.view;
    QObject::disconnect(it->second.destroyed);
    m_views.erase(it);
    if (old->parentWidget() == nullptr) delete old;
  }
  Entry entry;
  entry.view = view;
  entry.type = elementForTag(tag);
  entry.tag = std::move(tag);
  entry.destroyed = QObject::connect(view, &QObject::destroyed, this,
                                     [this, id](QObject* gone) { forget(id, gone); });
  m_views.emplace(id, std::move(entry));
}

void RendererState::forget(core::ElementId id, const QObject* view) {
  const auto it = m_views.find(id);
  if (it == m_views.end() || it->second.view != view) return;
  m_views.erase(it);
  m_dirtyElements.erase(id);
  m_deferredDirty.erase(id);
}

void RendererState::destroyView(core::ElementId id) {
  assertMainThread();
  QWidget* widget = view(id);
  if (widget == nullptr) return;
  delete widget;  // the destroyed signals erase its entry and those of its descendants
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
