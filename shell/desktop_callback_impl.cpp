#include "shell/desktop_callback_impl.h"

#include <QGuiApplication>
#include <QScreen>

#include "shell/main_thread.h"
#include "shell/shell_event_sink.h"

namespace shell {
namespace {

core::ScreenBounds boundsOf(const QRect& rect) {
  return {static_cast<double>(rect.x()), static_cast<double>(rect.y()),
          static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

}  // namespace

QtScreenSource::QtScreenSource() {
  auto* app = qGuiApp;
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watch(screen);
    emit changed();
  });
  connect(app, &QGuiApplication::screenRemoved, this, &ScreenSource::changed);
  connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::changed);
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void QtScreenSource::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, &ScreenSource::changed);
  connect(screen, &QScreen::availableGeometryChanged, this, &ScreenSource::changed);
}

std::vector<core::Screen> QtScreenSource::screens() const {
  std::vector<core::Screen> list;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return list;
  list.push_back({boundsOf(primary->geometry()), boundsOf(primary->availableGeometry())});
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary) continue;
    list.push_back({boundsOf(screen->geometry()), boundsOf(screen->availableGeometry())});
  }
  return list;
}

core::ScreenInfo screenInfoOf(const std::vector<core::Screen>& screens) {
  core::ScreenInfo info;
  if (screens.empty()) {
    const core::ScreenBounds fallback{0, 0, 1920, 1080};
    info.primary = {fallback, fallback};
    return info;
  }
  info.primary = screens.front();
  info.others.assign(screens.begin() + 1, screens.end());
  return info;
}

DesktopCallbackImpl::DesktopCallbackImpl(ShellEventSink& sink, std::unique_ptr<ScreenSource> source)
    : m_sink(sink), m_source(std::move(source)), m_context(std::make_unique<QObject>()) {
  QObject::connect(m_source.get(), &ScreenSource::changed, m_context.get(), [this] {
    refresh();
    // Several signals of one change become one notice, sent after they have all arrived.
    if (m_noticePending) return;
    m_noticePending = true;
    postToMainThread(m_context.get(), [this] {
      m_noticePending = false;
      if (m_screenChangeObserver.load()) m_sink.sendEvent(core::ShellEvent::ScreensChanged{});
    });
  });
  refresh();
}

DesktopCallbackImpl::~DesktopCallbackImpl() = default;

void DesktopCallbackImpl::refresh() {
  core::ScreenInfo info = screenInfoOf(m_source->screens());
  std::lock_guard lock(m_mutex);
  m_copy = std::move(info);
}

core::ScreenInfo DesktopCallbackImpl::list_all_screens() {
  std::lock_guard lock(m_mutex);
  return m_copy;
}

void DesktopCallbackImpl::manage_screen_changes_listener(bool enable) {
  m_screenChangeObserver.store(enable);
}

}  // namespace shell
