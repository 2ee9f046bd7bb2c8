/*
 * Turns screen primitives into 2x2 pixel quads with a coverage mask, shades the quads in batches
 * and passes the results to the back end in draw order. A draw narrows the box, prepares the
 * interpolation steps, then takes one of three roads: one fragment for the whole box, runs of
 * whole pixels for a constant triangle without multisampling, or a walk over 8x8 blocks. Quads of
 * several primitives may wait in one batch, so whatever writes to the back end directly has to
 * flush first. A fault is sticky: later drawing does nothing until `restart`.
 */
#include "gpu/pipeline/rasteriser.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vek::gpu {
namespace {

// Has to be a power of two, since `& -kBlock` rounds coordinates down to the block grid, below
// zero as well: 13 gives 8 and -3 gives -8.
constexpr int kBlock = 8;
constexpr int kHalfPixel = kSubpixels / 2;

// C++ division rounds towards zero, so the quotient drops by one when there is a remainder and the
// signs differ: -7 / 2 gives -3 with remainder -1, hence -4. The divisor must not be zero.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient - (value % divisor != 0 && (value < 0) != (divisor < 0));
}

// Writes the four lanes from `lane` on, one for each pixel of a quad, in the order top left, top
// right, bottom left, bottom right by rising x and y.
void SetQuad(LaneRow& row, unsigned lane, Float4 values) { StoreUnaligned(&row[lane], values); }

void SetQuad(LaneVector& input, unsigned lane, Float4 x, Float4 y, Float4 z, Float4 w) {
  SetQuad(input[0], lane, x);
  SetQuad(input[1], lane, y);
  SetQuad(input[2], lane, z);
  SetQuad(input[3], lane, w);
}

}  // namespace

// The face is not asked about, because it is the same over the whole primitive.
bool TakesOneFragment(const PixelInputs& inputs) {
  return !inputs.position && !inputs.generated && !inputs.patternCoordinates;
}

bool CornersAgree(const PixelInputs& inputs, std::span<const Vertex* const> corners) {
  // Comparing bits rather than floats tells -0 from +0 and lets equal NaN patterns agree.
  const auto sameBits = [](Float4 a, Float4 b) { return std::bit_cast<Int4>(a) == std::bit_cast<Int4>(b); };
  // Written as a negated comparison so that a NaN w is refused too.
  for (const Vertex* corner : corners)
    if (!(corner->position[3] > 0) || !std::isfinite(corner->position[3])) return false;
  for (unsigned i = 0; i < inputs.varyingCount; ++i) {
    const PixelInputs::Varying varying = inputs.varyings[i];
    if (varying.interpolation == Interpolation::Flat) continue;
    const Float4 first = corners[0]->varyings[i];
    // Comparing zero with zero gives a mask with every bit set, from which each further corner can
    // only take bits away.
    Int4 same = Int4{} == Int4{};
    for (const Vertex* corner : corners.subspan(1)) same = same & sameBits(first, corner->varyings[i]);
    if ((same[0] & same[1] & same[2] & same[3]) == 0) return false;
  }
  return true;
}

Rasteriser::Rasteriser(const DrawState& state, PixelShader& shader, BackEnd& backEnd, uint64_t& fragments)
    : state_(state), shader_(shader), backEnd_(backEnd), fragments_(fragments) {
  // The addresses are looked up once here, so the shader's input registers must stay in place for
  // as long as the rasteriser is used.
  for (unsigned i = 0; i < state.inputs.varyingCount; ++i) varyingInputs_[i] = &shader.pixelInput(i);
}

