#pragma once

#include "gpu/pipeline/draw_state.h"
#include "gpu/pipeline/element_runs.h"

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
  uint32_t outputMask = 0;                  ///< Which of `colors` the program wrote.
  std::array<Float4, kMaxTargets> colors;
};

/// Four pixels as the rasteriser hands them on: (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1). The pixel program's
/// outputs for the i-th quad of a batch are in lanes 4 i to 4 i + 3.
struct FragmentQuad {
  int x, y;
  uint32_t coverage;  ///< A byte of samples for each pixel.
  bool front;
  std::array<float, 4> depths;
  float depthPerX, depthPerY;
};

/// The lanes of a batch whose pixels have a sample covered.
LaneMask CoveredLanes(std::span<const FragmentQuad> quads);

/// The fragment of lane `lane` of a batch, whose quad is `quad`.
void MakeFragment(const FragmentQuad& quad, const PixelOutputs& outputs, unsigned lane, Fragment& fragment);

/// The component order of the targets that most draws write, whose colours move between channels and components in
/// one shuffle.
enum class ChannelOrder : uint8_t { Same, RedBlueSwapped, Other };

/// The tests, blending and the writes to the targets.
class BackEnd {
 public:
  BackEnd(const DrawState& state, uint64_t& passedSamples);

  void process(const Fragment& fragment);
  /// The fragments of a batch of shaded quads, in the order of their lanes: those that are covered and not killed.
  /// Returns how many there were.
  uint64_t process(std::span<const FragmentQuad> quads, const PixelOutputs& outputs);
  /// The same fragment, fully covered and without a slope, at every pixel of `rect`.
  void fill(const PixelRect& rect, Fragment fragment);

  /// Whether nothing that is stored has a say in what `fill` of this fragment writes, as in a clear: each pixel then
  /// takes the same bits wherever the rectangle is cut.
  bool overwritesEverything(const Fragment& fragment) const;
  /// `fill` of such a fragment, with the rows of `rect` shared among the pool's workers.
  void overwriteInBands(WorkerPool& workers, const PixelRect& rect, const Fragment& fragment);

 private:
  using PlainRoad = void (BackEnd::*)(std::span<const FragmentQuad>, const PixelOutputs&, LaneMask);

  /// How a write to one target treats what is there.
  struct Merge {
    ElementBits mask;
    bool overwrites;
    ChannelOrder order;
    /// A normalised target blends a source and a constant that lie within its range: the least of which is `low`.
    std::optional<float> low;
    Float4 constant;
  };

  /// A depth sample on its way to the test: the incoming value and the element that it meets, found once for the
  /// load and the store. `first` is null without a depth surface.
  struct SampleDepth {
    uint32_t incoming = 0;
    AddressTerm term;
    std::byte* first = nullptr;
    bool whole = false;
  };
  /// The terms of one row of the single-sample surfaces.
  struct Row {
    uint32_t y = 0;
    AddressTerm depth, stencil;
    std::array<AddressTerm, kMaxTargets> colors;
  };
  /// The two rows of the quad row met last: the quads beside each other in a row share their terms.
  struct QuadRows {
    std::array<Row, 2> rows{};
    int y = -1;
  };

  PlainRoad choosePlainRoad() const;
  uint32_t applyAlpha(const Fragment& fragment) const;
  uint32_t applyAlpha(const LaneVector* color0, unsigned lane) const;
  uint32_t applyAlpha(float written) const;
  uint32_t testDepthStencil(const Fragment& fragment, uint32_t coverage);
  SampleDepth findDepth(AddressTerm element, float depth) const;
  bool testDepth(const SampleDepth& depth) const;
  bool testSample(const StencilFace& face, uint8_t reference, std::byte* stencil, const SampleDepth& depth);
  Row rowAt(uint32_t y) const;
  const Row& rowOfLane(QuadRows& rows, const FragmentQuad& quad, unsigned lane) const;
  bool testPixel(const Row& row, uint32_t x, const StencilFace& face, uint8_t reference, float depth);
  template <class ColorOf>
  void writePixel(const Row& row, uint32_t x, ColorOf colorOf);
  template <class Addressing>
  static PlainRoad plainRoadFor(uint32_t depthBytes, ChannelOrder order);
  template <uint32_t kDepthBytes, ChannelOrder kOrder, class Addressing>
  void drawPlain(std::span<const FragmentQuad> quads, const PixelOutputs& outputs, LaneMask lanes);
  std::array<Float4, 4> blendQuad(unsigned index, std::array<Float4, 4> source,
                                  const std::array<Float4, 4>& destination) const;
  void fillByRows(const PixelRect& rect, const Fragment& fragment);
  uint32_t testDepthOfOneSample(const Fragment& fragment, std::byte* element) const;
  uint32_t encodeDepth(float depth) const;
  Int4 encodeIntegerDepths(Float4 depths) const;
  /// These take the term of one sample of a pixel.
  bool depthIsWhole(const std::byte* first, AddressTerm element) const;
  uint32_t loadDepth(AddressTerm element) const;
  void storeDepth(AddressTerm element, uint32_t value) const;

  void copySample(const Fragment& fragment) const;
  void writeColor(unsigned index, uint32_t x, uint32_t y, uint32_t coverage, Float4 color) const;
  void writeElement(unsigned index, std::byte* element, Float4 color) const;
  Float4 blend(unsigned index, Float4 source, Float4 destination) const;
  void resolve(const Fragment& fragment) const;
  void copyDepthStencil(const Fragment& fragment) const;

  /// The surfaces that an overwrite fills, and the bits that their elements take, which the fills point at.
  struct Overwrite {
    std::array<ElementFill, kMaxTargets + 2> fills;
    size_t count = 0;
    uint32_t depth = 0;
    std::byte stencil{};
    std::array<ElementBits, kMaxTargets> colors;

    Overwrite() = default;
    Overwrite(const Overwrite&) = delete;
    Overwrite& operator=(const Overwrite&) = delete;
    std::span<const ElementFill> all() const { return std::span(fills).first(count); }
  };

  bool writesNothing(unsigned index) const;
  void overwrite(const PixelRect& rect, const Fragment& fragment);
  void prepareOverwrite(const Fragment& fragment, Overwrite& into) const;

  const RasterState& raster_;
  const FragmentState& state_;
  uint64_t& passedSamples_;
  std::array<Merge, kMaxTargets> merges_;
  const bool alphaBlendsAlike_;
  /// The largest value of a fixed-point depth element.
  const double depthSteps_;
  /// Whether fragments are tested and written a pixel at a time, by rows of the surfaces: one sample, drawn by the
  /// program.
  const bool testsByRows_;
  /// For the pixels of most draws, which meet no stencil and no alpha test and go whole into targets of four bytes
  /// in one of the common orders: a road chosen once, with what they need known when it is compiled.
  PlainRoad plainRoad_ = nullptr;
};

}  // namespace vek::gpu
