#pragma once

#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// A shaded pixel on its way to memory.
struct Fragment {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t coverage = 0;  ///< A bit for each sample.
  bool front = true;
  float depth = 0;  ///< At the centre.
  float depthPerX = 0, depthPerY = 0;
  std::optional<uint8_t> stencilReference;  ///< When the program has its own.
  uint32_t outputMask = 0;                  ///< Which of `colours` the program wrote.
  std::array<Float4, kMaxTargets> colours;
};

/// The component order of the targets that most draws write, whose colours move between channels and components in
/// one shuffle.
enum class ChannelOrder : uint8_t { Same, RedBlueSwapped, Other };

/// The tests, blending and the writes to the targets.
class BackEnd {
 public:
  BackEnd(const DrawState& state, uint64_t& passedSamples);

  void process(const Fragment& fragment);
  /// The same fragment, fully covered and without a slope, at every pixel of `rect`.
  void fill(const PixelRect& rect, Fragment fragment);

 private:
  /// How a write to one target treats what is there.
  struct Merge {
    ElementBits mask;
    bool overwrites;
    ChannelOrder order;
  };

  uint32_t applyAlpha(const Fragment& fragment) const;
  uint32_t testDepthStencil(const Fragment& fragment, uint32_t coverage);
  uint32_t testDepthOfOneSample(const Fragment& fragment, std::byte* element) const;
  uint32_t encodeDepth(float depth) const;
  /// These take the term of one sample of a pixel.
  bool depthIsWhole(const std::byte* first, AddressTerm element) const;
  uint32_t loadDepth(AddressTerm element) const;
  void storeDepth(AddressTerm element, uint32_t value) const;

  void writeColour(unsigned index, const Fragment& fragment, uint32_t coverage, Float4 colour) const;
  Float4 blend(const ColourTarget& target, Float4 source, Float4 destination) const;
  void resolve(const Fragment& fragment) const;
  void copyDepthStencil(const Fragment& fragment) const;

  bool writesNothing(unsigned index) const;
  bool overwritesEverything(const Fragment& fragment) const;
  void overwrite(const PixelRect& rect, const Fragment& fragment);

  const RasterState& raster_;
  const FragmentState& state_;
  uint64_t& passedSamples_;
  std::array<Merge, kMaxTargets> merges_;
  const bool alphaBlendsAlike_;
};

}  // namespace vek::gpu