void Rasteriser::draw(const ScreenPrimitive& primitive, const PixelRect& area) {
  box_ = primitive.box & area;
  if (box_.empty() || faulted_) return;
  // Has to come before any quad is made: `interpolate` reads the steps and weights left here, not
  // the primitive's own varyings.
  findSteps(primitive);
  if (isUniform(primitive)) return fill(primitive);
  const bool constant = hasConstantInputs(primitive);
  // Otherwise the fragment kept from the previous triangle would be used for this one.
  insideShaded_ = false;
  if (constant && !state_.raster.multisample) return fillSpans(primitive);
  // Blocks lie on a fixed grid of the window rather than starting at the box, so the pieces of a
  // primitive see the same blocks.
  for (int y = box_.y0 & -kBlock; y < box_.y1; y += kBlock)
    for (int x = box_.x0 & -kBlock; x < box_.x1; x += kBlock) drawBlock(primitive, x, y, constant);
}

/// A large rectangle whose pixels all give the program the same inputs needs it to run only once.
bool Rasteriser::isUniform(const ScreenPrimitive& primitive) const {
  const PixelInputs& inputs = state_.inputs;
  const PixelRect& box = primitive.box;
  if (primitive.edgeCount != 0 || inputs.position || inputs.generated) return false;
  // Measured on the whole primitive and not on `box_`, so that a small piece takes the same road
  // as its neighbours. At or below one batch of lanes the ordinary quads are used.
  return (box.x1 - box.x0) * (box.y1 - box.y0) > static_cast<int>(kLaneCount) &&
         std::none_of(inputs.varyings.begin(), inputs.varyings.begin() + inputs.varyingCount,
                      [](const PixelInputs::Varying& varying) { return varying.sprite; });
}

/// A triangle whose every pixel gets the inputs that its corners have, and one depth: blocks that lie wholly inside it
/// are filled with one fragment.
bool Rasteriser::hasConstantInputs(const ScreenPrimitive& primitive) const {
  const PixelInputs& inputs = state_.inputs;
  // A stipple thins the coverage inside the triangle and a sloping depth differs from pixel to
  // pixel, so either one rules out filling with a single fragment.
  if (primitive.kind != ScreenPrimitive::Kind::Triangle || primitive.stippleCount || !TakesOneFragment(inputs) ||
      primitive.depth.perX != 0 || primitive.depth.perY != 0)
    return false;
  return CornersAgree(inputs, primitive.vertices);
}

/// The fragment of one fully covered quad at (x, y), or none when the program kills it or faults.
std::optional<Fragment> Rasteriser::shadeOnce(const ScreenPrimitive& primitive, int x, int y) {
  // Sends off the waiting quads, which keeps the draw order and frees slot 0, the one read back
  // below.
  flush();
  // The multiplication copies the sample mask into the byte of each pixel: with 4 samples, 0x0F
  // becomes 0x0F0F0F0F.
  addQuad(primitive, x, y, LowMask(state_.raster.samples) * 0x01010101);
  PixelOutputs outputs;
  std::optional<Fragment> fragment;
  // Only the first pixel of the quad is used, so only its kill bit counts.
  if (shade(outputs) && (outputs.killed & 1) == 0) MakeFragment(quads_[0], outputs, 0, fragment.emplace());
  // The quad served only to obtain the fragment; left in the batch, it would be drawn again by the
  // next flush.
  quadCount_ = 0;
  return fragment;
}

void Rasteriser::fill(const ScreenPrimitive& primitive) {
  const PixelRect& box = box_;
  if (const std::optional<Fragment> fragment = shadeOnce(primitive, box.x0, box.y0)) {
    backEnd_.fill(box, *fragment);
    // Starting with a 64-bit one makes the whole product 64 bits wide.
    fragments_ += uint64_t{1} * (box.x1 - box.x0) * (box.y1 - box.y0);
  }
}

UniformFragment Rasteriser::shadeUniform(const ScreenPrimitive& primitive) {
  // Throws away waiting quads without shading them, so the caller must have flushed those it still
  // needs.
  restart();
  findSteps(primitive);
  // Values in braces are evaluated from left to right, so `faulted_` is read after the shading
  // that may set it. With parentheses that order would not be certain.
  UniformFragment uniform{shadeOnce(primitive, primitive.box.x0, primitive.box.y0), faulted_};
  restart();
  return uniform;
}

