#pragma once

#include <span>

namespace vek::test {

/// A picture that shows some features of OpenGL, drawn into a cleared 64 x 64 window by a new context. The window needs
/// an accumulation buffer.
struct Scene {
  const char* name;
  /// Makes the scene's objects and sets what a display list cannot hold. May be null.
  void (*prepare)();
  void (*draw)();
  /// By how many of 255 steps two renderers may differ.
  int tolerance = 3;
};

std::span<const Scene> Scenes();

}  // namespace vek::test
