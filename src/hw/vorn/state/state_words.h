#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "hw/chip/surface_format.h"

namespace vek::vorn {

/// What the state entries remember of a context beyond its register image: the values that one register's write
/// depends on but another entry sets, and what the targets last bound.
struct StateWords {
  // Alpha, coverage and sample masks.
  bool alphaTestEnable = false;
  float alphaReference = 0;
  bool explicitSampleMask = false;  ///< The sample coverage's mask holds instead of the sample count's.
  /// The samples of each pixel that a draw made a group of samples at a time may write, six bits for every pixel of
  /// a quad; every sample for all other draws. It meets the mask of the coverage or of the sample count.
  uint32_t drawnSamples = 0xFFFFFF;
  /// A sample coverage has been given: its mask is worked out for the sample count of the targets it draws to. Until
  /// then the explicit mask covers every sample.
  bool maskFromCoverage = false;
  float coverageValue = 1;
  bool coverageInvert = false;
  bool multisampleEnable = false;
  uint32_t sampleCount = 1;
  /// Depth-only clears take the colour clear value in the depth unit's clear register.
  bool clearSelect = false;
  uint32_t multiGpuMode = 0;  ///< 4: two GPUs that draw alternate samples.

  // What the bound targets are.
  SurfaceFormat currentFormat = SurfaceFormat::Rgba8;
  std::array<uint32_t, 4> targetFormatCodes{};  ///< The colour unit's format code of each target.
  bool floatTarget = false;
  bool targetHoldsFloats = false;  ///< Of the set last written: see `ColorTargetRegs::holdsFloats`.
  uint32_t colorsBound = 0;        ///< How many colour targets the live set has.
  uint32_t colorMask = 0xF;
  uint32_t ditherMode = 0;

  // Blending: the forced alpha factor, and the last colour word of each entry for the cache flush before a read.
  bool alphaFactorForced = false;
  std::array<std::optional<uint32_t>, 2> lastBlendWord{};
  /// The colour and alpha equations as they were asked for, before a float target took their forms that do not clamp.
  std::array<uint32_t, 2> blendEquations{};

  // The pixel unit: the first code-configuration value and the first control value of the bound program.
  uint32_t pixelCodeConfig = 0;
  uint32_t pixelControl = 0;

  /// The texture cache's share of each unit, as the bits 27-31 of its format register.
  std::vector<uint8_t> unitSlotMap;

  /// The last values of the registers that entries merge fields into and the state image does not hold.
  std::unordered_map<uint32_t, uint32_t> registers;
};

}  // namespace vek::vorn