void Rasteriser::fill(const ScreenPrimitive& primitive, const PixelRect& area, const UniformFragment& uniform) {
  box_ = primitive.box & area;
  if (box_.empty() || faulted_) return;
  // This may fault on an earlier primitive's quads, and then nothing of this one is filled.
  flush();
  faulted_ = faulted_ || uniform.faulted;
  if (faulted_ || !uniform.fragment) return;
  backEnd_.fill(box_, *uniform.fragment);
  fragments_ += uint64_t{1} * (box_.x1 - box_.x0) * (box_.y1 - box_.y0);
}

// Leaves `box_` and the steps alone, since each draw sets them anew.
void Rasteriser::restart() {
  quadCount_ = 0;
  insideShaded_ = false;
  faulted_ = false;
  stoppedAtShadedFault_ = false;
}

std::optional<UniformFragment> Rasteriser::shadeInside(const ScreenPrimitive& primitive) {
  restart();
  const std::optional<PixelRect> area = firstInside(primitive);
  if (!area) return std::nullopt;
  findSteps(primitive);
  // Rounds down to an even position exactly as `fillInside` does, so that both shade the same
  // quad.
  UniformFragment inside{shadeOnce(primitive, area->x0 & ~1, area->y0 & ~1), faulted_};
  restart();
  return inside;
}

void Rasteriser::draw(const ScreenPrimitive& primitive, const PixelRect& area, const UniformFragment& inside) {
  // The pointer is held only during this call; leaving it set would hand this triangle's fragment
  // to the next one.
  shadedInside_ = &inside;
  draw(primitive, area);
  shadedInside_ = nullptr;
}

/// Where drawing the whole triangle would first fill pixels wholly inside it, and so shade it.
std::optional<PixelRect> Rasteriser::firstInside(const ScreenPrimitive& primitive) {
  // The whole box, not a piece of it, so that the place found does not depend on how the primitive
  // is divided.
  box_ = primitive.box;
  std::optional<PixelRect> first;
  if (!state_.raster.multisample) {
    forEachSpanArea(primitive, [&first](const PixelRect& area) {
      first = area;
      // Stops the walk at the first area, which is the one that `fillSpans` would shade at.
      return false;
    });
    return first;
  }
  std::array<Edge, 4> crossing;
  for (int y = box_.y0 & -kBlock; y < box_.y1; y += kBlock) {
    for (int x = box_.x0 & -kBlock; x < box_.x1; x += kBlock) {
      const PixelRect area = box_ & PixelRect{x, y, x + kBlock, y + kBlock};
      // Zero means that no edge cuts the block; -1, for a block outside, must not pass as inside.
      if (!area.empty() && crossingEdges(primitive, x, y, crossing) == 0) return area;
    }
  }
  return std::nullopt;
}

/// The fragment that the caller shaded, met where this piece first fills pixels inside the triangle: the quads of
/// the primitives before it are shaded first, and may fault before it.
std::optional<Fragment> Rasteriser::takeShadedInside() {
  flush();
  // Returns with `stoppedAtShadedFault_` still false, which tells the caller that the fault came
  // from earlier quads and not from the given fragment.
  if (faulted_) return std::nullopt;
  if (shadedInside_->faulted) {
    faulted_ = stoppedAtShadedFault_ = true;
    return std::nullopt;
  }
  return shadedInside_->fragment;
}

/// The first block inside shades the primitive, after the quads of the primitives before it.
void Rasteriser::fillInside(const ScreenPrimitive& primitive, const PixelRect& area) {
  if (!insideShaded_) {
    inside_ = shadedInside_ != nullptr ? takeShadedInside() : shadeOnce(primitive, area.x0 & ~1, area.y0 & ~1);
    // Set even when no fragment came back, so that a killed or faulted program is not run again
    // for each further area.
    insideShaded_ = true;
  }
  if (!inside_) return;
  backEnd_.fill(area, *inside_);
  fragments_ += uint64_t{1} * (area.x1 - area.x0) * (area.y1 - area.y0);
}

