#pragma once

#include <cstdint>
#include <string_view>

#include "base/flags.h"

namespace vek::glsl {

enum class Language : uint8_t { Vertex, Fragment };

enum class Extension : uint8_t { ShaderTextureLod = 1, TextureRectangle = 2, Tessellator = 4, GpuShader4 = 8 };
VEK_FLAGS(Extension);
using Extensions = Flags<Extension>;

struct KnownExtension {
  std::string_view name;
  Extension bit;
};

inline constexpr KnownExtension kKnownGlslExtensions[] = {
    {"GL_VEK_shader_texture_lod", Extension::ShaderTextureLod},
    {"GL_ARB_texture_rectangle", Extension::TextureRectangle},
    {"GL_QELX_vertex_shader_tessellator", Extension::Tessellator},
    {"GL_EXT_gpu_shader4", Extension::GpuShader4},
};

/// The values of the gl_Max constants. The defaults are the least that the language allows.
struct GlslResourceLimits {
  int maxLights = 8;
  int maxClipPlanes = 6;
  int maxTextureUnits = 2;
  int maxTextureCoords = 2;
  int maxVertexAttribs = 16;
  int maxVertexUniformComponents = 512;
  int maxVaryingFloats = 32;
  int maxVertexTextureImageUnits = 0;
  int maxCombinedTextureImageUnits = 2;
  int maxTextureImageUnits = 2;
  int maxFragmentUniformComponents = 64;
  int maxDrawBuffers = 1;
};

/// Which parts of the dialect a compile accepts.
struct ParseOptions {
  bool allowDoubleUnderscoreNames = false;
  /// `highp float` is double precision; otherwise every precision qualifier is dropped.
  bool highpFloatEnabled = false;
  bool unsignedTypesEnabled = false;
};

/// What a shader has chosen with #version, #extension and #pragma so far.
struct ShaderDirectives {
  int version = 110;
  Extensions enabled;
  /// Enabled with the behaviour `warn`.
  Extensions warned;
  bool optimizePragma = true;
  bool debugPragma = false;
};

}  // namespace vek::glsl
