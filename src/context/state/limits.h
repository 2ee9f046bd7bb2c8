#pragma once

#include <cstdint>

#include "shader/program_codes.h"

// The implementation limits that do not depend on the device. The others are in `LimitsGroup`.

namespace vek::context {

inline constexpr int kMaxLights = 8;
inline constexpr int kMaxClipPlanes = 6;
/// Units with coordinates, generation state and a matrix stack; only these take part in fixed-function texturing.
inline constexpr int kMaxTextureCoordUnits = 8;
/// Units with texture bindings and an environment.
inline constexpr int kMaxTextureImageUnits = 16;
inline constexpr int kMaxVertexAttribs = 16;
inline constexpr int kMaxColorAttachments = 4;

inline constexpr int kModelviewMatrixCount = 4;
inline constexpr int kProgramMatrixCount = 32;
inline constexpr int kMaxModelviewStackDepth = 32;
inline constexpr int kMaxProjectionStackDepth = 10;
inline constexpr int kMaxTextureStackDepth = 10;
inline constexpr int kMaxProgramMatrixStackDepth = 16;

inline constexpr int kMaxPixelMapTable = 256;
inline constexpr int kMaxNameStackDepth = 64;
inline constexpr int kMaxListNesting = 64;
inline constexpr int kMaxEvalOrder = 40;
inline constexpr int kMaxAttribStackDepth = 16;
inline constexpr int kMaxClientAttribStackDepth = 16;
inline constexpr int32_t kMaxElementVertices = 0x7FFFFFFF;
inline constexpr float kMaxTextureLodBias = shader::kMaxTextureLodBias;

}  // namespace vek::context
