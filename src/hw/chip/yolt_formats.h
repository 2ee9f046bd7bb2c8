#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/chip_family.h"
#include "hw/chip/data_format.h"
#include "hw/chip/surface_format.h"

namespace vek::yolt {

/// How a Yolt chip samples and renders one surface format. All zero for a format that the chip lacks.
struct FormatRecord {
  uint32_t code = 0;  ///< See `format_caps`.
  DataFormat dataFormat = DataFormat::Invalid;
  ChannelSelects selects{};
  ChannelSelects borderSelects{};  ///< For each component, the channel of the border colour that it takes.
  bool depthOrdered = false;       ///< A tiled texture has its elements in the order of depth targets.
  bool fullRange = false;          ///< The most negative number is not clamped to -1.

  DataFormat targetFormat = DataFormat::Invalid;
  ColorSwap swap = ColorSwap::Standard;
  bool roundable = false;  ///< The target follows the context's rounding mode.
  bool blendsInFloat = false;
  ColorNumberType numberType = ColorNumberType::Unorm;
  bool bypassesBlend = false;
  DepthFormat depthFormat = DepthFormat::Invalid;
};

FormatRecord FormatRecordFor(ChipFamily family, SurfaceFormat format);

}  // namespace vek::yolt
