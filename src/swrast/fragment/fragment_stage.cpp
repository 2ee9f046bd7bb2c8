/*
 * Interpolates a primitive's values at each fragment, runs the fragment program on them and hands
 * the finished colour and depth to the shared FragmentOperations. fragments() takes the batched
 * path when the program gave a batch and the one-by-one path otherwise; both load registers
 * through loadInputs() and end in finish(), unless the program kills the fragment. In the
 * one-by-one path a derivative calls back into gradients(), which relies on the position and
 * interpolation set for the current fragment. Stages built from another stage share its program
 * and buffers but keep their own registers, batch and count of passed fragments.
 */
#include "swrast/fragment/fragment_stage.h"

#include <cmath>

#include "base/truncate.h"
#include "gl/pixel/pixel_path_state.h"
#include "program/keys/variant_keys.h"
#include "program/program_state.h"
#include "swrast/raster/clip_volume.h"
#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {

using context::ColorClamp;
using shader::FogMode;

// The result is the share of the fragment's own colour that stays: 1 is no fog, 0 is all fog. With
// density 0.5 at distance 4 the thickness is 2, so Exp gives e^-2, about 0.14, and the squared
// mode e^-4, about 0.02.
float FogFactor(FogMode mode, const context::FogShadeGroup& fog, float distance) {
  const float thickness = fog.fogDensity * distance;
  if (mode != FogMode::Linear) return Saturated(std::exp(mode == FogMode::Exp ? -thickness : -thickness * thickness));
  return Saturated((fog.fogEnd - distance) / fog.linearFogRange());
}

namespace {

using il::RegisterType;

/// Where the inputs of one lane of a batch go.
struct LaneInputs {
  // Has the same set() shape as SwShaderState, so that loadInputs() fills a batch lane and a
  // single shader with one body of code.
  ShaderBatch& batch;
  uint32_t lane;

  void set(RegisterType type, uint32_t number, const Vec4& value) const { batch.set(lane, type, number, value); }
};

}  // namespace

// program_ and operations_ refer into owned_, which must therefore stay declared before them in
// the class.
FragmentStage::FragmentStage(const context::ContextLinks& context, PreparedProgram& prepared)
    : state_(*context.state),
      owned_(std::make_unique<Shared>(context, prepared)),
      program_(owned_->program),
      operations_(owned_->operations),
      depthInFloat_(DrawnFramesPlacement().inFloat) {
  const context::ColorClamp clamp = gl::PixelPath(state_).fragmentClamp;
  // FixedOnly asks the draw targets, so operations_ must already be set up here; one float target
  // is enough to turn clamping off for every output.
  clampsColors_ =
      clamp == context::ColorClamp::On || (clamp == context::ColorClamp::FixedOnly && !operations_.hasFloatTarget());
  const program::ProgramObject* fragment = context.programs->stages.fragment.current.get();
  absoluteFog_ = fragment ? program::FragmentVariantKey(context.programs->keys, *fragment).fogFromDepth
                          : context.programs->keys.fragment.options.fogFromDepth;
  // An invalid program leaves shaders_ and batch_ empty. bounds() is then empty too, so a caller
  // that keeps to it never sends a fragment to the missing shaders.
  for (int i = 0; i < 3 && program_.isValid(); ++i) shaders_.push_back(program_.makeState());
  if (program_.isValid()) program_.makeBatch(batch_);
}

// owned_ stays null and the references point into what `shared` uses, so the owning stage must
// outlive this one.
FragmentStage::FragmentStage(FragmentStage& shared)
    : state_(shared.state_),
      program_(shared.program_),
      operations_(shared.operations_),
      clampsColors_(shared.clampsColors_),
      absoluteFog_(shared.absoluteFog_),
      depthInFloat_(shared.depthInFloat_) {
  for (int i = 0; i < 3 && program_.isValid(); ++i) shaders_.push_back(program_.makeState());
  if (program_.isValid()) program_.makeBatch(batch_);
}

