/*
 * Checks a pbuffer request against the limits of the config and, for textures, of the device, then
 * creates the surface. When the caller accepts less than it asked for, an oversized request is
 * first cut to the limits, and a failed creation is tried again at smaller sizes until one works
 * or a side reaches 0. One set of rules, made from the size first asked for, governs the cut, the
 * check and the shrinking.
 */
#include <algorithm>
#include <bit>

#include "device/device_properties.h"
#include "wp/display_device.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::wp {

using device::DeviceSetting;

namespace {

using Target = PbufferTexture::Target;

/// A texture that is larger on either side must have power-of-two sides.
constexpr int kLargestFreeSize = 2048;

struct SizeRules {
  int maxWidth;
  int maxHeight;
  bool powerOfTwo = false;
};

SizeRules RulesFor(const WpDisplay& display, const WpConfig& config, const SurfaceRequest& request) {
  SizeRules rules{config.maxPbufferWidth, config.maxPbufferHeight};
  if (request.texture.target == Target::None) return rules;
  const auto limit = [&](DeviceSetting which) {
    return static_cast<int>(device::QueryDeviceSetting(*display.device().device, which));
  };
  rules.maxWidth = std::min(rules.maxWidth, limit(DeviceSetting::MaxTextureWidth));
  rules.maxHeight = std::min(rules.maxHeight, limit(DeviceSetting::MaxTextureHeight));
  // Judged before any cut: a 4096x2048 request stays bound to powers of two even after it is cut
  // to 2048x1024.
  rules.powerOfTwo = request.texture.mipmapped || std::max(request.width, request.height) > kLargestFreeSize;
  return rules;
}

/// A texture keeps its shape.
void CutToLimits(SurfaceRequest& request, const SizeRules& rules) {
  if (request.width <= rules.maxWidth && request.height <= rules.maxHeight) return;
  // Taken before the sides are clamped, which may change it. With both limits 2048, 4096x1024 has
  // aspect 4 and ends as 2048x512.
  const float aspect = static_cast<float>(request.width) / static_cast<float>(request.height);
  request.width = std::min(request.width, rules.maxWidth);
  request.height = std::min(request.height, rules.maxHeight);
  if (request.texture.target == Target::None) return;
  // A long, thin shape would round to 0: 8192x1 cut to 2048 wide gives 0.25, which is held at 1.
  const auto rounded = [](float size) { return std::max(1, static_cast<int>(size + 0.5f)); };
  if (aspect > 1) {
    request.height = rounded(static_cast<float>(request.width) / aspect);
  } else {
    request.width = rounded(static_cast<float>(request.height) * aspect);
  }
}

bool IsAllowed(const SurfaceRequest& request, const SizeRules& rules) {
  const Target target = request.texture.target;
  if (request.width > rules.maxWidth || request.height > rules.maxHeight) return false;
  if ((target == Target::OneD && request.height != 1) || (target == Target::Cube && request.width != request.height))
    return false;
  return !rules.powerOfTwo ||
         (std::has_single_bit<unsigned>(request.width) && std::has_single_bit<unsigned>(request.height));
}

/// A texture shrinks on both sides, a plain pbuffer on one after the other.
void Shrink(SurfaceRequest& request, const SizeRules& rules, int attempt) {
  const Target target = request.texture.target;
  // Halving keeps a power of two. Either way a side of 1 becomes 0, which ends the caller's loop.
  const auto shrink = [&](int& size) { size = rules.powerOfTwo ? size / 2 : size * 3 / 4; };
  // A plain 1000x800 goes to 1000x600, then 750x600. A 1D texture keeps its height of 1.
  if (target != Target::None || attempt % 2 == 1) shrink(request.width);
  if (target == Target::None ? attempt % 2 == 0 : target != Target::OneD) shrink(request.height);
}

}  // namespace

WpHandle WpCreatePbufferSurface(WpDisplay& display, const WpConfig& config, SurfaceRequest request, bool largest) {
  const PbufferTexture& texture = request.texture;
  const bool isTexture = texture.target != Target::None;
  if (request.width <= 0 || request.height <= 0 || isTexture != (texture.format != PbufferTexture::Format::None) ||
      (texture.mipmapped && !isTexture))
    return WpFail(WpError::BadParameter);

  const SizeRules rules = RulesFor(display, config, request);
  if (largest) CutToLimits(request, rules);
  if (!IsAllowed(request, rules)) return WpFail(WpError::BadParameter);

  // Smaller sizes need no new check: they stay within the limits, and cube sides stay equal.
  for (int attempt = 0; request.width > 0 && request.height > 0; Shrink(request, rules, attempt++)) {
    if (const WpHandle surface = display.createSurface(config, request)) return surface;
    if (!largest) break;
  }
  return WpFail(WpError::BadAlloc);
}

}  // namespace vek::wp