void Rasteriser::fillSpans(const ScreenPrimitive& primitive) {
  forEachSpanArea(primitive, [&](const PixelRect& area) {
    fillInside(primitive, area);
    return !faulted_;
  });
}

/// Without multisampling, a triangle of one fragment covers a run of whole pixels in each row. A band of rows as
/// high as a block gives what all its rows share as one area, and each row the rest of its run. `visit` takes the
/// areas in turn, and returns false to stop.
template <class Visit>
void Rasteriser::forEachSpanArea(const ScreenPrimitive& primitive, Visit&& visit) const {
  for (int y0 = box_.y0; y0 < box_.y1;) {
    // Bands end on the block grid, so the first may be shorter: a box from row 13 has bands 13 to
    // 16, then 16 to 24. No band exceeds the `kBlock` entries of `spans`.
    const int y1 = std::min((y0 & -kBlock) + kBlock, box_.y1);
    std::array<Span, kBlock> spans;
    Span shared{box_.x0, box_.x1};
    for (int y = y0; y < y1; ++y) {
      const Span span = spans[y - y0] = spanOf(primitive, y);
      shared = {std::max(shared.from, span.from), std::min(shared.to, span.to)};
    }
    // With nothing shared, an empty run at the right end of the box makes the left-hand case below
    // emit each row's whole span. Otherwise the row gives what sticks out on both sides: shared 10
    // to 20 and a row of 6 to 24 leave 6 to 10 and 20 to 24.
    if (shared.from >= shared.to)
      shared = {box_.x1, box_.x1};
    else if (!visit(PixelRect{shared.from, y0, shared.to, y1}))
      return;
    for (int y = y0; y < y1; ++y) {
      const Span span = spans[y - y0];
      if (span.from >= span.to) continue;
      if (span.from < shared.from && !visit(PixelRect{span.from, y, std::min(span.to, shared.from), y + 1})) return;
      if (shared.to < span.to && !visit(PixelRect{std::max(span.from, shared.to), y, span.to, y + 1})) return;
    }
    y0 = y1;
  }
}

/// The pixels of row `y` within the box whose centres lie on the inner side of every edge.
Rasteriser::Span Rasteriser::spanOf(const ScreenPrimitive& primitive, int y) const {
  int64_t from = box_.x0, to = box_.x1;
  const int64_t centreY = int64_t{y} * kSubpixels + kHalfPixel;
  for (const Edge& edge : std::span(primitive.edges).first(primitive.edgeCount)) {
    // The edge at the centre of pixel x is atFirst + step * x.
    const int64_t atFirst = edge.at(kHalfPixel, centreY);
    const int64_t step = edge.perX * kSubpixels;
    // Solves atFirst + step * x >= 0 for whole x. Rising, -10 + 4x first holds at x = 3, which is
    // -FloorDiv(-10, 4). Falling, 10 - 4x last holds at x = 2, so the exclusive end is 3. A level
    // edge either keeps the whole row or empties it.
    if (step > 0)
      from = std::max(from, -FloorDiv(atFirst, step));
    else if (step < 0)
      to = std::min(to, FloorDiv(atFirst, -step) + 1);
    else if (atFirst < 0)
      return {};
  }
  if (from >= to) return {};
  // Narrowing is harmless here, as both ends have been held within the box.
  return {static_cast<int>(from), static_cast<int>(to)};
}

/// The edges that cross the block at (blockX, blockY), which alone have to be asked about its pixels, or -1 when one
/// leaves the whole block outside.
int Rasteriser::crossingEdges(const ScreenPrimitive& primitive, int blockX, int blockY,
                              std::array<Edge, 4>& crossing) const {
  int count = 0;
  for (const Edge& edge : std::span(primitive.edges).first(primitive.edgeCount)) {
    const int64_t corner = edge.at(blockX * kSubpixels, blockY * kSubpixels);
    const int64_t acrossX = edge.perX * kBlock * kSubpixels;
    const int64_t acrossY = edge.perY * kBlock * kSubpixels;
    // A linear function has its extremes at the block's corners, so adding only the positive
    // changes gives the largest value and only the negative ones the smallest. With 5 at the
    // corner, -8 across x and 4 across y, they are 9 and -3: the edge crosses. A largest value
    // below zero puts the whole block outside.
    if (corner + std::max<int64_t>(acrossX, 0) + std::max<int64_t>(acrossY, 0) < 0) return -1;
    if (corner + std::min<int64_t>(acrossX, 0) + std::min<int64_t>(acrossY, 0) < 0) crossing[count++] = edge;
  }
  return count;
}

