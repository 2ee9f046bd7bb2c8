#pragma once

#include "base/vec4.h"
#include "context/fwd.h"

namespace vek::gl {

/// The normal in eye space, normalised or rescaled as the state asks.
Vec3 EyeNormal(GLStateRecord& state, const Vec4& objectNormal);

/// `coords` with the coordinates that texture-coordinate generation of `unit` replaces, for one vertex.
Vec4 GenerateTexCoords(GLStateRecord& state, int unit, const Vec4& objectPosition, const Vec4& eyePosition,
                       const Vec4& objectNormal, Vec4 coords);

/// The front colours that lighting gives one vertex, before any clamp: the caller clamps them as a vertex's are.
struct LitColors {
  Vec4 primary;
  /// The specular part where the light model keeps it apart, else black.
  Vec4 secondary = {0, 0, 0, 1};
};
LitColors LightVertex(GLStateRecord& state, const Vec4& eyePosition, const Vec4& objectNormal);

}  // namespace vek::gl
