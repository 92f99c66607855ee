/*
 * Sets the active window's palette to a light, a dark or the style's standard palette. set_theme
 * hands the work to the main thread through postToMainThread, where it looks up
 * QApplication::activeWindow, picks the palette by theme and asks the window to repaint. The two
 * palette builders set nine colour roles each, and every other role keeps what a default QPalette
 * holds.
 */
#include "shell/theme_capability_impl.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include "shell/main_thread.h"

namespace shell {

QPalette lightPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Button, QColor(0xEC, 0xEC, 0xEC));
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
  p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
  p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
  p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

void ThemeCapabilityImpl::set_theme(core::Theme theme) {
  // The theme is captured by value because the lambda runs later, on the main thread, after
  // set_theme has returned.
  postToMainThread([theme] {
    QWidget* window = QApplication::activeWindow();
    // With no active window the request is dropped and is not remembered for the next window that
    // opens.
    if (window == nullptr) return;
    switch (theme) {
      case core::Theme::auto_: window->setPalette(QApplication::style()->standardPalette()); break;
      case core::Theme::dark: window->setPalette(darkPalette()); break;
      case core::Theme::light: window->setPalette(lightPalette()); break;
    }
    // setPalette changes the colours, and update schedules the repaint that shows them.
    window->update();
  });
}

}  // namespace shell
