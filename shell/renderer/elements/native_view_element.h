// "nativeview": a container widget (origin top left, y downwards, as every Qt widget) that
// paints its own background colour, rounded and clipping its children by the corner rule.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "shell/renderer/element.h"

namespace shell {

class NativeView final : public QWidget {
  Q_OBJECT

 public:
  explicit NativeView(QWidget* parent = nullptr);

  // None: nothing painted, the parent shows through.
  std::optional<QColor> background() const { return m_background; }
  void setBackground(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> m_background;
};

class NativeViewElement final : public Element {
 public:
  std::string_view tag() const override { return "nativeview"; }
  // "background_color": the background becomes the colour (alpha 0: fully transparent).
  void applyColorAttribute(QWidget* view, std::string_view name, core::Color value,
                           ElementCtx& ctx) const override;
  // "background_surface": the palette's window (primary) or text (secondary) background.
  void applySurfaceColorAttribute(QWidget* view, std::string_view name, core::SurfaceColor value,
                                  ElementCtx& ctx) const override;
  // "border_radius": the corner rule, on any widget.
  void applyBorderRadiusAttribute(QWidget* view, std::string_view name, core::BorderRadius value,
                                  ElementCtx& ctx) const override;
};

}  // namespace shell
