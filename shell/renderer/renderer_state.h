// RendererState: the shell's registry of element widgets keyed by element id, the dirty
// bookkeeping of the finalize pass, and the context handed to every element hook.
//
// Main thread only (checked in debug builds); it has no lock. Ownership: a widget in the
// registry that has no parent belongs to the state; an attached widget belongs to its parent
// widget, as Qt has it. A destroyed widget leaves the registry by itself (so the descendants
// of a removed element go with it, and later commands naming them are ignored).
#pragma once

#include <QObject>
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
  // widget that has no parent is destroyed (nothing can reach it any more); an attached one
  // stays where it is.
  void insertView(core::ElementId id, QWidget* view, std::string tag);
  // Destroys the widget of `id` with everything inside it; its entry and those of its
  // descendants disappear.
  void destroyView(core::ElementId id);

  QWidget* view(core::ElementId id) const;
  // The tag recorded at creation; empty when the id has no entry.
  std::string_view tagOf(core::ElementId id) const;
  // The element type of the id's tag; nullptr when the id has no entry or its tag no type.
  const Element* elementTypeOf(core::ElementId id) const;
  std::size_t viewCount() const { return m_views.size(); }

  // The finalize pass: `finalize` of every id marked dirty before the pass began; ids marked
  // during the pass wait for the next pass.
  void finalize(bool settled);
  bool isDirty(core::ElementId id) const { return m_dirtyElements.contains(id); }

  void markDirty(core::ElementId id) override;
  ShellEventSink& eventSink() override { return m_eventSink; }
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

  void forget(core::ElementId id, const QObject* view);
  void assertMainThread() const;

  ShellEventSink& m_eventSink;
  WindowRegistry m_windowRegistry;
  ApplicationMenu m_applicationMenu;
  CameraEnvironment m_cameraEnvironment = defaultCameraEnvironment();
  std::unique_ptr<QWidget> m_rootView;
  std::unordered_map<core::ElementId, Entry> m_views;
  std::unordered_set<core::ElementId> m_dirtyElements;
  std::unordered_set<core::ElementId> m_deferredDirty;
  bool m_finalizing = false;
};

}  // namespace shell
