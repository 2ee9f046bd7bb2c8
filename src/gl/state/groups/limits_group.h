#pragma once

#include <array>
#include <cstdint>

namespace vek::gl {

struct SizeRange {
  float min = 1, max = 1;
};

/// The classes of GPU that glGetCapabilityvQEL tells apart, by the values that it reports.
enum class DeviceClass : uint32_t { FewIndirections = 0x414A, ShortPrograms = 0x7100, Unified = 0x9400 };

/// The limits that come from the device, filled by `RefreshImplementationLimits`. The fixed ones are in "limits.h".
struct LimitsGroup {
  /// Steps to a pixel, and the bits that they need.
  int32_t subPixelPrecision = 0;
  int32_t subPixelBits = 0;

  int32_t maxTextureSize = 0;
  /// The highest level of a texture of the largest size.
  int32_t textureSizeBits = -1;
  int32_t max3DTextureSize = 0;
  int32_t maxCubeMapTextureSize = 0;
  float maxAnisotropy = 1;

  std::array<int32_t, 2> maxViewportDims{};
  int32_t maxRenderbufferSize = 0;
  int32_t maxSamples = 0;
  int32_t maxDrawBuffers = 0;
  int32_t maxElementIndices = 0;

  SizeRange aliasedPointSizeRange;
  SizeRange smoothPointSizeRange = {1, 63};
  SizeRange aliasedLineWidthRange = {1, 128};
  SizeRange smoothLineWidthRange = {1, 63};
  /// Of point sizes and line widths alike.
  float sizeGranularity = 1;

  DeviceClass deviceClass = DeviceClass::Unified;
  /// Whether back faces can have their own stencil function and operations, and their own reference and masks.
  bool twoSidedStencilFunctions = true;
  bool twoSidedStencilMasks = true;
};

}  // namespace vek::gl
