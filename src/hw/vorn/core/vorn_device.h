#pragma once

#include <cstdint>

#include "hw/chip/vorn/formats.h"
#include "hw/state_layer.h"
#include "hw/vorn/core/register_image.h"

namespace vek::vorn {

/// The slots of `DeviceAdapterRecord::registerValues`.
enum class Readback : uint32_t {
  PipeConfig,     ///< Register 0x1006: the pipe class in bits 1-3.
  MemoryConfigA,  ///< Read through an index register: where banks and channels are.
  MemoryConfigB,
  MemoryBase,  ///< Register 0x8F: where GPU memory starts in the GPU's address space.
  MemoryTop,
  PipeMask,    ///< Family 11: the pipes that are present.
  TileConfig,  ///< Family 14: bit 31 selects 64-byte micro tiles.
  Count,
};

/// How the layer's counters and large layouts differ between families.
enum class CounterClass : uint8_t { Early, Middle, Wide };

/// Everything in which the families differ, as one row each. Families 2, 3 and 8 take the values of family 0.
struct FamilyTraits {
  /// Families 4-12 and 14: the later set of replacements, and the large surface layouts.
  bool later = false;
  /// Families 9-12: more state registers, wider programs, layouts by address equations.
  bool wide = false;
  /// Families 9-12 and 14: the display, closing and cache-flush writes of the wide chips.
  bool wideStream = false;
  /// Families 14 and 15 have depth tile buffers only.
  bool depthTilesOnly = false;
  /// Families 14 and 15 set the vertex bypass bit in the state image.
  bool bypassInImage = false;
  CounterClass counters = CounterClass::Early;
  /// Two pipe units always, or only with a pipe class of 4.
  bool pipeUnitsFollowClass = false;
};

const FamilyTraits& TraitsOf(ChipFamily family);

/// From bits 1-3 of the pipe configuration: 1 to 4.
uint32_t PipeClassOf(uint32_t pipeConfig);

class Device final : public hw::HwLayerDevice {
 public:
  Device(ChipFamily family, const hw::DeviceAdapterRecord& adapter, const hw::OverrideBlock& overrides);

  std::unique_ptr<hw::HwLayerContext> createContext() const override;

  uint32_t readback(Readback slot) const { return adapter.registerValues[static_cast<size_t>(slot)]; }
  const FormatRecord& format(SurfaceFormat which) const { return formats[static_cast<size_t>(which)]; }

  const FamilyTraits& traits;
  const uint32_t pipeClass;
  const RegisterImage image;
  const RegisterDefaults defaults;
  const FormatTable formats;

  /// The set-up unit's second pair of lookup tables is in use.
  bool alternateSetupTables() const { return overrides.words[11] != 0; }
};

}  // namespace vek::vorn
