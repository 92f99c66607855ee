// The element protocol: every kind of native element that the core's templates use is an
// element type, a stateless object that knows its tag and offers the hooks through which the
// tree dispatcher applies attributes, listeners, children, frames, removal and the
// end-of-batch finalize step to that element's widget. All state lives in the widgets.
//
// Every hook runs on the main thread, gets the element's widget and the context, and ignores
// attribute names, listener kinds and widgets of another class that it does not handle,
// without a report. Element types are singletons owned by the element registry.
#pragma once

#include <string>
#include <string_view>

#include "core/boundary/event_kind.h"
#include "core/boundary/render_command.h"
#include "core/boundary/style.h"

class QWidget;

namespace shell {

class ApplicationMenu;
class ShellEventSink;
class WindowRegistry;
struct CameraEnvironment;

// What a hook may reach besides its widget. RendererState implements it.
class ElementCtx {
 public:
  virtual ~ElementCtx() = default;
  // The element `id` gets its `finalize` hook at the end of the current batch (or of the next
  // one, when marked while the finalize pass runs).
  virtual void markDirty(core::ElementId id) = 0;
  // Where element events go; lives as long as the context.
  virtual ShellEventSink& eventSink() = 0;
  // Window id text to window element; lives as long as the context.
  virtual WindowRegistry& windowRegistry() = 0;
  // The menu that every window's menu bar shows; lives as long as the context.
  virtual ApplicationMenu& applicationMenu() = 0;
  // What camera elements capture with; lives as long as the context (its parts may be
  // replaced, the object stays).
  virtual const CameraEnvironment& cameraEnvironment() = 0;
};

class Element {
 public:
  virtual ~Element() = default;

  virtual std::string_view tag() const = 0;

  // The element types that need more than a plain widget (window, camera, toolbar, toolbar
  // item) make their own; for the others it is nullptr and the dispatcher makes the widget.
  virtual QWidget* createView(ElementCtx& ctx) const;

  virtual void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                              ElementCtx& ctx) const;
  virtual void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                                  ElementCtx& ctx) const;
  virtual void applyColorAttribute(QWidget* view, std::string_view name, core::Color value,
                                   ElementCtx& ctx) const;
  virtual void applySurfaceColorAttribute(QWidget* view, std::string_view name,
                                          core::SurfaceColor value, ElementCtx& ctx) const;
  virtual void applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                          core::BorderRadius value, ElementCtx& ctx) const;
  virtual void applyTopbarItemKind(QWidget* view, const core::TopbarItemKind& value,
                                   ElementCtx& ctx) const;
  virtual void applyTopbarItemPlacement(QWidget* view, core::TopbarItemPlacement value,
                                        ElementCtx& ctx) const;
  virtual void applyTopbarItemOverflow(QWidget* view, const core::TopbarItemOverflow& value,
                                       ElementCtx& ctx) const;
  virtual void applyTopbarItemRole(QWidget* view, core::TopbarItemRole value,
                                   ElementCtx& ctx) const;
  virtual void applyTextAreaValue(QWidget* view, const core::TextAreaValue& value,
                                  ElementCtx& ctx) const;

  virtual void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                                 ElementCtx& ctx) const;
  virtual void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                                   ElementCtx& ctx) const;

  // Default: the child becomes the parent's topmost child widget.
  virtual void appendChild(QWidget* parent, QWidget* child, core::ElementId childId,
                           ElementCtx& ctx) const;
  // Default: the widget's geometry becomes the frame (see frameRect).
  virtual void applyFrame(QWidget* view, float x, float y, float width, float height,
                          ElementCtx& ctx) const;
  // Called when `remove` or `replaceWith` takes the element out of the tree, for the removed
  // element and for every element inside it, once their entries are gone. The widget is
  // deleted later (a handler of it may still be on the stack), so whatever must stop at once
  // stops here: being seen, being registered, capturing. A widget deleted otherwise (with the
  // renderer state) gets no call, so its destructor tears down too.
  virtual void willRemove(QWidget* view, core::ElementId id, ElementCtx& ctx) const;
  virtual void finalize(QWidget* view, bool settled, ElementCtx& ctx) const;
};

}  // namespace shell
