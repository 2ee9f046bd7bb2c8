#pragma once

#include "base/vec4.h"
#include "context/fwd.h"

namespace vek::gl {

/// The front colour that lighting gives one vertex, with the specular part added in, clamped.
Vec4 LightVertex(GLStateRecord& state, const Vec4& eyePosition, const Vec4& objectNormal);

}  // namespace vek::gl
