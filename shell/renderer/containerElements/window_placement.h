// Where a window opens and how large: its whole frame on its screen's available area.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <optional>

namespace shell {

// What a window asks for when it is first shown. A value.
struct WindowPlacementRequest {
  QSizeF size;              // the window's size without its frame (client area and chrome)
  std::optional<double> x;  // the frame's left edge; absent: centred
  std::optional<double> y;  // the frame's top edge; absent: centred
  QRect area;               // the screen's available area; empty when there is no screen

  bool operator==(const WindowPlacementRequest&) const = default;
};

// Where a window goes. A value.
struct WindowPlacement {
  QPoint frameTopLeft;  // the frame's top left corner (the window's own without a frame)
  QSize size;           // the window's size without its frame

  bool operator==(const WindowPlacement&) const = default;
};

// Places a window whose frame adds `frame` around it. With an area, the whole frame lies on
// it, in each direction on its own: a window larger than the area, frame included, shrinks to
// the area; a wanted edge that leaves the frame on the area stands; an absent one, or one that
// would put part of the frame off the area, centres the frame on the area. A window that fits
// at its wanted place keeps its size and place. Without an area the wanted size and edges
// stand, and an absent edge centres the frame on the zero rectangle.
WindowPlacement placeWindow(const WindowPlacementRequest& request, QMargins frame);

}  // namespace shell
