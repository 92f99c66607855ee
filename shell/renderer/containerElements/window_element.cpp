#include "shell/renderer/containerElements/window_element.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMoveEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/boundary/debug_form.h"
#include "shell/application_menu.h"
#include "shell/renderer/containerElements/window_registry.h"
#include "shell/renderer/widget_tree.h"
#include "shell/shell_event_sink.h"
#include "shell/shell_log.h"
#include "shell/single_instance.h"

namespace shell {
namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

}  // namespace

WindowCloseHandler::WindowCloseHandler(core::ElementId elementId, ShellEventSink& sink)
    : m_elementId(elementId), m_sink(sink) {}

void WindowCloseHandler::windowShouldClose() {
  SHELL_LOG("WindowCloseHandler: windowShouldClose, elementId=" + std::to_string(m_elementId));
  m_sink.sendEvent(core::ShellEvent::Close{m_elementId});
}

void WindowCloseHandler::reportSize(QSize size) {
  if (size == m_lastReportedSize || size.width() <= 0 || size.height() <= 0) return;
  m_lastReportedSize = size;
  const double width = size.width();
  const double height = size.height();
  SHELL_LOG("reportSafeAreaSize: id=" + std::to_string(m_elementId) + " " +
            core::debug_float(width) + "x" + core::debug_float(height));
  m_sink.sendEvent(core::ShellEvent::WindowResize{m_elementId, width, height});
}

WindowContentView::WindowContentView(ApplicationMenu* menu)
    : QWidget(nullptr, Qt::Window), m_menu(menu), m_safeAreaWrapper(new WindowSafeAreaWrapper(this)) {
  resize(kDefaultWidth, kDefaultHeight);
  setWindowTitle(QStringLiteral("Velmorant"));
  if (m_menu != nullptr) {
    connect(m_menu, &ApplicationMenu::changed, this, [this] { rebuildMenuBar(); });
    rebuildMenuBar();
  }
  layoutChrome();
}

WindowContentView::~WindowContentView() = default;

void WindowContentView::rebuildMenuBar() {
  if (!m_menu->menus()) return;
  if (m_menuBar == nullptr) {
    m_menuBar = new QMenuBar(this);
    m_menuBar->setNativeMenuBar(false);  // each window shows its own bar
    m_menuBar->show();
  }
  populateMenuBar(m_menuBar, *m_menu->menus(), this);
  layoutChrome();
}

void WindowContentView::setToolbar(QWidget* toolbar) {
  if (toolbar == m_toolbar) return;
  if (m_toolbar) {
    m_toolbar->hide();
    m_toolbar->setParent(nullptr);
  }
  m_toolbar = toolbar;
  if (toolbar != nullptr) {
    toolbar->setParent(this);
    toolbar->show();
  }
  layoutChrome();
}

int WindowContentView::chromeHeight() const {
  int height = 0;
  if (m_menuBar != nullptr) height += m_menuBar->sizeHint().height();
  if (m_toolbar) height += m_toolbar->sizeHint().height();
  return height;
}

void WindowContentView::layoutChrome() {
  const QRect area = contentsRect();
  int top = area.top();
  if (m_menuBar != nullptr) {
    const int height = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(area.left(), top, area.width(), height);
    top += height;
  }
  if (m_toolbar) {
    const int height = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(area.left(), top, area.width(), height);
    top += height;
  }
  const QRect client(area.left(), top, area.width(), std::max(0, area.bottom() + 1 - top));
  if (m_safeAreaWrapper->geometry() != client) m_safeAreaWrapper->setGeometry(client);
  if (m_closeHandler && isVisible()) m_closeHandler->reportSize(client.size());
}

void WindowContentView::setCloseHandler(std::unique_ptr<WindowCloseHandler> handler) {
  m_closeHandler = std::move(handler);
}