// Adds to a plain counter in the shared operations, so stages that share them must not be
// destroyed at the same time on different threads. In the owning stage this runs before owned_ is
// released.
FragmentStage::~FragmentStage() { operations_.countPassed(passed_); }

void FragmentStage::prepareRows(int32_t bottom, int32_t top) {
  operations_.prepareRows(bottom, top);
  if (program_.isValid()) program_.loadTextures();
}

template <class Registers>
FragmentStage::Interpolated FragmentStage::loadInputs(Registers&& shader, double x, double y) const {
  const auto& [vertices, shading, shares, sprite] = *values_;
  // The shares are the weights of the second and third vertices; the first takes what remains, so
  // the three sum to 1.
  std::array<double, 3> weights = {0, shares[0].at(x, y), shares[1].at(x, y)};
  weights[0] = 1 - weights[1] - weights[2];
  // In the software renderer's own frames depth goes as differences from the first vertex, as the values below do,
  // so that faces of one depth give it every pixel exactly: a depth halfway between two steps would otherwise round
  // to either of them by the pixel. In a GPU's frame it is found as the GPU finds it.
  double depth = shading.depthOffset;
  if (depthInFloat_) {
    for (int i = 0; i < 3; ++i) depth += weights[i] * vertices[i]->window[2];
  } else {
    depth += vertices[0]->window[2] + weights[1] * (vertices[1]->window[2] - vertices[0]->window[2]) +
             weights[2] * (vertices[2]->window[2] - vertices[0]->window[2]);
  }
  // Perspective correction: each weight is scaled in place by its vertex's window[3] and divided
  // by the sum. Weights 0.5, 0.5, 0 with window[3] of 1, 0.25 and 1 give q = 0.625 and second =
  // 0.125 / 0.625 = 0.2 instead of 0.5. Depth needs the unscaled weights, so it has to be found
  // before this loop. A q of 0 falls back to the first vertex's values.
  double q = 0;
  for (int i = 0; i < 3; ++i) q += weights[i] *= vertices[i]->window[3];
  const double second = q == 0 ? 0 : weights[1] / q, third = q == 0 ? 0 : weights[2] / q;
  // Working from differences to `a` returns a value shared by all three vertices exactly, with no
  // rounding by the pixel.
  const auto mix = [=](const Vec4& a, const Vec4& b, const Vec4& c) {
    Vec4 value;
    for (int k = 0; k < 4; ++k) value[k] = static_cast<float>(a[k] + second * (b[k] - a[k]) + third * (c[k] - a[k]));
    return value;
  };
  const auto varying = [&](unsigned slot) {
    return mix(values_->vertices[0]->varyings[slot], values_->vertices[1]->varyings[slot],
               values_->vertices[2]->varyings[slot]);
  };

  const SwProgram& code = program_.code();
  for (const auto& [type, slot] :
       {std::pair(RegisterType::PriColor, kPrimaryColor), {RegisterType::SecColor, kSecondaryColor}}) {
    if (code.readMask(type))
      shader.set(
          type, 0,
          mix(shading.color(*vertices[0], slot), shading.color(*vertices[1], slot), shading.color(*vertices[2], slot)));
  }
  const Vec4 spriteCoordinate = {sprite ? static_cast<float>((*sprite)[0].at(x, y)) : 0,
                                 sprite ? static_cast<float>((*sprite)[1].at(x, y)) : 0, 0, 1};
  for (const unsigned unit : SetBits(code.readMask(RegisterType::TexCoord) & LowMask(context::kMaxTextureCoordUnits))) {
    shader.set(RegisterType::TexCoord, unit,
               sprite && state_.texture.coordUnits[unit].coordReplace ? spriteCoordinate : varying(kTexCoord0 + unit));
  }
  for (const unsigned n : SetBits(code.readMask(RegisterType::Interp) & LowMask(kVaryingCount - kGeneric0)))
    shader.set(RegisterType::Interp, n, varying(kGeneric0 + n));

  const float fogCoordinate = varying(kFogCoordinate)[0];
  const float fogDistance = absoluteFog_ ? std::abs(fogCoordinate) : fogCoordinate;
  shader.set(RegisterType::Fog, 0, {fogDistance, 0, 0, 1});
  shader.set(RegisterType::SpriteCoord, 0, spriteCoordinate);
  shader.set(RegisterType::Face, 0, {shading.face == context::kFront ? 1.0f : -1.0f, 0, 0, 1});
  // The position is that of the pixel's centre even when the sample lies elsewhere: x = 10.25
  // gives 10.5. Depth and q still belong to the sample.
  shader.set(RegisterType::WinCoord, 0,
             {static_cast<float>(std::floor(x) + 0.5), static_cast<float>(std::floor(y) + 0.5),
              static_cast<float>(depth), static_cast<float>(q)});
  return {depthInFloat_ ? static_cast<float>(depth) : depth, fogDistance};
}

