// What the probes that grab windows from a real X server share.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

namespace shell::testing {

// Paints `window` now and returns once the window server has handled the paint, so a grab of
// the window reads its last paint. Posted events go first: a layout or an update they hold is
// part of what the window shows.
inline void paintOnServer(QWidget* window) {
  QCoreApplication::sendPostedEvents();
  window->repaint();       // paints and flushes to the window before it returns
  QGuiApplication::sync();  // a round trip: the server has handled the flush
}

}  // namespace shell::testing
