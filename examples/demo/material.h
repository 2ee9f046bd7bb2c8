#pragma once

#include "vek/gl.h"

/// A GLSL program that lights each pixel from light 0, with soft shadows and fog.
class Material {
 public:
  /// `surface` is the GLSL source of `vec3 Albedo(vec2 st, vec3 normal, vec3 toEye)`.
  explicit Material(const char* surface);

  /// `eyeToShadow` takes eye coordinates to those of the shadow map.
  void use(const GLfloat* eyeToShadow) const;

 private:
  GLuint program_;
};