// The first derivative of a fragment loads the neighbours' inputs and restarts them; later ones
// let them go on from where they stopped. `latest` is replaced after both have advanced, so a
// derivative that either meets on the way gets the previous answer. A neighbour that yields no
// value counts as equal to the fragment, a difference of 0.
Gradients FragmentStage::gradients(uint32_t step, const Vec4& value) {
  const bool starts = !std::exchange(neighboursStarted_, true);
  const auto change = [&](SwShaderState& neighbour, double x, double y) {
    if (starts) {
      loadInputs(neighbour, x, y);
      neighbour.restart();
    }
    Vec4 there = neighbour.advanceTo(step, neighbours_).value_or(value);
    for (int c = 0; c < 4; ++c) there[c] -= value[c];
    return there;
  };
  return neighbours_.latest = {change(shaders_[1], x_ + 1, y_), change(shaders_[2], x_, y_ + 1)};
}

Vec4 FragmentStage::finishColor(Vec4 color, float fogDistance, float coverage) const {
  const std::optional<FogMode> fogMode = program_.info().fog;
  const context::FogShadeGroup& fog = state_.fogShade;
  if (state_.visual.indexMode) {
    // Fog adds its own index in the measure that the fragment lies in it, rather than blending toward it.
    float value = color[0];
    if (fogMode) value += (1 - FogFactor(*fogMode, fog, fogDistance)) * fog.fogIndex;
    // A smooth primitive's coverage takes the index's lowest four bits.
    auto index = static_cast<uint32_t>(TruncateToInt64(std::floor(value + 0.5f)));
    // Index 35 at coverage 0.5 keeps 32 and takes 8 as its low bits, giving 40; full coverage
    // leaves the index alone.
    if (coverage < 1) index = (index & ~15u) | static_cast<uint32_t>(coverage * 15 + 0.5f);
    // The index travels as a fraction of the highest one, in all four channels.
    color.fill(static_cast<float>(index & state_.visual.indexMax()) / static_cast<float>(state_.visual.indexMax()));
    return color;
  }

  // Clamping comes before fog, and the fog colour is clamped as well, so the mix of the two stays
  // within [0, 1]. Fog leaves alpha alone.
  if (clampsColors_) color = Saturated(color);
  if (fogMode) {
    const Vec4 fogColor = clampsColors_ ? Saturated(fog.fogColor) : fog.fogColor;
    for (int c = 0; c < 3; ++c) color[c] = std::lerp(fogColor[c], color[c], FogFactor(*fogMode, fog, fogDistance));
  }
  color[3] *= coverage;
  return color;
}

void FragmentStage::fragments(const Interpolation& values, std::span<const Placed> placed) {
  // Kept as a pointer because gradients() and finish() read it later, so `values` must live until
  // this call returns.
  values_ = &values;
  if (!batch_) {
    for (const Placed& one : placed) shadeAlone(one);
    return;
  }
  for (size_t first = 0; first < placed.size(); first += ShaderBatch::kMostFragments)
    shadeTogether(placed.subspan(first, std::min<size_t>(placed.size() - first, ShaderBatch::kMostFragments)));
}

