#pragma once

#include <cstdint>

namespace vek::wp {

/// How a pbuffer can be used as a texture, and which of its images is drawn to.
struct PbufferTexture {
  enum class Format : uint8_t { None, Rgb, Rgba };
  enum class Target : uint8_t { None, OneD, TwoD, Cube, Rectangle };

  Format format = Format::None;
  Target target = Target::None;
  bool mipmapped = false;
  int level = 0;
  int face = 0;
};

}  // namespace vek::wp