namespace {

// The frame that the window manager last put round one of the application's windows: the
// estimate for the next window's frame, before the window manager has framed it. Main thread.
QMargins& lastKnownFrame() {
  static QMargins frame;
  return frame;
}

}  // namespace

WindowPlacement WindowContentView::placeAndShow(const WindowPlacementRequest& request) {
  m_estimatedFrame = lastKnownFrame();
  m_pendingPlacement = request;
  const WindowPlacement placement = placeWindow(request, m_estimatedFrame);
  resize(placement.size);
  move(placement.frameTopLeft);
  show();
  raise();
  activateWindow();
  settlePlacement();
  return placement;
}

void WindowContentView::settlePlacement() {
  if (!m_pendingPlacement || windowHandle() == nullptr) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (frame.isNull()) return;  // not framed (yet)
  const WindowPlacementRequest request = *std::exchange(m_pendingPlacement, std::nullopt);
  lastKnownFrame() = frame;
  if (frame == m_estimatedFrame) return;
  const WindowPlacement placement = placeWindow(request, frame);
  resize(placement.size);
  move(placement.frameTopLeft);
}

void WindowContentView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  settlePlacement();
}

void WindowContentView::closeEvent(QCloseEvent* event) {
  event->ignore();  // only the removal of the element closes the window
  requestClose();
}

void WindowContentView::requestClose() {
  if (!m_closeHandler) return;
  // A main window's close is the application's quit (the core saves, then quits).
  if (parentWidget() == nullptr) stopTakingActivations();
  m_closeHandler->windowShouldClose();
}

void WindowContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChrome();
  if (m_closeHandler) m_closeHandler->reportSize(m_safeAreaWrapper->size());
  settlePlacement();
}

NativeWindowView::NativeWindowView(WindowRegistry& registry, ApplicationMenu* menu)
    : m_registry(registry), m_managedWindow(new WindowContentView(menu)) {
  setIntendedHidden(this, true);
}

NativeWindowView::~NativeWindowView() { tearDown(); }

void NativeWindowView::withdraw() {
  if (m_windowId) m_registry.unregisterWindow(*m_windowId, this);
  if (m_managedWindow) m_managedWindow->hide();
}

void NativeWindowView::tearDown() {
  if (m_windowId) m_registry.unregisterWindow(*m_windowId, this);
  delete m_managedWindow.data();  // its children, child windows included, go with it
  m_managedWindow = nullptr;
}

namespace {

bool usablePosition(double value) { return std::isfinite(value); }
bool usableSize(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

void NativeWindowView::setInitialX(double value) {
  if (!m_initialX && usablePosition(value)) m_initialX = value;
}
void NativeWindowView::setInitialY(double value) {
  if (!m_initialY && usablePosition(value)) m_initialY = value;
}
void NativeWindowView::setInitialWidth(double value) {
  if (!m_initialWidth && usableSize(value)) m_initialWidth = value;
}
void NativeWindowView::setInitialHeight(double value) {
  if (!m_initialHeight && usableSize(value)) m_initialHeight = value;
}

void NativeWindowView::setWindowIdText(const std::string& id) {
  if (m_windowId || id.empty()) return;
  m_windowId = id;
  m_registry.registerWindow(id, this);
}

void NativeWindowView::setParentWindowId(const std::string& id) {
  if (m_parentWindowId || id.empty()) return;
  m_parentWindowId = id;
}

QString escapeWindowTitle(const QString& title) {
  QString escaped = title;
  escaped.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  return escaped;
}

std::optional<double> parseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

QWidget* WindowElement::createView(ElementCtx& ctx) const {
  SHELL_LOG("WindowElement.createView");
  return new NativeWindowView(ctx.windowRegistry(), &ctx.applicationMenu());
}

void WindowElement::applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                                   ElementCtx&) const {
  auto* window = qobject_cast<NativeWindowView*>(view);
  if (window == nullptr) return;
  if (name == "title") {
    SHELL_LOG("WindowElement.applyAttribute: title=" + value);
    if (WindowContentView* managed = window->managedWindow()) {
      managed->setWindowTitle(escapeWindowTitle(QString::fromStdString(value)));
    }
  } else if (name == "window_id") {
    window->setWindowIdText(value);
  } else if (name == "parent_window_id") {
    window->setParentWindowId(value);
  } else if (name == "initial_x" || name == "initial_y" || name == "initial_width" ||
             name == "initial_height") {
    const std::optional<double> number = parseDecimal(value);
    if (!number) return;
    if (name == "initial_x") window->setInitialX(*number);
    if (name == "initial_y") window->setInitialY(*number);
    if (name == "initial_width") window->setInitialWidth(*number);
    if (name == "initial_height") window->setInitialHeight(*number);
  }
}

void WindowElement::wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                                      ElementCtx& ctx) const {
  auto* window = qobject_cast<NativeWindowView*>(view);
  if (window == nullptr || kind != core::EventKind::close) return;
  SHELL_LOG("WindowElement.wireEventListener: close, id=" + std::to_string(id));
  window->setElementId(id);
  if (WindowContentView* managed = window->managedWindow()) {
    managed->setCloseHandler(std::make_unique<WindowCloseHandler>(id, ctx.eventSink()));
  }
}

