#pragma once

#include <deque>

#include "gl/state/state_record.h"
#include "swrast/fragment/sw_surface.h"

namespace vek::swrast {

/// A fragment as the fragment program leaves it.
struct SwFragment {
  int32_t x, y;
  context::Face face;
  double depth;
  /// By output.
  std::array<Vec4, context::kMaxColorAttachments> colors = {};
};

/// The tests, blending and the stores into the draw framebuffer. Needs a `NamespaceSection` for all its life.
class FragmentOperations {
 public:
  explicit FragmentOperations(const context::ContextLinks& context);
  ~FragmentOperations();

  /// The scissor rectangle within the buffers. Every pixel given to the functions below must lie in it.
  PixelBounds bounds() const { return bounds_; }
  /// The least difference of depths that the buffer holds; 0 without one.
  double depthStep() const { return depthStencil_ ? 1.0 / depthStencil_->depthMax() : 0; }
  bool hasFloatTarget() const;

  /// Whether the fragment passed the tests.
  bool store(const SwFragment& fragment);
  /// Adds to the fragments that passed, which the running occlusion query gets at the end.
  void countPassed(uint64_t fragments) { passed_ += fragments; }
  /// Reads the rows from `bottom` up to `top` of every buffer.
  void prepareRows(int32_t bottom, int32_t top);
  /// Writes back the rows from `bottom` up to `top` of every buffer that can be locked, which the draw touches no more.
  void finishRows(int32_t bottom, int32_t top);
  /// These two go through the write masks, with no test.
  void writeDepth(int32_t x, int32_t y, double depth);
  void writeStencil(int32_t x, int32_t y, uint32_t value);

 private:
  struct ColorTarget {
    ColorTarget(const context::ContextLinks& context, const gl::TargetSurfaces& surfaces, context::ColorBuffer buffer,
                uint8_t fromOutput, bool srgbWrites)
        : surface(context, surfaces, buffer),
          output(fromOutput),
          srgb(srgbWrites && surface.takesSrgbWrites()),
          steps(surface.colorSteps()) {}

    SwSurface surface;
    uint8_t output;
    /// Blends in linear light and stores sRGB-encoded colours.
    bool srgb;
    /// Of each channel, where the buffer is fixed-point; colour indices take eight bits.
    std::array<float, 4> steps;
  };

  bool testsDepth() const;
  bool testsStencil() const;
  /// Whether the fragments read the depth and stencil buffer.
  bool testsDepthOrStencil() const { return testsDepth() || testsStencil(); }
  bool passesAlphaTest(float alpha) const;
  bool passesDepthAndStencil(const SwFragment& fragment);
  Vec4 blend(const Vec4& source, const Vec4& destination, bool clamps) const;
  void writeColor(ColorTarget& target, int32_t x, int32_t y, Vec4 color) const;

  const gl::GLStateRecord& state_;
  const gl::FragmentOpsGroup& ops_;
  std::deque<ColorTarget> colors_;
  std::optional<SwSurface> depthStencil_;
  bool hasDepth_ = false;
  bool hasStencil_ = false;
  /// Alpha to one while multisampling: the tests, blending and the targets see alpha 1.
  bool alphaIsOne_ = false;
  /// Whether a colour written owes anything to the one there: through blending, a logic operation or a write mask.
  /// Where it does not, the colour buffers are not read.
  bool readsColors_ = true;
  PixelBounds bounds_;
  /// Fragments that passed the tests, for the running occlusion query.
  uint64_t passed_ = 0;
};

}  // namespace vek::swrast