void Rasteriser::drawBlock(const ScreenPrimitive& primitive, int blockX, int blockY, bool constant) {
  std::array<Edge, 4> crossing;
  const int found = crossingEdges(primitive, blockX, blockY, crossing);
  if (found < 0) return;
  const auto count = static_cast<unsigned>(found);
  const PixelRect area = box_ & PixelRect{blockX, blockY, blockX + kBlock, blockY + kBlock};
  // Reached only with multisampling, because `draw` sends other constant triangles to `fillSpans`.
  // The area may be cut by the box, which a fill can take as it is.
  if (count == 0 && constant && !area.empty()) return fillInside(primitive, area);
  if (count == 0 && !primitive.stippleCount && area.x1 - area.x0 == kBlock && area.y1 - area.y0 == kBlock)
    return coverBlock(primitive, blockX, blockY);
  // Quads start at even positions even when the area does not; `coverQuad` leaves out the pixels
  // beyond the box.
  for (int y = area.y0 & ~1; y < area.y1; y += 2) {
    for (int x = area.x0 & ~1; x < area.x1; x += 2) {
      const uint32_t coverage = coverQuad(primitive, std::span(crossing).first(count), x, y);
      if (coverage == 0) continue;
      addQuad(primitive, x, y, coverage);
      // Emptying the batch as soon as it is full guarantees `addQuad` a free slot.
      if (quadCount_ == quads_.size()) flush();
    }
  }
}

/// A block that no edge crosses, wholly inside the box and not thinned by a stipple, has every sample of its quads.
void Rasteriser::coverBlock(const ScreenPrimitive& primitive, int blockX, int blockY) {
  const uint32_t coverage = LowMask(state_.raster.samples) * 0x01010101;
  for (int y = blockY; y < blockY + kBlock; y += 2) {
    for (int x = blockX; x < blockX + kBlock; x += 2) {
      addQuad(primitive, x, y, coverage);
      if (quadCount_ == quads_.size()) flush();
    }
  }
}

// Sample s of pixel p is bit 8 * p + s of the result. `edges` need hold only those that cross the
// block, since the others are already known to be satisfied throughout it.
uint32_t Rasteriser::coverQuad(const ScreenPrimitive& primitive, std::span<const Edge> edges, int x, int y) const {
  const RasterState& raster = state_.raster;
  const PixelRect& box = box_;
  // A quad inside the box that no edge crosses and no stipple thins has every sample.
  if (edges.empty() && !primitive.stippleCount && x >= box.x0 && x + 2 <= box.x1 && y >= box.y0 && y + 2 <= box.y1)
    return LowMask(raster.samples) * 0x01010101;
  uint32_t coverage = 0;
  for (int pixel = 0; pixel < 4; ++pixel) {
    const int px = x + pixel % 2;
    const int py = y + pixel / 2;
    if (px < box.x0 || px >= box.x1 || py < box.y0 || py >= box.y1) continue;
    if (primitive.stippleCount) {
      // A negative count is raised to zero, because converting it to an unsigned number would be
      // undefined.
      const auto count = static_cast<uint32_t>(std::max(0.0, primitive.stippleCount->at(px + 0.5, py + 0.5)));
      // Each pattern bit lasts `repeat` counts and the 16 bits recur: count 37 with a repeat of 2
      // gives 18, hence bit 2. The repeat must not be zero.
      if ((raster.stipple.pattern >> (count / raster.stipple.repeat % 16) & 1) == 0) continue;
    }
    const auto inside = [&](int dx, int dy) {
      for (const Edge& edge : edges)
        if (edge.at(px * kSubpixels + kHalfPixel + dx, py * kSubpixels + kHalfPixel + dy) < 0) return false;
      return true;
    };
    uint32_t samples = 0;
    if (raster.multisample) {
      for (uint32_t s = 0; s < raster.samples; ++s)
        samples |= inside(raster.sampleOffsets[s][0], raster.sampleOffsets[s][1]) << s;
    } else if (inside(0, 0)) {
      // Without multisampling the pixel centre decides for every sample together.
      samples = LowMask(raster.samples);
    }
    coverage |= samples << 8 * pixel;
  }
  return coverage;
}

