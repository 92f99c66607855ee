// "nativesvg": shows the pairing QR code from its SVG text. Only what a QR code's SVG needs
// is read (see qr_svg.h); the modules are drawn as filled rectangles, scaled to fit the
// widget and centred. A text that does not parse leaves the widget blank and transparent.
#pragma once

#include <QWidget>
#include <optional>

#include "shell/renderer/element.h"
#include "shell/renderer/elements/qr_svg.h"

namespace shell {

class NativeSvgHostView final : public QWidget {
  Q_OBJECT

 public:
  explicit NativeSvgHostView(QWidget* parent = nullptr);

  // Parses once; drawing reuses the parse until the next text.
  void setSvg(const QString& svg);
  const std::optional<QString>& svgString() const { return m_svgString; }
  const std::optional<ParsedQrSvg>& cachedDoc() const { return m_cachedDoc; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QString> m_svgString;
  std::optional<ParsedQrSvg> m_cachedDoc;
};

class NativeSvgElement final : public Element {
 public:
  std::string_view tag() const override { return "nativesvg"; }
  // "svg": the SVG text.
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
};

}  // namespace shell
