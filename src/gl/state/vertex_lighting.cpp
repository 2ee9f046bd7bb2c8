/*
 * Computes for one vertex what fixed-function GL would: its eye-space normal, its generated
 * texture coordinates and its lit colours. Texture generation and lighting both take their normal
 * from EyeNormal, so Normalize and RescaleNormal act on both alike. Homogeneous positions go
 * through Point before a direction or a distance is taken from them.
 */
#include "gl/state/vertex_lighting.h"

#include <algorithm>
#include <cmath>

#include "gl/state/commands/matrices.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Scaled(const Vec3& v, float factor) { return {v[0] * factor, v[1] * factor, v[2] * factor}; }
Vec3 Sum(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Unit(const Vec3& v) { return Dot(v, v) > 0 ? Scaled(v, 1 / std::sqrt(Dot(v, v))) : v; }
// With w = 0 the value is a direction and stays undivided; otherwise (2, 4, 6, 2) becomes (1, 2,
// 3).
Vec3 Point(const Vec4& v) { return Scaled(LoadVec3(v.data()), v[3] != 0 ? 1 / v[3] : 1); }

float SpotFactor(const context::Light& light, const Vec3& toLight) {
  if (light.spotCutoff == 180) return 1;
  // toLight runs from the vertex to the light and spotDirection away from the light, hence the
  // minus sign.
  const float cosine = -Dot(toLight, Unit(light.spotDirection));
  return cosine >= light.spotCutoffCosine() ? std::pow(std::max(cosine, 0.0f), light.spotExponent) : 0;
}

}  // namespace

Vec3 EyeNormal(GLStateRecord& state, const Vec4& objectNormal) {
  // Multiplying by the inverse from the left amounts to the inverse transpose, which keeps the
  // normal perpendicular to its surface under uneven scaling.
  const Matrix4 inverse = InvertLinearPart(CurrentModelview(state));
  const Vec3 normal = LoadVec3((objectNormal * inverse).data());
  // Normalize wins when both enables are on.
  if (state.enabled(Enable::Normalize)) return Unit(normal);
  return state.enabled(Enable::RescaleNormal) ? Scaled(normal, NormalRescaleFactor(inverse)) : normal;
}

Vec4 GenerateTexCoords(GLStateRecord& state, int unit, const Vec4& objectPosition, const Vec4& eyePosition,
                       const Vec4& objectNormal, Vec4 coords) {
  const context::TextureCoordUnitState& coordUnit = state.texture.coordUnits[unit];
  // Each coordinate has its own mask, with one bit for each unit.
  const auto enabled = [&](int coordinate) { return state.texture.enables.texGen[coordinate] >> unit & 1; };
  const auto uses = [&](GLenum mode) {
    for (int coordinate = 0; coordinate < context::kTexGenCoordCount; ++coordinate)
      if (enabled(coordinate) && coordUnit.texGen[coordinate].mode == mode) return true;
    return false;
  };
  Vec3 normal{}, reflection{};
  // Only these modes need the normal, so the linear ones avoid the matrix inversion.
  if (uses(GL_SPHERE_MAP) || uses(GL_NORMAL_MAP) || uses(GL_REFLECTION_MAP)) {
    normal = EyeNormal(state, objectNormal);
    const Vec3 toVertex = Unit(Point(eyePosition));
    reflection = Sum(toVertex, Scaled(normal, -2 * Dot(normal, toVertex)));
  }
  // For the reflection (0, 0, 1) this is 2 * sqrt(4) = 4, and s and t both become 0 / 4 + 0.5 =
  // 0.5, the centre of the map.
  const float sphere = 2 * std::sqrt(reflection[0] * reflection[0] + reflection[1] * reflection[1] +
                                     (reflection[2] + 1) * (reflection[2] + 1));
  const auto plane = [](const Vec4& p, const Vec4& v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3]; };
  for (int coordinate = 0; coordinate < context::kTexGenCoordCount; ++coordinate) {
    if (!enabled(coordinate)) continue;
    const context::TexGenState& texGen = coordUnit.texGen[coordinate];
    switch (texGen.mode) {
      case GL_OBJECT_LINEAR: coords[coordinate] = plane(texGen.objectPlane, objectPosition); break;
      case GL_EYE_LINEAR: coords[coordinate] = plane(texGen.eyePlane, eyePosition); break;
      case GL_SPHERE_MAP:
        // Sphere mapping defines s and t alone; r and q keep the values that were passed in.
        if (coordinate < 2) coords[coordinate] = reflection[coordinate] / sphere + 0.5f;
        break;
      case GL_NORMAL_MAP:
        if (coordinate < 3) coords[coordinate] = normal[coordinate];
        break;
      case GL_REFLECTION_MAP:
        if (coordinate < 3) coords[coordinate] = reflection[coordinate];
        break;
    }
  }
  return coords;
}

LitColors LightVertex(GLStateRecord& state, const Vec4& eyePosition, const Vec4& objectNormal) {
  const context::LightingGroup& lighting = state.lighting;
  const context::Material& material = lighting.materials[context::kFront];
  const Vec3 normal = EyeNormal(state, objectNormal), toEye = Scaled(Point(eyePosition), -1);
  // The diffuse colour is there for its alpha, which becomes the vertex's alpha; the loop below
  // overwrites the other three components.
  LitColors lit{material.diffuse};
  Vec4& color = lit.primary;
  // A reference, so without separate specular the highlights add straight into the primary colour.
  Vec4& specularSum = lighting.colorControl == GL_SEPARATE_SPECULAR_COLOR ? lit.secondary : lit.primary;
  for (int c = 0; c < 3; ++c) color[c] = material.emission[c] + material.ambient[c] * lighting.modelAmbient[c];

  for (int index = 0; index < context::kMaxLights; ++index) {
    if (!state.enabled(gl::LightEnable(index))) continue;
    const context::Light& light = lighting.lights[index];
    const bool positional = light.position[3] != 0;
    // toEye is the negated vertex position, so the sum is light minus vertex. A directional light
    // has the same offset for every vertex.
    const Vec3 offset = positional ? Sum(Point(light.position), toEye) : Point(light.position), toLight = Unit(offset);
    const float distance = Dot(offset, toLight);
    const float falloff =
        light.constantAttenuation + distance * (light.linearAttenuation + distance * light.quadraticAttenuation);
    // With attenuation 1, 0, 0.25 and a distance of 2, falloff is 1 + 2 * (0 + 2 * 0.25) = 2, so
    // the light counts half. Directional lights do not fade.
    const float strength = SpotFactor(light, toLight) / (positional ? falloff : 1);

    const float diffuse = std::max(Dot(normal, toLight), 0.0f);
    const Vec3 half = Unit(Sum(toLight, lighting.localViewer ? Unit(toEye) : Vec3{0, 0, 1}));
    // A surface turned away from the light gets no highlight, even where the half vector would
    // give one.
    const float specular = diffuse > 0 ? std::pow(std::max(Dot(normal, half), 0.0f), material.shininess) : 0;
    for (int c = 0; c < 3; ++c) {
      color[c] +=
          strength * (material.ambient[c] * light.ambient[c] + diffuse * material.diffuse[c] * light.diffuse[c]);
      specularSum[c] += strength * specular * material.specular[c] * light.specular[c];
    }
  }
  return lit;
}

}  // namespace vek::gl