void Rasteriser::addQuad(const ScreenPrimitive& primitive, int x, int y, uint32_t coverage) {
  const Plane& depth = primitive.depth;
  Quad& quad = quads_[quadCount_];
  quad = {x, y, coverage, primitive.front, {}, static_cast<float>(depth.perX), static_cast<float>(depth.perY)};
  // Depth is found in double for each pixel, unlike the varyings, whose weights add their steps in
  // float.
  quad.depths = std::bit_cast<std::array<float, 4>>(depth.pixels(x, y));
  // Inputs are written at once, while the steps still belong to this primitive, which is what lets
  // a batch mix primitives. The third quad takes lanes 8 to 11.
  interpolate(primitive, quad, 4 * quadCount_++);
}

/// What the quads of a primitive share: which road each varying takes, and how it changes across the primitive.
void Rasteriser::findSteps(const ScreenPrimitive& primitive) {
  const PixelInputs& inputs = state_.inputs;
  const auto& [a, b, c] = primitive.vertices;
  const bool point = primitive.kind == ScreenPrimitive::Kind::Point;
  for (unsigned i = 0; i < inputs.varyingCount; ++i) {
    const PixelInputs::Varying varying = inputs.varyings[i];
    // A primitive facing away reads the varying named as its back counterpart, if there is one.
    const unsigned from = varying.back && !primitive.front ? *varying.back : i;
    Steps& steps = steps_[i];
    if (point && varying.sprite) {
      steps.road = Road::PointCoordinates;
    } else if (varying.sprite && inputs.patternCoordinates) {
      steps.road = Road::PatternCoordinates;
    } else if (const bool flat = varying.interpolation == Interpolation::Flat; flat || point) {
      steps.road = Road::Constant;
      const Float4 value = (flat ? primitive.provoking : a)->varyings[from];
      for (int channel = 0; channel < 4; ++channel) steps.first[channel] = Splat(value[channel]);
    } else {
      steps.road = varying.interpolation == Interpolation::Linear ? Road::Linear : Road::Perspective;
      const Float4 first = a->varyings[from];
      // Corners with equal finite values give zero differences, so finite weights then return the
      // first value unchanged.
      const Float4 toB = b->varyings[from] - first, toC = c->varyings[from] - first;
      for (int channel = 0; channel < 4; ++channel) {
        steps.first[channel] = Splat(first[channel]);
        steps.toB[channel] = Splat(toB[channel]);
        steps.toC[channel] = Splat(toC[channel]);
      }
    }
  }
  weights_ = {QuadPlane(primitive.weights[0]), QuadPlane(primitive.weights[1])};
  // Lets `interpolate` skip the centroid work for primitives that cannot need it.
  anyCentroid_ = state_.raster.multisample && primitive.kind == ScreenPrimitive::Kind::Triangle &&
                 std::any_of(inputs.varyings.begin(), inputs.varyings.begin() + inputs.varyingCount,
                             [](const PixelInputs::Varying& varying) { return varying.centroid; });
}

