#include "shell/renderer/containerElements/window_placement.h"

#include <algorithm>

#include "shell/renderer/widget_tree.h"

namespace shell {
namespace {

// One direction of the placement: the window's length without its frame and where its frame
// starts.
struct Span {
  int start = 0;
  int length = 0;
};

Span placeSpan(double wantedLength, std::optional<double> wantedStart, int frameBefore,
               int frameAfter, int areaStart, int areaLength, bool hasArea) {
  Span span;
  span.length = std::max(0, toPixel(wantedLength));
  if (hasArea) {
    span.length = std::min(span.length, std::max(1, areaLength - frameBefore - frameAfter));
  }
  const int frameLength = span.length + frameBefore + frameAfter;
  const int centred = toPixel(areaStart + (areaLength - frameLength) / 2.0);
  span.start = wantedStart ? toPixel(*wantedStart) : centred;
  if (hasArea && (span.start < areaStart || span.start + frameLength > areaStart + areaLength)) {
    span.start = centred;
  }
  return span;
}

}  // namespace

WindowPlacement placeWindow(const WindowPlacementRequest& request, QMargins frame) {
  const QRect& area = request.area;
  const bool hasArea = !area.isEmpty();
  const Span x = placeSpan(request.size.width(), request.x, frame.left(), frame.right(), area.x(),
                           area.width(), hasArea);
  const Span y = placeSpan(request.size.height(), request.y, frame.top(), frame.bottom(),
                           area.y(), area.height(), hasArea);
  return {QPoint(x.start, y.start), QSize(x.length, y.length)};
}

}  // namespace shell
