// Reading the SVG text of a QR code: the view box, the background colour (fill of the first
// "<rect"), the foreground colour (fill of the first "<path") and the module squares of that
// path, written as "M x y h w v h" runs. Nothing else of SVG is understood. Pure functions.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace shell {

struct ParsedQrSvg {
  QRectF viewBox;
  QColor backgroundColor;        // white when the first "<rect" has no readable fill
  std::vector<QRectF> modules;   // in the order found; never empty
  QColor foregroundColor;        // black when the first "<path" has no readable fill
};

// nullopt when the text has no view box of four numbers with a finite origin and a finite,
// positive width and height, or when its path holds no module.
std::optional<ParsedQrSvg> parseQrSvg(const QString& svg);

// "#rgb" or "#rrggbb" (the "#" optional); nullopt for anything else.
std::optional<QColor> readSvgColor(QStringView text);

// The fill colour of the first element whose opening text starts with `tag` ("<rect").
std::optional<QColor> fillColorOf(const QString& svg, QStringView tag);

// The rectangles of the first "<path"'s "d": "M x y" sets a start point, "h w" a width, and
// "v h" closes a rectangle when both are set. Rectangles with a value that is not finite are
// left out.
std::vector<QRectF> readQrPathModules(const QString& svg);

}  // namespace shell