/// Moves the weights of each pixel whose centre lies outside the triangle, though some of its samples lie inside, to
/// the middle of those samples. A triangle is convex, so that point lies in both the pixel and the triangle. Returns
/// whether any pixel moved.
bool Rasteriser::shiftToCentroids(const ScreenPrimitive& primitive, const Quad& quad, Float4& linearB,
                                  Float4& linearC) const {
  const RasterState& raster = state_.raster;
  const uint32_t all = LowMask(raster.samples);
  bool moved = false;
  for (int pixel = 0; pixel < 4; ++pixel) {
    const uint32_t covered = quad.coverage >> 8 * pixel & all;
    // A fully covered pixel keeps its centre, and one without coverage has no samples to average,
    // so `count` below is not zero.
    if (covered == 0 || covered == all) continue;
    const float b = linearB[pixel], c = linearC[pixel];
    // The three weights add up to one, and none is negative exactly when the centre lies inside.
    if (b >= 0 && c >= 0 && 1 - b - c >= 0) continue;
    double dx = 0, dy = 0;
    int count = 0;
    for (uint32_t s = 0; s < raster.samples; ++s) {
      if ((covered >> s & 1) == 0) continue;
      dx += raster.sampleOffsets[s][0], dy += raster.sampleOffsets[s][1];
      ++count;
    }
    // Averages the offsets and turns subpixels into pixels: two samples at a quarter and an eighth
    // of a pixel give 3/16.
    dx /= count * double{kSubpixels}, dy /= count * double{kSubpixels};
    const double x = quad.x + pixel % 2 + 0.5 + dx, y = quad.y + pixel / 2 + 0.5 + dy;
    linearB[pixel] = static_cast<float>(primitive.weights[0].at(x, y));
    linearC[pixel] = static_cast<float>(primitive.weights[1].at(x, y));
    moved = true;
  }
  return moved;
}

void Rasteriser::interpolate(const ScreenPrimitive& primitive, const Quad& quad, unsigned lane) {
  const PixelInputs& inputs = state_.inputs;
  const auto& [a, b, c] = primitive.vertices;
  const Float4 linearB = weights_[0].quad(quad.x, quad.y);
  const Float4 linearC = weights_[1].quad(quad.x, quad.y);
  // All three vertices are read whatever the kind, so points and lines must have them set too.
  const auto wA = a->position[3], wB = b->position[3], wC = c->position[3];
  // Divides each weight by its corner's w and scales by the reciprocal of their sum, which is the
  // pixel's own w. Halfway from a corner with w 1 to one with w 3, the sum is 1/2 + 1/6 = 2/3, so
  // w is 1.5 and the second corner's weight falls from 0.5 to 0.25.
  const auto perspective = [&](Float4 weightB, Float4 weightC) {
    const Float4 overWB = weightB / wB;
    const Float4 overWC = weightC / wC;
    const Float4 w = 1 / ((1 - weightB - weightC) / wA + overWB + overWC);
    return std::tuple(overWB * w, overWC * w, w);
  };
  const auto [perspectiveB, perspectiveC, clipW] = perspective(linearB, linearC);
  Float4 centroidB = linearB, centroidC = linearC, centroidPerspectiveB = perspectiveB,
         centroidPerspectiveC = perspectiveC;
  const bool shifted = anyCentroid_ && shiftToCentroids(primitive, quad, centroidB, centroidC);
  // The w at the centroid is dropped, as the position input below describes the pixel centre.
  if (shifted) std::tie(centroidPerspectiveB, centroidPerspectiveC, std::ignore) = perspective(centroidB, centroidC);
  const bool point = primitive.kind == ScreenPrimitive::Kind::Point;
  const auto generated = [&](int which) { return primitive.generated[which].quad(quad.x, quad.y); };

  for (unsigned i = 0; i < inputs.varyingCount; ++i) {
    LaneVector& input = *varyingInputs_[i];
    const auto& [first, toB, toC, road] = steps_[i];
    switch (road) {
      case Road::PointCoordinates: SetQuad(input, lane, generated(0), generated(1), Splat(0), Splat(1)); break;
      case Road::PatternCoordinates: setPatternCoordinates(primitive, quad, lane, input); break;
      case Road::Constant: SetQuad(input, lane, first[0], first[1], first[2], first[3]); break;
      case Road::Linear:
      case Road::Perspective: {
        const bool linear = road == Road::Linear, centroid = shifted && inputs.varyings[i].centroid;
        const Float4 weightB =
            linear ? (centroid ? centroidB : linearB) : (centroid ? centroidPerspectiveB : perspectiveB);
        const Float4 weightC =
            linear ? (centroid ? centroidC : linearC) : (centroid ? centroidPerspectiveC : perspectiveC);
        for (int channel = 0; channel < 4; ++channel)
          SetQuad(input[channel], lane, first[channel] + (weightB * toB[channel] + weightC * toC[channel]));
        break;
      }
    }
  }

  if (inputs.position) {
    SetQuad(shader_.pixelInput(*inputs.position), lane, static_cast<float>(quad.x) + Float4{0.5f, 1.5f, 0.5f, 1.5f},
            static_cast<float>(quad.y) + Float4{0.5f, 0.5f, 1.5f, 1.5f}, std::bit_cast<Float4>(quad.depths), clipW);
  }
  if (inputs.generated) {
    // Signs carry the kind of primitive: the second channel is negative for a point, the third for
    // a line. `copysign` marks a zero as well, and replaces whatever sign the coordinate had.
    const float sign = primitive.kind == ScreenPrimitive::Kind::Line ? -1 : 1;
    Float4 first = generated(0);
    for (int pixel = 0; pixel < 4; ++pixel) first[pixel] = std::copysign(first[pixel], sign);
    SetQuad(shader_.pixelInput(*inputs.generated), lane, Splat(0), Splat(point ? -1 : 1), first, generated(1));
  }
  // Writes a single channel, leaving the other three of that input as they are.
  if (inputs.face) SetQuad(shader_.pixelInput(*inputs.face)[inputs.faceChannel], lane, Splat(quad.front ? 1 : -1));
}

