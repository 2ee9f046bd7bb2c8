#pragma once

#include <array>
#include <cmath>

#include "base/matrix4.h"
#include "base/vec4.h"
#include "context/state/color_clamp.h"
#include "context/state/face.h"
#include "context/state/limits.h"
#include "vek/gl.h"

namespace vek::context {

struct Material {
  Vec4 ambient = {0.2f, 0.2f, 0.2f, 1};
  Vec4 diffuse = {0.8f, 0.8f, 0.8f, 1};
  Vec4 specular = {0, 0, 0, 1};
  Vec4 emission = {0, 0, 0, 1};
  float shininess = 0;
  Vec3 colorIndexes = {0, 1, 1};
};

/// The position and the spot direction are in eye space.
struct Light {
  Vec4 ambient = {0, 0, 0, 1};
  Vec4 diffuse = {0, 0, 0, 1};
  Vec4 specular = {0, 0, 0, 1};
  Vec4 position = {0, 0, 1, 0};
  Vec3 spotDirection = {0, 0, -1};
  float spotExponent = 0;
  float spotCutoff = 180;
  float constantAttenuation = 1;
  float linearAttenuation = 0;
  float quadraticAttenuation = 0;

  /// How close to the spot direction a vertex must lie to be lit: the cosine of the cutoff angle.
  float spotCutoffCosine() const { return std::cos(spotCutoff * kRadiansPerDegree); }
};

/// Which material properties follow the current colour while GL_COLOR_MATERIAL is on.
struct ColorMaterial {
  GLenum face = GL_FRONT_AND_BACK;
  GLenum parameter = GL_AMBIENT_AND_DIFFUSE;
};

/// The part of the lighting group that waits for validation.
struct LightingValues {
  bool localViewer = false;
  bool twoSide = false;
  GLenum colorControl = GL_SINGLE_COLOR;
  ColorMaterial colorMaterial;
  Vec4 modelAmbient = {0.2f, 0.2f, 0.2f, 1};
  PerFace<Material> materials;
};

struct LightingGroup : LightingValues {
  LightingGroup() { lights[0].diffuse = lights[0].specular = {1, 1, 1, 1}; }

  LightingValues applied;
  std::array<Light, kMaxLights> lights;
  ColorClamp vertexClamp = ColorClamp::On;
};

}  // namespace vek::context
