// RendererState: the shell's registry of element widgets keyed by element id, the dirty
// bookkeeping of the finalize pass, and the context handed to every element hook.
//
// Main thread only (checked in debug builds); it has no lock. Ownership: a widget in the
// registry that has no parent belongs to the state; an attached widget belongs to its parent
// widget, as Qt has it. A widget destroyed otherwise leaves the registry by itself.
//
// Removal is safe for handlers still on the stack: a removed widget is hidden and detached at
// once, its entry and those of every element inside it are forgotten at once (later commands
// naming them are ignored, their events never reach the core), and the widget is deleted
// later (RemovedWidgets says when).
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/boundary/render_command.h"
#include "shell/application_menu.h"
#include "shell/renderer/containerElements/window_registry.h"
#include "shell/renderer/element.h"
#include "shell/renderer/elements/camera_frame_source.h"
#include "shell/renderer/removed_widgets.h"
#include "shell/shell_event_sink.h"

class QWidget;

namespace shell {

class RendererState final : public QObject, public ElementCtx {
 public:
  explicit RendererState(ShellEventSink& eventSink);
  ~RendererState() override;
  RendererState(const RendererState&) = delete;
  RendererState& operator=(const RendererState&) = delete;

  // The plain widget made at start-up; never part of any window.
  QWidget* rootView() const { return m_rootView.get(); }

  // Records `view` under `id` with `tag`, replacing an earlier entry of the id. A replaced
  // widget that has no parent is removed as by removeView (nothing can reach it any more); an
  // attached one stays where it is.
  void insertView(core::ElementId id, QWidget* view, std::string tag);
  // Takes the element `id` out of the tree with every element inside it: their entries go at
  // once, the `willRemove` hook of each one's type runs (the removed element's first), the
  // widget is hidden and detached from its parent, and it is deleted later with everything
  // inside it. Until then the events of those elements are dropped.
  void removeView(core::ElementId id);

  QWidget* view(core::ElementId id) const;
  // The tag recorded at creation; empty when the id has no entry.
  std::string_view tagOf(core::ElementId id) const;
  // The element type of the id's tag; nullptr when the id has no entry or its tag no type.
  const Element* elementTypeOf(core::ElementId id) const;
  std::size_t viewCount() const { return m_views.size(); }
  // Removed widgets that are not deleted yet.
  const RemovedWidgets& removedWidgets() const { return m_removed; }

  // The finalize pass: `finalize` of every id marked dirty before the pass began; ids marked
  // during the pass wait for the next pass.
  void finalize(bool settled);
  bool isDirty(core::ElementId id) const { return m_dirtyElements.contains(id); }

  void markDirty(core::ElementId id) override;
  // Forwards to the sink given at construction, except the events of removed elements.
  ShellEventSink& eventSink() override { return m_eventGate; }
  WindowRegistry& windowRegistry() override { return m_windowRegistry; }
  ApplicationMenu& applicationMenu() override { return m_applicationMenu; }
  const CameraEnvironment& cameraEnvironment() override { return m_cameraEnvironment; }
  // Replaces how camera elements made from now on capture (tests: a frame source without a
  // camera, a manual media clock). Main thread.
  CameraEnvironment& mutableCameraEnvironment() { return m_cameraEnvironment; }

 private:
  struct Entry {
    QWidget* view = nullptr;
    std::string tag;
    const Element* type = nullptr;
    QMetaObject::Connection destroyed;
  };

  // Drops the events of elements whose removed widget still exists.
  class EventGate final : public ShellEventSink {
   public:
    explicit EventGate(RendererState& state) : m_state(state) {}
    void sendEvent(core::ShellEvent event) override;

   private:
    RendererState& m_state;
  };

  void forget(core::ElementId id, const QObject* view);
  void forgetEntry(core::ElementId id);
  void assertMainThread() const;

  ShellEventSink& m_eventSink;
  EventGate m_eventGate{*this};
  WindowRegistry m_windowRegistry;
  ApplicationMenu m_applicationMenu;
  CameraEnvironment m_cameraEnvironment = defaultCameraEnvironment();
  std::unique_ptr<QWidget> m_rootView;
  std::unordered_map<core::ElementId, Entry> m_views;
  std::unordered_map<const QObject*, core::ElementId> m_idOfView;  // the inverse of m_views
  // Removed element ids and the removed widget that holds each; stale pointers are dropped on
  // the next removal.
  std::unordered_map<core::ElementId, QPointer<QWidget>> m_removedIds;
  // Declared after the registry: destroyed first, while the state is still whole.
  RemovedWidgets m_removed;
  std::unordered_set<core::ElementId> m_dirtyElements;
  std::unordered_set<core::ElementId> m_deferredDirty;
  bool m_finalizing = false;
};

}  // namespace shell
