#pragma once

#include <array>
#include <cstdint>

namespace vek::gl {

/// The pixel format that the context was created for.
struct VisualGroup {
  uint32_t stencilMax() const { return (1u << stencilBits) - 1; }
  /// What a colour index is masked with. It goes by the red bits, whatever the format's index bits.
  uint32_t indexMax() const { return static_cast<uint32_t>((uint64_t{1} << redBits) - 1); }
  bool hasAccumBuffer() const { return accumBits != std::array<int32_t, 4>{}; }

  int32_t redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  int32_t indexBits = 0;
  int32_t depthBits = 0;
  int32_t stencilBits = 0;
  std::array<int32_t, 4> accumBits{};

  bool rgbaMode = false;
  bool indexMode = false;
  bool floatColor = false;
  bool srgbCapable = false;
  bool doubleBuffered = false;
  bool swapByCopy = false;
  bool stereo = false;
  bool multisampled = false;
  int32_t samples = 0;
  /// Which of red, green, blue and alpha can hold negative values.
  std::array<bool, 4> signedChannels{};
};

}  // namespace vek::gl
