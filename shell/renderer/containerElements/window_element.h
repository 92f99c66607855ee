// "desktopnativewindow": a top-level window. The element's own widget is a hidden stand-in
// (NativeWindowView) that sits in the element tree where the window was declared; it owns the
// real window (WindowContentView) and never enters it. The window's children live in a
// wrapper that always covers the window's client area.
//
// The window is placed and shown once, by the end-of-batch finalize pass, at its initial
// geometry or centred on its screen, with its whole frame on the screen's available area
// (placeWindow: shrunk to it or centred on it where the initial geometry does not fit), and a
// window that names a parent window is transient for it. The shell never closes a window on its own: the close button only reports `close`; the
// window goes when its element is removed (or with the element that contains it): it is
// hidden and leaves the window registry at once, and is deleted with its stand-in. Client-area
// size changes are reported as `windowResize`. Coordinates are Qt's device-independent pixels
// with the origin at the top left, for screens and windows alike.
//
// The window's chrome sits above the client area: the application's menu bar (once the core
// has sent a menu) and a toolbar (while a topbar element is attached). The client area is the
// wrapper below them; a window is first shown at its initial size plus the chrome's height,
// and a later change of the chrome reports the wrapper's new size.
#pragma once

#include <QPointer>
#include <QSize>
#include <QMetaObject>
#include <QWidget>
#include <optional>
#include <string>

#include "core/boundary/render_command.h"
#include "shell/renderer/containerElements/window_placement.h"
#include "shell/renderer/element.h"

class QMenuBar;

namespace shell {

class ApplicationMenu;
class ShellEventSink;
class WindowRegistry;

// Reports a window's close button and client-area size for one element id.
class WindowCloseHandler {
 public:
  WindowCloseHandler(core::ElementId elementId, ShellEventSink& sink);
  core::ElementId elementId() const { return m_elementId; }
  // Logs and sends `close`; the window stays open.
  void windowShouldClose();
  // Sends `windowResize` when `size` is positive and differs from the last size reported.
  void reportSize(QSize size);

 private:
  core::ElementId m_elementId;
  ShellEventSink& m_sink;
  QSize m_lastReportedSize{0, 0};
};

// The parent of all of a window's child widgets; covers the window's client area.
class WindowSafeAreaWrapper final : public QWidget {
  Q_OBJECT

 public:
  explicit WindowSafeAreaWrapper(QWidget* parent) : QWidget(parent) {}
};

// The window itself: in Qt the top-level widget is both the window and its content view.
class WindowContentView final : public QWidget {
  Q_OBJECT

 public:
  // `menu`, when given, must outlive the window; its bar follows every change of the menu.
  explicit WindowContentView(ApplicationMenu* menu = nullptr);
  ~WindowContentView() override;

  WindowSafeAreaWrapper* safeAreaWrapper() const { return m_safeAreaWrapper; }
  WindowCloseHandler* closeHandler() const { return m_closeHandler.get(); }
  // What the close button does: sends `close` through the close handler, if any. A main
  // window's (one without a parent window) is the start of a quit, so the instance stops
  // taking activations first (single_instance.h).
  void requestClose();
  void setCloseHandler(std::unique_ptr<WindowCloseHandler> handler);

  // The menu bar; nullptr while the application has no menu.
  QMenuBar* menuBar() const { return m_menuBar; }
  // The toolbar shown below the menu bar, or none. Setting one takes it into the window; the
  // one it replaces leaves the window (without a parent, hidden) and is not destroyed.
  QWidget* toolbar() const { return m_toolbar.data(); }
  void setToolbar(QWidget* toolbar);
  // The height of the menu bar and the toolbar together.
  int chromeHeight() const;
  // Places the chrome and the wrapper again, after a change of the chrome's height, and
  // reports the wrapper's size when it changed.
  void layoutChrome();

