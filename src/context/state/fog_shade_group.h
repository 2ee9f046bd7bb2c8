#pragma once

#include "base/vec4.h"
#include "vek/gl.h"

namespace vek::context {

struct FogShadeGroup {
  GLenum shadeModel = GL_SMOOTH;
  GLenum appliedShadeModel = GL_SMOOTH;

  Vec4 fogColor{};
  float fogIndex = 0;
  float fogDensity = 1;
  float fogStart = 0;
  float fogEnd = 1;
  GLenum fogMode = GL_EXP;
  GLenum fogCoordinateSource = GL_FRAGMENT_DEPTH;

  /// What linear fog divides by: end - start, or 1 where the two meet, so that no renderer divides by zero.
  float linearFogRange() const { return fogEnd == fogStart ? 1 : fogEnd - fogStart; }
};

}  // namespace vek::context