void WindowElement::appendChild(QWidget* parent, QWidget* child, core::ElementId,
                                ElementCtx& ctx) const {
  auto* window = qobject_cast<NativeWindowView*>(parent);
  if (window == nullptr || window->managedWindow() == nullptr) return;
  attachLast(window->managedWindow()->safeAreaWrapper(), child);
  ctx.markDirty(window->elementId());
}

void WindowElement::willRemove(QWidget* view, core::ElementId, ElementCtx&) const {
  if (auto* window = qobject_cast<NativeWindowView*>(view)) window->withdraw();
}

void WindowElement::finalize(QWidget* view, bool, ElementCtx& ctx) const {
  auto* window = qobject_cast<NativeWindowView*>(view);
  WindowContentView* managed = window == nullptr ? nullptr : window->managedWindow();
  if (managed == nullptr) {
    SHELL_LOG("WindowElement.finalize: no managed window yet");
    return;
  }
  if (window->shownOnce()) return;  // placed and shown once: a minimised window stays put
  window->setShownOnce();

  const double width = window->initialWidth().value_or(kDefaultWidth);
  const double height = window->initialHeight().value_or(kDefaultHeight);
  QScreen* screen = managed->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // The chrome comes on top, so that the client area gets the size the core asked for.
  const WindowPlacementRequest request{QSizeF(width, height + managed->chromeHeight()),
                                       window->initialX(), window->initialY(),
                                       screen == nullptr ? QRect() : screen->availableGeometry()};

  // A child window is made transient for its parent before it is first shown.
  NativeWindowView* parent = nullptr;
  if (const auto& parentId = window->parentWindowId()) {
    parent = ctx.windowRegistry().find(*parentId);
    if (parent != nullptr && parent->managedWindow() != nullptr &&
        managed->parentWidget() == nullptr && parent->managedWindow() != managed) {
      managed->setParent(parent->managedWindow(), managed->windowFlags());
    } else {
      parent = nullptr;
    }
  }

  const WindowPlacement placement = managed->placeAndShow(request);
  SHELL_LOG("WindowElement.finalize: showing window at (" +
            core::debug_float(double(placement.frameTopLeft.x())) + ", " +
            core::debug_float(double(placement.frameTopLeft.y())) + ") size " +
            core::debug_float(double(placement.size.width())) + "x" +
            core::debug_float(double(placement.size.height() - managed->chromeHeight())));
  answerActivationsWaitingForAWindow();
  if (parent != nullptr) {
    SHELL_LOG("WindowElement.finalize: attached as child of '" + *window->parentWindowId() + "'");
  }
}

}  // namespace shell
