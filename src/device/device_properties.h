#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hw/chip/surface_format.h"

namespace vek::device {

class HwContext;
class HwDevice;

/// What can be asked of a context's hardware. The numbers that have no name here are further words of `HwLayerCaps`,
/// whose named fields serve as well.
enum class DeviceProperty : uint32_t {
  MaxViewportSize = 0,  ///< A list of two.
  MaxVolumeTextureSize = 6,
  MaxTextureSize = 7,
  MaxCubeTextureSize = 8,
  SubpixelBits = 10,
  GpuCount = 11,
  LinkMode = 12,
  MaxSamples = 13,
  MaxVertexAttributes = 14,
  SharedWindowBuffers = 15,
  SingleSystemPool = 16,
  MaxVertices = 19,
  MaxIndices8 = 20,
  MaxIndices16 = 21,
  MaxIndices32 = 22,
  MaxClipPlanes = 23,
  ByteFetchSizes = 33,  ///< This and the next three are lists of the component counts that can be fetched.
  ShortFetchSizes = 35,
  HalfFetchSizes = 39,
  FloatFetchSizes = 40,
  FetchAlignment = 42,
  HierarchicalDepth = 43,
  HierarchicalStencil = 44,
  ResolveMasks = 45,
  HierarchicalDepthBothWays = 46,
  OnChipDepthTiles = 47,
  ColorTileSurfaces = 48,
  OcclusionCounterBits = 49,
  FirstFormat = 50,  ///< See `FormatProperty`.
  PitchAlignmentBytes = 137,
  PitchAlignmentElements = 138,
  MaxVaryings = 143,
  ColorVaryings = 144,
  VertexTextureUnits = 148,
  TextureUnits = 149,
  HardwareVertices = 150,
  CodeInGpuMemory = 151,
  FragmentSurfaces = 152,
  FastColorClear = 153,
  FastDepthClear = 154,
  RectangleCopy = 158,
  MemoryCopy = 159,
  ShaderResolve = 162,
  MaskedResolve = 163,
  DmaEngine = 172,
  Tessellator = 184,
  ActiveGpuCount = 185,
  TwoSidedStencilMasks = 188,
  VornChip = 189,
  VideoMemoryBytes = 190,
  PresentState = 191,
  SrgbFramebuffer = 192,
  EarlyYoltChip = 193,
};

/// The property whose value is the format's `format_caps`.
constexpr DeviceProperty FormatProperty(SurfaceFormat format) {
  return DeviceProperty(static_cast<uint32_t>(DeviceProperty::FirstFormat) + static_cast<uint32_t>(format));
}

/// Empty for a property that has no value.
std::vector<uint32_t> QueryDevicePropertyList(HwContext& context, DeviceProperty property);
/// The first value, or 0.
uint32_t QueryDeviceProperty(HwContext& context, DeviceProperty property);

enum class DeviceString : uint32_t { Vendor, Renderer, Version, Extensions, ShortVendor };
std::string_view GetDeviceString(const HwContext& context, DeviceString which);

/// What can be asked of a device before it has a context.
enum class DeviceSetting : uint32_t {
  SharedWindowBuffers,
  SoftwareVertices,
  Clipping,
  MaxViewportWidth,
  MaxViewportHeight,
  LinkModeDetail,
  HasLinkAperture,
  LinkReserved,
  IsFamily13,
  YoltChip,
  Samples1,
  Samples2,
  Samples4,
  Samples6,
  Samples8,
  MultisampleTrait,
  MaxTextureWidth,
  MaxTextureHeight,
  DisplayInUse,
  SrgbFramebuffer,
  RendersPackedFloat,
  RendersSharedExponent,
  DmaEngine,
};

uint32_t QueryDeviceSetting(const HwDevice& device, DeviceSetting setting);

/// True for 0 and 1, and for those of 2, 4, 6 and 8 that the chip has.
bool IsSampleCountSupported(const HwDevice& device, uint32_t samples);

}  // namespace vek::device
