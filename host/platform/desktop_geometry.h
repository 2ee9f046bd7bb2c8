#pragma once

#include <algorithm>

namespace vek::platform {

struct Point {
  int x = 0;
  int y = 0;

  bool operator==(const Point&) const = default;
};

/// A rectangle of the desktop. Y grows downwards; the right and bottom edges lie outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  Point origin() const { return {left, top}; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect intersection(const Rect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace vek::platform
