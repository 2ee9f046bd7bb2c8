#pragma once

#include <span>

#include "support/gl_fixture.h"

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
  /// Runs after the drawing and outside any list, for what reads results back and shows them. May be null.
  void (*conclude)() = nullptr;
  /// The draws leave the GPU's own road on every road: feedback and selection, edge flags, and quads drawn in a mode
  /// for each face, which the processor's vertex path or the software renderer draws.
  bool inSoftware = false;
  /// An extension that the scene needs. A context that does not offer it draws nothing of the scene.
  const char* extension = nullptr;
};

/// Room enough for every scene, where their pictures go into memory that a child process shares.
inline constexpr size_t kMostScenes = 96;

std::span<const Scene> Scenes();

/// What a scene shows, and the error that it leaves.
struct SceneOutcome {
  Picture picture;
  GLenum error = GL_NO_ERROR;
};

/// Whether the current context offers what the scene needs.
bool Offers(const Scene& scene);

/// Draws a scene in a context of its own on `dc`, directly or from a display list, and leaves no context current.
/// A scene that the context does not offer leaves the cleared window.
SceneOutcome DrawScene(const Scene& scene, HDC dc, bool fromDisplayList);

}  // namespace vek::test
