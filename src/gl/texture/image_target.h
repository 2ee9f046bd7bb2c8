#pragma once

#include <optional>

#include "context/state/enum_table.h"
#include "shader/program_codes.h"

namespace vek::gl {

/// The targets that textures are bound to.
inline constexpr auto kTextureTargets = context::MakeEnumTable<shader::TextureTarget>(
    GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP);

/// What the target argument of an image command names.
struct ImageTarget {
  shader::TextureTarget target;
  int face = 0;
  bool proxy = false;
};

/// A cube map is named by its faces.
constexpr std::optional<ImageTarget> FindImageTarget(GLenum name) {
  constexpr auto kProxies = context::MakeEnumTable<shader::TextureTarget>(
      GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D, GL_PROXY_TEXTURE_RECTANGLE_ARB, GL_PROXY_TEXTURE_3D,
      GL_PROXY_TEXTURE_CUBE_MAP);
  if (name >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && name <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
    return ImageTarget{shader::TextureTarget::CubeMap, static_cast<int>(name - GL_TEXTURE_CUBE_MAP_POSITIVE_X)};
  }
  if (const auto proxy = kProxies.find(name)) return ImageTarget{.target = *proxy, .proxy = true};
  const auto target = kTextureTargets.find(name);
  return target && target != shader::TextureTarget::CubeMap ? std::optional(ImageTarget{*target}) : std::nullopt;
}

}  // namespace vek::gl
