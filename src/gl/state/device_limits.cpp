#include <algorithm>

#include "base/bits.h"
#include "config/settings.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using device::DeviceProperty;

namespace {

constexpr uint32_t kSmallBoardBytes = 256 << 20;
constexpr int32_t kFinestSizeSteps = 16;

DeviceClass Classify(const hw::PixelShaderCaps& caps) {
  if (caps.maxIndirections <= 4) return DeviceClass::FewIndirections;
  return caps.maxInstructions <= 1024 ? DeviceClass::ShortPrograms : DeviceClass::Unified;
}

}  // namespace

void RefreshImplementationLimits(GLStateRecord& state) {
  device::HwContext& hw = *state.links.hw;
  const hw::HwLayerCaps& caps = hw.caps();
  const auto property = [&](DeviceProperty which) {
    return static_cast<int32_t>(device::QueryDeviceProperty(hw, which));
  };
  LimitsGroup& limits = state.limits;

  limits.subPixelPrecision = static_cast<int32_t>(caps.state.sampleGrid);
  limits.subPixelBits = static_cast<int32_t>(CeilLog2(caps.state.sampleGrid));
  limits.sizeGranularity = 2 / static_cast<float>(std::clamp(limits.subPixelPrecision, 1, kFinestSizeSteps));
  limits.aliasedPointSizeRange.max = caps.state.maxPointSize;

  const bool halved = config::CurrentSettings.HalveTextureSizeOnSmallBoards &&
                      device::QueryDeviceProperty(hw, DeviceProperty::VideoMemoryBytes) <= kSmallBoardBytes;
  limits.maxCubeMapTextureSize = property(DeviceProperty::MaxCubeTextureSize);
  limits.maxTextureSize = property(DeviceProperty::MaxTextureSize) / (halved ? 2 : 1);
  limits.textureSizeBits = limits.maxTextureSize ? static_cast<int32_t>(FloorLog2(limits.maxTextureSize)) : -1;
  limits.max3DTextureSize = property(DeviceProperty::MaxVolumeTextureSize);
  limits.maxAnisotropy = caps.texture.maxAnisotropy;

  // A viewport must be able to cover every window that the driver draws to, and the viewport transform takes any
  // size that the targets reach, also where the chip's own viewport limit is lower (2048 on the older class, whose
  // windows reach 4096). Renderbuffers keep that limit.
  const auto viewportSide = [&](uint32_t limit) { return static_cast<int32_t>(std::max(limit, caps.maxTargetSide)); };
  limits.maxViewportDims = {viewportSide(caps.state.maxViewportWidth), viewportSide(caps.state.maxViewportHeight)};
  limits.maxRenderbufferSize = static_cast<int32_t>(caps.state.maxViewportWidth);
  // The software renderer writes every sample of a pixel alike, so where it draws everything it offers no
  // multisampled storage, as it offers no multisampled pixel format.
  limits.maxSamples = config::CurrentSettings.pickSoftwareICD ? 0 : property(DeviceProperty::MaxSamples);
  limits.maxDrawBuffers = std::min(property(DeviceProperty::SubpixelBits), context::kMaxColorAttachments);
  limits.maxElementIndices = property(DeviceProperty::MaxIndices32);

  limits.deviceClass = Classify(caps.pixel);
  limits.twoSidedStencilMasks = caps.state.twoSidedStencilMasks != 0;
}

}  // namespace vek::gl
