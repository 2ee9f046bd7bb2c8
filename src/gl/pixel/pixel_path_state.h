#pragma once

#include "context/state/color_clamp.h"
#include "gl/pixel/span/image_layout.h"
#include "gl/pixel/span/pixel_maps.h"
#include "gl/pixel/span/transfer.h"

namespace vek::gl {

/// The state that every conversion of pixels reads. The commands check their arguments and write it directly.
struct PixelPathState {
  PixelStoreRecord unpack;
  PixelStoreRecord pack;
  PixelTransferValues transfer;
  PixelMaps maps;
  context::ColorClamp fragmentClamp = context::ColorClamp::FixedOnly;
  context::ColorClamp readClamp = context::ColorClamp::FixedOnly;
  /// The context renders colour indices.
  bool indexMode = false;
};

}  // namespace vek::gl
