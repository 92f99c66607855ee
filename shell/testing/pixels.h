// Pixel checks shared by the tests that look at grabs of widgets and windows.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace shell::testing {

// The largest difference of one channel, alpha included (0 for the same colour).
inline int colourDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
}

// The points of `rect` in `image` where a border of 1 px drawn along the rounded rectangle
// with corner radius `radius` passes, at 15, 45 and 75 degrees of each corner's arc, that hold
// no pixel within `tolerance` of `colour` in their 3 x 3 neighbourhood (an antialiased arc
// spreads over neighbouring pixels). Empty when the whole arc is there.
inline std::vector<QPoint> cornerArcGaps(const QImage& image, const QRect& rect, int radius,
                                         const QColor& colour, int tolerance = 40) {
  std::vector<QPoint> gaps;
  const double middle = radius - 0.5;  // the border's centre line, half its width inside
  const struct {
    double cx, cy, sx, sy;
  } corners[] = {
      {rect.left() + radius + 0.0, rect.top() + radius + 0.0, -1, -1},
      {rect.right() + 1.0 - radius, rect.top() + radius + 0.0, 1, -1},
      {rect.left() + radius + 0.0, rect.bottom() + 1.0 - radius, -1, 1},
      {rect.right() + 1.0 - radius, rect.bottom() + 1.0 - radius, 1, 1},
  };
  for (const auto& corner : corners) {
    for (const double degrees : {15.0, 45.0, 75.0}) {
      const double angle = degrees * M_PI / 180.0;
      const QPoint at(static_cast<int>(std::floor(corner.cx + corner.sx * middle * std::cos(angle))),
                      static_cast<int>(std::floor(corner.cy + corner.sy * middle * std::sin(angle))));
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const QPoint p = at + QPoint(dx, dy);
          if (image.rect().contains(p) &&
              colourDistance(image.pixelColor(p), colour) <= tolerance) {
            found = true;
          }
        }
      }
      if (!found) gaps.push_back(at);
    }
  }
  return gaps;
}

}  // namespace shell::testing