  // Shows the window placed by `request` (see placeWindow) and answers that placement. The
  // window manager's frame is known only once it has framed the shown window: until then the
  // frame of the application's previous framed window stands in for it, and the window is
  // placed again by `request` when its real frame differs.
  WindowPlacement placeAndShow(const WindowPlacementRequest& request);
  // False from the first showing until the window's frame is known and the window stands
  // where its request puts it with that frame.
  bool placementSettled() const { return !m_pendingPlacement; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildMenuBar();
  // Places the window again by the pending request once the window manager's frame is known.
  void settlePlacement();

  ApplicationMenu* m_menu;
  QMenuBar* m_menuBar = nullptr;
  QPointer<QWidget> m_toolbar;
  WindowSafeAreaWrapper* m_safeAreaWrapper;
  std::unique_ptr<WindowCloseHandler> m_closeHandler;
  // The request of the first showing, until the window's frame is known; the frame estimated
  // for it.
  std::optional<WindowPlacementRequest> m_pendingPlacement;
  QMargins m_estimatedFrame;
};

class NativeWindowView final : public QWidget {
  Q_OBJECT

 public:
  // `menu` (may be null) must outlive the view.
  NativeWindowView(WindowRegistry& registry, ApplicationMenu* menu);
  // Unregisters the window id (when this view still owns it) and destroys the window.
  ~NativeWindowView() override;

  core::ElementId elementId() const { return m_elementId; }
  void setElementId(core::ElementId id) { m_elementId = id; }
  WindowContentView* managedWindow() const { return m_managedWindow.data(); }

  // Each is taken once: later values are ignored.
  void setInitialX(double value);
  void setInitialY(double value);
  void setInitialWidth(double value);   // only finite, positive values
  void setInitialHeight(double value);  // only finite, positive values
  void setWindowIdText(const std::string& id);
  void setParentWindowId(const std::string& id);
  const std::optional<double>& initialX() const { return m_initialX; }
  const std::optional<double>& initialY() const { return m_initialY; }
  const std::optional<double>& initialWidth() const { return m_initialWidth; }
  const std::optional<double>& initialHeight() const { return m_initialHeight; }
  const std::optional<std::string>& windowIdText() const { return m_windowId; }
  const std::optional<std::string>& parentWindowId() const { return m_parentWindowId; }

  bool shownOnce() const { return m_shownOnce; }
  void setShownOnce() { m_shownOnce = true; }

  // Unregisters the window id and hides the window now; the window itself goes with this
  // view. Idempotent.
  void withdraw();
  // Unregisters and destroys the window now; idempotent.
  void tearDown();

 private:
  WindowRegistry& m_registry;
  core::ElementId m_elementId = 0;  // recorded when the close listener is wired
  QPointer<WindowContentView> m_managedWindow;
  std::optional<double> m_initialX;
  std::optional<double> m_initialY;
  std::optional<double> m_initialWidth;
  std::optional<double> m_initialHeight;
  std::optional<std::string> m_windowId;
  std::optional<std::string> m_parentWindowId;
  bool m_shownOnce = false;
};

// A window title shown as given: Qt would otherwise take "[*]" as its modified marker.
QString escapeWindowTitle(const QString& title);

// The whole of `text` as a decimal number, without leading white space; nullopt otherwise.
std::optional<double> parseDecimal(std::string_view text);

class WindowElement final : public Element {
 public:
  std::string_view tag() const override { return "desktopnativewindow"; }
  // Logs "WindowElement.createView" and makes the stand-in with an unshown 800x600 window
  // titled "Velmorant".
  QWidget* createView(ElementCtx& ctx) const override;
  // "title", "initial_x", "initial_y", "initial_width", "initial_height", "window_id",
  // "parent_window_id".
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // `close` only; there is no unwiring.
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  // Children go into the window's wrapper; nothing when the window is gone.
  void appendChild(QWidget* parent, QWidget* child, core::ElementId childId,
                   ElementCtx& ctx) const override;
  // Hides the window and unregisters its id (see NativeWindowView::withdraw).
  void willRemove(QWidget* view, core::ElementId id, ElementCtx& ctx) const override;
  // Shows the window the first time; later passes do nothing.
  void finalize(QWidget* view, bool settled, ElementCtx& ctx) const override;
};

}  // namespace shell
