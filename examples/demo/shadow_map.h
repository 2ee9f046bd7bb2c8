#pragma once

#include <functional>

#include "vek/gl.h"

/// A depth texture that is drawn through a framebuffer object, and compared with when it is sampled.
class ShadowMap {
 public:
  static constexpr int kSize = 1024;
  static constexpr int kTextureUnit = 1;

  ShadowMap();

  /// Takes the depths of what `drawCasters` draws with the current matrices. Leaves the texture bound to its unit.
  void render(const std::function<void()>& drawCasters) const;

 private:
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};