/// A line's run across it and along it as its stipple counts, a triangle's the window's cells.
void Rasteriser::setPatternCoordinates(const ScreenPrimitive& primitive, const Quad& quad, unsigned lane,
                                       LaneVector& input) {
  const RasterState& raster = state_.raster;
  if (primitive.kind == ScreenPrimitive::Kind::Line) {
    const Float4 across = primitive.generated[1].quad(quad.x, quad.y);
    const Plane& counted = primitive.pixelsAlong;
    // Scaling all three terms of the plane turns counted pixels into pattern coordinates without
    // another step for each pixel.
    const Plane along{counted.atOrigin * raster.linePatternStep, counted.perX * raster.linePatternStep,
                      counted.perY * raster.linePatternStep};
    SetQuad(input, lane, raster.lineS0 + across * (raster.lineS1 - raster.lineS0), along.quad(quad.x, quad.y),
            Splat(PatternSlice(1)), Splat(1));
    return;
  }
  const Plane cellsAcross{0, 1 / kPatternCells, 0}, cellsDown{0, 0, 1 / kPatternCells};
  SetQuad(input, lane, cellsAcross.quad(quad.x, quad.y), cellsDown.quad(quad.x, quad.y), Splat(PatternSlice(2)),
          Splat(1));
}

bool Rasteriser::shade(PixelOutputs& outputs) {
  // Operations other than shading run no program: `outputs` is left alone and only an earlier
  // fault counts as failure.
  if (faulted_ || state_.fragment.operation != PixelOperation::Shade) return !faulted_;
  faulted_ = !shader_.shadePixels(4 * quadCount_, CoveredLanes(std::span(quads_).first(quadCount_)), outputs);
  return !faulted_;
}

void Rasteriser::flush() {
  PixelOutputs outputs;
  if (quadCount_ != 0 && shade(outputs)) fragments_ += backEnd_.process(std::span(quads_).first(quadCount_), outputs);
  // Done after a fault too, so the quads of a failed batch are dropped rather than tried again.
  quadCount_ = 0;
}

}  // namespace vek::gpu
