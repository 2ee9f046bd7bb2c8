#include "gl/texture/texture_parameters.h"

#include <algorithm>

#include "config/settings.h"

namespace vek {
namespace {

/// Where the option's text stands among `names`.
template <class Filter>
std::optional<Filter> ForcedFilter(Option option, std::initializer_list<std::string_view> names) {
  const OptionGroup& group = CurrentSettings.options[option];
  const auto name = group.on() ? std::ranges::find(names, group.members[0].text) : names.end();
  return name == names.end() ? std::nullopt : std::optional(static_cast<Filter>(name - names.begin()));
}

bool MipmapsAreRemoved() { return CurrentSettings.options[Option::MipFilter].turnedOff(); }

void ForceMinFilter(TextureParameters& parameters) {
  using enum HwMinFilter;
  const auto forced = ForcedFilter<HwMinFilter>(
      Option::ForceMinFilter, {"GL_LINEAR", "GL_NEAREST", "GL_NEAREST_MIPMAP_NEAREST", "GL_NEAREST_MIPMAP_LINEAR",
                               "GL_LINEAR_MIPMAP_NEAREST", "GL_LINEAR_MIPMAP_LINEAR"});
  HwMinFilter& filter = parameters.minFilter;
  if (forced && (parameters.isMipmapped() || *forced <= Nearest)) filter = *forced;
  if (MipmapsAreRemoved() && parameters.isMipmapped())
    filter = filter == NearestMipNearest || filter == LinearMipNearest ? Nearest : Linear;
}

void ForceAnisotropy(TextureParameters& parameters) {
  const uint32_t level = std::min<uint32_t>(CurrentSettings.OGLMaxAnisotropy, 4);
  if (level != 0) parameters.maxAnisotropy = static_cast<float>(1u << level);
}

}  // namespace

TextureParameters DefaultTextureParameters(TextureTarget target) {
  TextureParameters parameters;
  if (target == TextureTarget::Rectangle) {
    parameters.minFilter = HwMinFilter::Linear;
    parameters.wrap[0] = parameters.wrap[1] = HwWrap::ClampToEdge;
    ForceMinFilter(parameters);
  }
  ForceAnisotropy(parameters);
  return parameters;
}

void ApplyForcedSettings(TextureParameters& parameters, const TextureParameters& before) {
  if (parameters.magFilter != before.magFilter) {
    parameters.magFilter =
        ForcedFilter<HwMagFilter>(Option::ForceMagFilter, {"GL_NEAREST", "GL_LINEAR"}).value_or(parameters.magFilter);
  }
  if (parameters.minFilter != before.minFilter) ForceMinFilter(parameters);
  if (MipmapsAreRemoved()) parameters.generateMipmap = false;
  ForceAnisotropy(parameters);
}

}  // namespace vek