void FragmentStage::shadeAlone(const Placed& placed) {
  x_ = placed.x + double{placed.coverage.x};
  y_ = placed.y + double{placed.coverage.y};
  // Without this reset, gradients() would go on with neighbours that still hold the previous
  // fragment's inputs.
  neighboursStarted_ = false;

  SwShaderState& shader = shaders_.front();
  const Interpolated inputs = loadInputs(shader, x_, y_);
  shader.run(*this);
  if (shader.killed()) return;
  finish(placed, inputs, [&shader](RegisterType type, uint32_t number) { return shader.get(type, number); });
}

void FragmentStage::shadeTogether(std::span<const Placed> placed) {
  ShaderBatch& batch = *batch_;
  const auto count = static_cast<uint32_t>(placed.size());
  batch.start(count);
  std::array<Interpolated, ShaderBatch::kMostFragments> inputs;
  std::array<double, ShaderBatch::kMostFragments> xs, ys;
  for (uint32_t i = 0; i < count; ++i) {
    xs[i] = placed[i].x + double{placed[i].coverage.x};
    ys[i] = placed[i].y + double{placed[i].coverage.y};
    inputs[i] = loadInputs(LaneInputs{batch, i}, xs[i], ys[i]);
  }
  if (batch.hasNeighbours()) {
    // A fragment of the batch at the neighbour's place has the neighbour's inputs.
    const auto fragmentAt = [&](uint32_t from, double x, double y) -> std::optional<uint32_t> {
      if (!batch.sharesNeighbours()) return std::nullopt;
      // The search looks at later fragments alone. With fragments at (4, 2) and (5, 2), the first
      // one's right neighbour is lane 1, while the second's, at (6, 2), gets a lane of its own.
      // Places must match exactly, so differing sample offsets do not share.
      for (uint32_t j = from + 1; j < count; ++j) {
        if (xs[j] == x && ys[j] == y) return j;
      }
      return std::nullopt;
    };
    const auto neighbourAt = [&](uint32_t fragment, double x, double y) {
      if (const std::optional<uint32_t> other = fragmentAt(fragment, x, y)) return *other;
      const uint32_t lane = batch.addLane(fragment);
      // The returned depth and fog distance are dropped: an added lane serves derivatives and is
      // never stored.
      loadInputs(LaneInputs{batch, lane}, x, y);
      return lane;
    };
    for (uint32_t i = 0; i < count; ++i)
      batch.setNeighbours(i, neighbourAt(i, xs[i] + 1, ys[i]), neighbourAt(i, xs[i], ys[i] + 1));
  }
  batch.run(program_);

  // Results are stored in the order the fragments came, after the whole batch has run. One marked
  // Alone has stored nothing yet and is shaded again from its inputs.
  for (uint32_t i = 0; i < count; ++i) {
    switch (batch.outcome(i)) {
      case ShaderBatch::Outcome::Killed: break;
      case ShaderBatch::Outcome::Alone: shadeAlone(placed[i]); break;
      case ShaderBatch::Outcome::Shaded:
        finish(placed[i], inputs[i],
               [&batch, i](RegisterType type, uint32_t number) { return batch.get(i, type, number); });
        break;
    }
  }
}

template <class Outputs>
void FragmentStage::finish(const Placed& placed, const Interpolated& inputs, const Outputs& get) {
  const SwProgram& code = program_.code();
  // A depth that the program writes replaces the interpolated one, along with the depth offset in
  // it.
  SwFragment fragment = {placed.x, placed.y, values_->shading.face,
                         code.writeMask(RegisterType::Depth) ? get(RegisterType::Depth, 0)[0] : inputs.depth};
  // A program that writes only the first output gives that to every buffer.
  const bool multipleOutputs = code.writeMask(RegisterType::PColor) > 1;
  for (uint32_t output = 0; output < fragment.colors.size(); ++output) {
    fragment.colors[output] = output == 0 || multipleOutputs ? finishColor(get(RegisterType::PColor, output),
                                                                           inputs.fogDistance, placed.coverage.amount)
                                                             : fragment.colors[0];
  }
  // Counted in the stage itself, so threads that shade together do not contend for one counter.
  if (operations_.store(fragment)) ++passed_;
}

}  // namespace vek::swrast
