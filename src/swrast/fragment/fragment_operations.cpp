/*
 * Carries out GL's per-fragment operations in software on the draw framebuffer's surfaces. The
 * constructor gathers the surfaces, narrows `bounds_` to the area they share and the scissor box,
 * and decides whether colours must be read back. `store` then takes a fragment through the alpha
 * test, the stencil and depth tests, and for each colour target through blending, sRGB encoding,
 * logic operation and masks. `writeDepth` and `writeStencil` go past the tests. No method here
 * compares its coordinates with `bounds_`, so that is left to the callers.
 */
#include "swrast/fragment/fragment_operations.h"

#include <cmath>

#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/hardware_state.h"
#include "gl/state/occlusion_queries.h"
#include "gl/state/query_state.h"
#include "swrast/shader/sw_arithmetic.h"
#include "swrast/srgb.h"

namespace vek::swrast {

using gl::Enable;

namespace {

constexpr float kByteMax = 255;

/// From GL_NEVER on, the comparisons count through the sets of less, equal and greater.
template <class T>
bool Passes(GLenum function, T left, T right) {
  // Bit 0 stands for less, bit 1 for equal and bit 2 for greater. GL_LEQUAL is GL_NEVER + 3,
  // binary 011, so it passes on less or equal; GL_ALWAYS has all three bits.
  return (function - GL_NEVER) & (left < right ? 1 : left == right ? 2 : 4);
}

/// From GL_CLEAR on, the operations count through the truth tables.
uint32_t ApplyLogicOp(GLenum operation, uint32_t source, uint32_t destination) {
  // One row for each pairing of a source bit with a destination bit. GL_XOR is GL_CLEAR + 6, which
  // picks rows 1 and 2, the bits set in just one operand. The complements also set bits above the
  // channel's width, which `Merged` cuts off.
  const uint32_t rows[] = {source & destination, source & ~destination, ~source & destination, ~source & ~destination};
  uint32_t result = 0;
  for (const unsigned row : SetBits(operation - GL_CLEAR)) result |= rows[row];
  return result;
}

uint8_t ApplyStencilOp(GLenum operation, uint8_t value, uint8_t reference) {
  switch (operation) {
    case GL_ZERO: return 0;
    case GL_REPLACE: return reference;
    case GL_INCR: return value == UINT8_MAX ? value : value + 1;
    case GL_DECR: return value == 0 ? value : value - 1;
    // The conversion to the return type does the wrapping: 255 + 1 becomes 0, and 0 - 1 below
    // becomes 255.
    case GL_INCR_WRAP: return value + 1;
    case GL_DECR_WRAP: return value - 1;
    case GL_INVERT: return ~value;
    default: return value;
  }
}

/// The bits of `value` that `mask` selects over those of `old`, within a field whose largest value is `largest`.
float Merged(uint32_t old, uint32_t value, uint32_t mask, uint32_t largest = UINT8_MAX) {
  // With old 0xF0, value 0x0F and mask 0x3C, 0xC0 stays and 0x0C comes in, which gives 0xCC.
  return static_cast<float>(((old & ~mask) | (value & mask)) & largest);
}
/// A channel of [0, 1] in whole steps of 1/`steps`, rounded to the nearest.
uint32_t ToSteps(float value, float steps) { return static_cast<uint32_t>(Saturated(value) * steps + 0.5f); }

// Alpha is linear in an sRGB buffer too, so both conversions leave channel 3 alone.
Vec4 SrgbToLinear(Vec4 color) {
  for (int c = 0; c < 3; ++c) color[c] = DecodeSrgb(color[c]);
  return color;
}
Vec4 LinearToSrgb(Vec4 color) {
  // Blending can leave [0, 1], so each channel is clamped before it is encoded.
  for (int c = 0; c < 3; ++c) color[c] = EncodeSrgb(Saturated(color[c]));
  return color;
}

float BlendFactor(GLenum factor, int c, const Vec4& source, const Vec4& destination, const Vec4& constant) {
  switch (factor) {
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return source[c];
    case GL_ONE_MINUS_SRC_COLOR: return 1 - source[c];
    case GL_DST_COLOR: return destination[c];
    case GL_ONE_MINUS_DST_COLOR: return 1 - destination[c];
    case GL_CONSTANT_COLOR: return constant[c];
    case GL_ONE_MINUS_CONSTANT_COLOR: return 1 - constant[c];
    case GL_SRC_ALPHA: return source[3];
    case GL_ONE_MINUS_SRC_ALPHA: return 1 - source[3];
    case GL_DST_ALPHA: return destination[3];
    case GL_ONE_MINUS_DST_ALPHA: return 1 - destination[3];
    case GL_CONSTANT_ALPHA: return constant[3];
    case GL_ONE_MINUS_CONSTANT_ALPHA: return 1 - constant[3];
    // Limits the source to the room left in the destination's alpha: with source alpha 0.75 and
    // destination alpha 0.5 the factor is 0.5. For the alpha channel itself it is 1.
    case GL_SRC_ALPHA_SATURATE: return c == 3 ? 1 : std::min(source[3], 1 - destination[3]);
    // GL_ZERO ends here as well.
    default: return 0;
  }
}

// Each edge is clamped into the old bounds, and right and top start from the new left and bottom,
// so a miss gives an empty box and not an inverted one. Bounds of 0 to 100 cut by 120 to 150
// become 100 to 100.
void Intersect(PixelBounds& bounds, int64_t left, int64_t bottom, int64_t right, int64_t top) {
  bounds.left = static_cast<int32_t>(std::clamp<int64_t>(left, bounds.left, bounds.right));
  bounds.bottom = static_cast<int32_t>(std::clamp<int64_t>(bottom, bounds.bottom, bounds.top));
  bounds.right = static_cast<int32_t>(std::clamp<int64_t>(right, bounds.left, bounds.right));
  bounds.top = static_cast<int32_t>(std::clamp<int64_t>(top, bounds.bottom, bounds.top));
}

}  // namespace

FragmentOperations::FragmentOperations(const context::ContextLinks& context)
    : state_(*context.state),
      ops_(state_.fragmentOps),
      alphaIsOne_(gl::IsMultisampling(state_) && state_.appliedEnables[Enable::SampleAlphaToOne]) {
  const gl::FramebufferObject& framebuffer = gl::Framebuffers(context).draw();
  // Starts without a limit, so that the first surface sets the size and each further one can only
  // shrink it.
  if (framebuffer.firstTarget()) bounds_ = {0, 0, INT32_MAX, INT32_MAX};
  const auto limitTo = [this](const SwSurface& surface) {
    const PixelBounds own = surface.bounds();
    Intersect(bounds_, own.left, own.bottom, own.right, own.top);
  };

  if (const gl::TargetSurfaces& depth = framebuffer.depthStencil()) {
    limitTo(depthStencil_.emplace(context, depth, context::ColorBuffer::None));
    const bool isWindow = gl::Framebuffers(context).isWindow(framebuffer);
    // Depth and stencil share one surface object, which exists even if only one of them is there,
    // so each is looked up by itself: in the visual for a window, in the attachments otherwise.
    hasDepth_ =
        isWindow ? state_.visual.depthBits > 0 : bool(framebuffer.attachment(gl::AttachmentPoint::Depth).surfaces);
    hasStencil_ =
        isWindow ? state_.visual.stencilBits > 0 : bool(framebuffer.attachment(gl::AttachmentPoint::Stencil).surfaces);
  }
  // Only a device that offers sRGB framebuffers writes them, as its GPU does.
  const bool srgbWrites = !state_.visual.indexMode && state_.appliedEnables[Enable::FramebufferSrgb] &&
                          device::QueryDeviceProperty(*context.hw, device::DeviceProperty::SrgbFramebuffer) != 0;
  const context::DrawBufferSelection& selection = framebuffer.drawBuffers();
  for (size_t slot = 0; slot < selection.buffers.size(); ++slot) {
    // A slot without a surface is skipped, so an index into `colors_` is not a slot number; each
    // target keeps the output that feeds it.
    if (const gl::TargetSurfaces& color = framebuffer.color(selection.buffers[slot])) {
      limitTo(
          colors_.emplace_back(context, color, selection.buffers[slot], selection.outputs[slot], srgbWrites).surface);
    }
  }
  // With nothing to write to, the bounds become empty.
  if (colors_.empty() && !depthStencil_) bounds_ = {};
  const bool indices = state_.visual.indexMode;
  const bool logicOp = state_.appliedEnables[indices ? Enable::IndexLogicOp : Enable::ColorLogicOp];
  const context::ColorMask& mask = state_.framebuffer.applied.colorMask;
  // Only the low eight bits of the index mask count, since an index is written as eight bits.
  const bool masked = indices ? (~state_.framebuffer.indexWriteMask & static_cast<uint32_t>(kByteMax)) != 0
                              : !std::ranges::all_of(mask, [](bool channel) { return channel; });
  // Must cover every case in which `writeColor` uses the old colour, because without this flag it
  // works from zeros and overwrites the pixel.
  readsColors_ = logicOp || masked || (!indices && state_.appliedEnables[Enable::Blend]);
  // A draw that tests neither depth nor stencil leaves their buffer unopened; the pixel operations that write it past
  // the tests open it at their first write.
  for (ColorTarget& target : colors_) target.surface.open();
  if (depthStencil_ && !testsStencil()) depthStencil_->leaveStencil();
  if (testsDepthOrStencil()) depthStencil_->open();

  const context::WindowRect& box = ops_.scissor;
  // The sums are taken in 64 bits, as x + width can exceed the range of an int32_t.
  if (state_.appliedEnables[Enable::ScissorTest])
    Intersect(bounds_, box.x, box.y, int64_t{box.x} + box.width, int64_t{box.y} + box.height);
}

FragmentOperations::~FragmentOperations() {
  const gl::OcclusionQueries* queries = state_.links.queries ? state_.links.queries->occlusion.get() : nullptr;
  if (passed_ == 0 || !queries || queries->activeName == 0) return;
  if (device::HwOcclusionQuery* query = queries->find(queries->activeName)) query->addSamples(passed_);
}

// The first colour target answers for all of them.
bool FragmentOperations::hasFloatTarget() const { return !colors_.empty() && colors_.front().surface.holdsFloats(); }

// The alpha test comes first, so a fragment that fails it changes neither stencil nor depth. One
// that fails the stencil or depth test may still have updated the stencil. The alpha of output 0
// decides for all targets.
bool FragmentOperations::store(const SwFragment& fragment) {
  if (!passesAlphaTest(alphaIsOne_ ? 1.0f : fragment.colors[0][3]) || !passesDepthAndStencil(fragment)) return false;
  for (ColorTarget& target : colors_) {
    Vec4 color = fragment.colors[target.output];
    if (alphaIsOne_) color[3] = 1;
    writeColor(target, fragment.x, fragment.y, color);
  }
  return true;
}

void FragmentOperations::prepareRows(int32_t bottom, int32_t top) {
  if (testsDepthOrStencil()) depthStencil_->prepareRows(bottom, top);
  for (ColorTarget& target : colors_) target.surface.prepareRows(bottom, top);
}

// Covers the depth and stencil surface even when no test is on, unlike `prepareRows`, since
// `writeDepth` and `writeStencil` can write it without a test.
void FragmentOperations::finishRows(int32_t bottom, int32_t top) {
  if (depthStencil_) depthStencil_->finishRows(bottom, top);
  for (ColorTarget& target : colors_) target.surface.finishRows(bottom, top);
}

bool FragmentOperations::passesAlphaTest(float alpha) const {
  // The margin keeps a whole number of steps from falling to the one below.
  const auto level = [](float value) { return static_cast<int>(Saturated(value) * kByteMax + 1e-3f); };
  // Both sides are cut down to whole steps of 1/255 before they are compared: alpha 0.501 and
  // reference 0.5 both give 127, so GL_GREATER fails. Colour indexes have no alpha and pass.
  return !state_.appliedEnables[Enable::AlphaTest] || state_.visual.indexMode ||
         Passes(ops_.alphaTest.func, level(alpha), level(ops_.alphaTest.ref));
}

// `hasDepth_` and `hasStencil_` are assigned only where the constructor fills `depthStencil_`, so
// a true answer here means that it may be dereferenced.
bool FragmentOperations::testsDepth() const { return hasDepth_ && state_.appliedEnables[Enable::DepthTest]; }
bool FragmentOperations::testsStencil() const { return hasStencil_ && state_.appliedEnables[Enable::StencilTest]; }

// Loads the stored pair once, with depth in element 0 and stencil in element 1, decides both
// tests, and stores the pair at most once.
bool FragmentOperations::passesDepthAndStencil(const SwFragment& fragment) {
  const bool testsDepth = this->testsDepth(), testsStencil = this->testsStencil();
  if (!testsDepth && !testsStencil) return true;

  const Vec4 before = depthStencil_->load(fragment.x, fragment.y);
  // The stored depth is in whole steps, so the fragment's is brought to the same scale: 0.5 with a
  // maximum of 65535 becomes 32768. A NaN fails the comparison with 0 and counts as 0.
  const auto depth = static_cast<float>(
      std::round((fragment.depth > 0 ? std::min(fragment.depth, 1.0) : 0) * depthStencil_->depthMax()));
  const auto stencil = static_cast<uint8_t>(before[1]);
  const gl::StencilTest& test = ops_.stencilTest[fragment.face];
  const auto reference = static_cast<uint8_t>(test.ref);
  // The reference stands on the left, as GL defines it: GL_LESS passes when the masked reference
  // is less than the masked stored value.
  const bool stencilPasses = !testsStencil || Passes(test.func, reference & test.valueMask, stencil & test.valueMask);
  const bool passes = stencilPasses && (!testsDepth || Passes(ops_.applied.depthFunc, depth, before[0]));

  Vec4 after = before;
  // Depth is written only while the depth test is on; with it off, GL leaves the buffer alone
  // whatever the mask says.
  if (passes && testsDepth && state_.framebuffer.applied.depthMask) after[0] = depth;
  if (testsStencil) {
    const gl::StencilOps& choices = ops_.stencilOps[fragment.face];
    // A failed stencil test picks `fail`, a failed depth test after it `depthFail`. Without a
    // depth test, passing the stencil test is enough for `depthPass`.
    const GLenum operation = passes ? choices.depthPass : stencilPasses ? choices.depthFail : choices.fail;
    after[1] = Merged(stencil, ApplyStencilOp(operation, stencil, reference),
                      state_.framebuffer.stencilWriteMask[fragment.face]);
  }
  // Skips the store when nothing changed, for instance with GL_KEEP and the depth mask off.
  if (after != before) depthStencil_->store(fragment.x, fragment.y, after);
  return passes;
}

void FragmentOperations::writeDepth(int32_t x, int32_t y, double depth) {
  if (!hasDepth_ || !state_.framebuffer.depthMask) return;
  // A store replaces both values, so the stencil is loaded and put back. The depth is scaled as it
  // comes, without the clamp that a fragment's gets.
  depthStencil_->store(
      x, y, {static_cast<float>(std::round(depth * depthStencil_->depthMax())), depthStencil_->load(x, y)[1]});
}

void FragmentOperations::writeStencil(int32_t x, int32_t y, uint32_t value) {
  if (!hasStencil_) return;
  // Comes before the load, because the constructor calls `leaveStencil` when no stencil test is
  // on.
  depthStencil_->takeStencil();
  const Vec4 before = depthStencil_->load(x, y);
  // Pixels written this way have no facing, so the front mask applies.
  depthStencil_->store(x, y,
                       {before[0], Merged(static_cast<uint32_t>(before[1]), value,
                                          state_.framebuffer.stencilWriteMask[context::kFront])});
}

Vec4 FragmentOperations::blend(const Vec4& source, const Vec4& destination, bool clamps) const {
  const Vec4 constant = clamps ? Saturated(gl::BlendConstant(state_)) : gl::BlendConstant(state_);
  const gl::BlendFactors& factors = ops_.applied.blendFactors;
  Vec4 result;
  for (int c = 0; c < 4; ++c) {
    const float incoming =
        source[c] * BlendFactor(c < 3 ? factors.srcRgb : factors.srcAlpha, c, source, destination, constant);
    const float present =
        destination[c] * BlendFactor(c < 3 ? factors.dstRgb : factors.dstAlpha, c, source, destination, constant);
    switch (c < 3 ? ops_.blendEquations.rgb : ops_.blendEquations.alpha) {
      case GL_FUNC_SUBTRACT: result[c] = incoming - present; break;
      case GL_FUNC_REVERSE_SUBTRACT: result[c] = present - incoming; break;
      // GL_MIN and GL_MAX compare the plain colours and ignore the factors.
      case GL_MIN: result[c] = std::min(source[c], destination[c]); break;
      case GL_MAX: result[c] = std::max(source[c], destination[c]); break;
      default: result[c] = incoming + present; break;
    }
  }
  return result;
}

void FragmentOperations::writeColor(ColorTarget& target, int32_t x, int32_t y, Vec4 color) const {
  SwSurface& surface = target.surface;
  const bool indices = state_.visual.indexMode;
  const bool fixedPoint = !surface.holdsFloats();
  const bool logicOp = state_.appliedEnables[indices ? Enable::IndexLogicOp : Enable::ColorLogicOp];
  // Unread, the colour there takes no part below.
  const Vec4 before = readsColors_ ? surface.load(x, y) : Vec4{};
  // Fixed-point targets take their source clamped before blending; float targets keep values
  // outside [0, 1].
  if (fixedPoint) color = Saturated(color);
  // An sRGB target blends in linear light; the logic operation and the masks see the encoded colour.
  if (!logicOp && !indices && state_.appliedEnables[Enable::Blend])
    color = blend(color, target.srgb ? SrgbToLinear(before) : before, fixedPoint);
  if (target.srgb) color = LinearToSrgb(color);

  for (int c = 0; c < 4; ++c) {
    if (fixedPoint) {
      // An index travels as a fraction of 255, a colour channel in the steps of its own width.
      const float steps = indices ? kByteMax : target.steps[c];
      const uint32_t old = ToSteps(before[c], steps);
      const uint32_t value =
          logicOp ? ApplyLogicOp(ops_.logicOp, ToSteps(color[c], steps), old) : ToSteps(color[c], steps);
      // `steps` also serves as the field's bit mask. In a five-bit channel, 0.5 becomes 16 of 31;
      // GL_COPY_INVERTED turns that into ~16, cut to 15, and 15/31 is stored.
      color[c] =
          Merged(old, value, indices ? state_.framebuffer.indexWriteMask : ~0u, static_cast<uint32_t>(steps)) / steps;
    }
    // Colour masks work on whole channels, so a masked one gets its old value back, in float
    // targets as well.
    if (!indices && !state_.framebuffer.applied.colorMask[c]) color[c] = before[c];
  }
  readsColors_ ? surface.store(x, y, color) : surface.overwrite(x, y, color);
}

}  // namespace vek::swrast
