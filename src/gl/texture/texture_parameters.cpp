/*
 * Lets the user's settings override the filters, mipmapping and anisotropy that an application
 * asks of a texture. Both entry points edit a parameter block in place through the same helpers,
 * reading the current settings at each call.
 */
#include "gl/texture/texture_parameters.h"

#include <algorithm>
#include <span>

#include "config/settings.h"

namespace vek::gl {

using config::Option;
using hw::HwMinFilter;

namespace {

/// The filter that the option names, if it names one of `filters`.
template <class Filter>
std::optional<Filter> ForcedFilter(Option option, std::span<const context::NamedEnum> filters) {
  const std::optional<std::string> name = config::CurrentOptionText(option);
  if (!name) return std::nullopt;
  const auto named = std::ranges::find(filters, *name, &context::NamedEnum::name);
  // The position in the table is the filter's code, so the table must keep the order of the enum.
  // An unknown name forces nothing.
  return named == filters.end() ? std::nullopt : std::optional(static_cast<Filter>(named - filters.begin()));
}

bool MipmapsAreRemoved() { return config::CurrentSettings.options[Option::MipFilter].turnedOff(); }

void ForceMinFilter(TextureParameters& parameters) {
  using enum HwMinFilter;
  const auto forced = ForcedFilter<HwMinFilter>(Option::ForceMinFilter, kMinFilterNames);
  HwMinFilter& filter = parameters.minFilter;
  // A forced mipmapped filter spares a texture that uses none, which may have only its base level.
  if (forced && (parameters.isMipmapped() || *forced <= Nearest)) filter = *forced;
  if (MipmapsAreRemoved() && parameters.isMipmapped())
    filter = filter == NearestMipNearest || filter == LinearMipNearest ? Nearest : Linear;
}

void ForceAnisotropy(TextureParameters& parameters) {
  // The setting is a power of two: 3 gives 8, anything above 4 gives 16, and 0 keeps the
  // application's value.
  const uint32_t level = std::min<uint32_t>(config::CurrentSettings.OGLMaxAnisotropy, 4);
  if (level != 0) parameters.maxAnisotropy = static_cast<float>(1u << level);
}

}  // namespace

TextureParameters DefaultTextureParameters(shader::TextureTarget target) {
  TextureParameters parameters;
  // Rectangle textures have no mipmaps and cannot repeat, so the general defaults would not suit
  // them.
  if (target == shader::TextureTarget::Rectangle) {
    parameters.minFilter = HwMinFilter::Linear;
    parameters.wrap[0] = parameters.wrap[1] = hw::HwWrap::ClampToEdge;
    ForceMinFilter(parameters);
  }
  ForceAnisotropy(parameters);
  return parameters;
}

void ApplyForcedSettings(TextureParameters& parameters, const TextureParameters& before) {
  if (parameters.magFilter != before.magFilter) {
    parameters.magFilter =
        ForcedFilter<hw::HwMagFilter>(Option::ForceMagFilter, kMagFilterNames).value_or(parameters.magFilter);
  }
  // An unchanged filter is left alone, so a newly set option reaches it only when the filter next
  // changes.
  if (parameters.minFilter != before.minFilter) ForceMinFilter(parameters);
  if (MipmapsAreRemoved()) parameters.generateMipmap = false;
  ForceAnisotropy(parameters);
}

}  // namespace vek::gl
