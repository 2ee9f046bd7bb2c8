/*
 * Turns raw register values into the structures the rest of the renderer reads: a `RasterState`
 * with viewport, scissor, polygon, point, line and sample state, and a `PixelInputs` that says how
 * the pixel shader receives its inputs. `DecodeRasterState` starts from a default state and has
 * one helper per topic fill in its own members; `DecodePixelInputs` stands apart from it. Both
 * only read the register file and keep nothing between calls. Where a feature is switched off,
 * several members are left at their defaults rather than decoded.
 */
#include "gpu/yolt/yolt_state_decoder.h"
#include "hw/chip/program_record.h"

namespace vek::gpu {
namespace {

namespace reg = yolt::reg;

// Point and line sizes are stored in steps of an eighth, so a field of 12 means 1.5.
float FromEighths(uint32_t eighths) { return static_cast<float>(eighths) / 8; }

// The two corners sit in consecutive registers, each packing an X and a Y.
PixelRect ScissorAt(const RegisterFile& registers, uint32_t first) {
  using reg::corner::X;
  using reg::corner::Y;
  const auto corners = registers.load<std::array<uint32_t, 2>>(first);
  return {static_cast<int>(X::get(corners[0])), static_cast<int>(Y::get(corners[0])),
          static_cast<int>(X::get(corners[1])), static_cast<int>(Y::get(corners[1]))};
}

FaceState DecodeFace(const RegisterFile& registers, bool culled, FillMode fill, bool offset, uint32_t offsetRegister) {
  // With the offset disabled the registers are not read, and the offset members keep their
  // defaults.
  if (!offset) return {culled, fill};
  // The first register is divided by 16, so 32.0 there gives a factor of 2.0; the one after it is
  // used as it stands.
  return {culled, fill, registers.real(offsetRegister) / 16, registers.real(offsetRegister + 1)};
}

void DecodePolygons(const RegisterFile& registers, RasterState& state) {
  using namespace reg::raster_mode;
  const uint32_t mode = registers[reg::kRasterMode];
  state.positiveAreaIsFront = PositiveAreaIsFront::get(mode);
  state.front = DecodeFace(registers, CullFront::get(mode), FrontFill::get(mode), OffsetFront::get(mode),
                           reg::kPolygonOffsetFront);
  state.back =
      DecodeFace(registers, CullBack::get(mode), BackFill::get(mode), OffsetBack::get(mode), reg::kPolygonOffsetBack);
  // The field is an 8-bit two's complement number: 0xE8 becomes -24.
  state.offsetUnitExponent =
      SignExtend(registers.field<reg::polygon_offset_format::NegativeBits>(reg::kPolygonOffsetFormat), 8);
  state.offsetScalesWithDepth = registers.field<reg::polygon_offset_format::Float>(reg::kPolygonOffsetFormat);
}

void DecodePointsAndLines(const RegisterFile& registers, RasterState& state) {
  state.pointWidth = FromEighths(registers.field<reg::point_size::Width>(reg::kPointSize));
  state.pointHeight = FromEighths(registers.field<reg::point_size::Height>(reg::kPointSize));
  state.pointSizePerVertex = registers.field<yolt::output_control::PointSize>(reg::kOutputControl);
  state.pointSizeMin = FromEighths(registers.field<reg::point_size::Minimum>(reg::kPointSizeLimits));
  state.pointSizeMax = FromEighths(registers.field<reg::point_size::Maximum>(reg::kPointSizeLimits));
  state.spriteOriginAtTop = registers.field<reg::interpolator_control::SpriteFlipped>(reg::kInterpolatorControl);
  // The width is only the low half of the register; the mask keeps the upper bits out of it.
  state.lineWidth = FromEighths(registers[reg::kLineWidth] & 0xFFFF);
  state.rectangularLines = registers.field<reg::line_control::Rectangular>(reg::kLineControl);
  // The repeat count is stored less one, so a field of 0 repeats each pattern bit once.
  state.stipple = {.enable = registers.field<reg::scan_mode::LineStipple>(reg::kScanMode),
                   .pattern = registers.field<reg::line_stipple::Pattern>(reg::kLineStipple),
                   .repeat = registers.field<reg::line_stipple::Repeat>(reg::kLineStipple) + 1,
                   .restart = StippleRestartOf(registers.field<reg::line_stipple::Reset>(reg::kLineStipple))};
}

void DecodeSamples(const RegisterFile& registers, ChipFamily family, RasterState& state) {
  const uint32_t log2Samples = registers.field<reg::aa_config::Log2Samples>(reg::kAaConfig);
  state.samples = 1u << log2Samples;
  // Multisampling takes both a sample count above one and the scan mode bit. `samples` is set from
  // the count alone.
  state.multisample = log2Samples != 0 && registers.field<reg::scan_mode::Multisample>(reg::kScanMode);
  // Masks and offsets keep their defaults here.
  if (!state.multisample) return;
  state.sampleMasks = registers[reg::kSampleMask];
  // Family 13 has separate locations by sample count: two samples start at the first register,
  // four at the second, eight at the third. The other families use one start for every count.
  const uint32_t first = family == 13 ? reg::kSampleLocations2 + log2Samples - 1 : reg::kSampleLocations;
  // Offsets are signed 4-bit numbers in sixteenths of a pixel, x before y, eight to a register.
  // Sample 3's y is i = 7, bits 28 to 31 of the first register; sample 4's x opens the next. A
  // nibble of 0xC is -4, a quarter pixel in the negative direction.
  for (unsigned i = 0; i < 2 * state.samples; ++i)
    state.sampleOffsets[i / 2][i % 2] =
        SignExtend(ExtractBits(registers[first + i / 8], i % 8 * 4, 4), 4) * kSubpixels / 16;
}

}  // namespace

RasterState DecodeRasterState(const RegisterFile& registers, ChipFamily family) {
  RasterState state;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    // Scale and offset alternate, so y has its scale at +2 and its offset at +3.
    state.viewportScale[axis] = registers.real(reg::kViewport + 2 * axis);
    state.viewportOffset[axis] = registers.real(reg::kViewport + 2 * axis + 1);
  }
  state.userPlaneMask = registers.field<reg::clip_control::Planes>(reg::kClipControl);
  state.userPlanes = registers.load<decltype(state.userPlanes)>(reg::kClipPlanes);
  state.scissor = ScissorAt(registers, reg::kScissor) & ScissorAt(registers, reg::kScreenScissor) &
                  ScissorAt(registers, reg::kViewportScissor);
  DecodePolygons(registers, state);
  DecodePointsAndLines(registers, state);
  DecodeSamples(registers, family, state);
  return state;
}

PixelInputs DecodePixelInputs(const RegisterFile& registers) {
  using namespace yolt::pixel_input_control;
  using namespace yolt::pixel_system_inputs;
  const uint32_t control = registers[reg::kPixelInputControl];
  const uint32_t system = registers[reg::kPixelSystemInputs];
  const bool flatShading = registers.field<reg::interpolator_control::FlatShading>(reg::kInterpolatorControl);
  const bool sprites = registers.field<reg::interpolator_control::Sprites>(reg::kInterpolatorControl);

  PixelInputs inputs;
  // The clamp keeps the loop inside `varyings`, whatever count the register holds.
  inputs.varyingCount = std::min(InterpolatedCount::get(control), kMaxVaryings);
  for (unsigned i = 0; i < inputs.varyingCount; ++i) {
    const uint32_t word = registers[reg::kPixelInputs + i];
    if (reg::pixel_input::Linear::get(word)) inputs.varyings[i].interpolation = Interpolation::Linear;
    // Comes after the linear test so that flat wins when a varying has both bits. The global flat
    // shading switch must be on as well.
    if (flatShading && reg::pixel_input::Flat::get(word)) inputs.varyings[i].interpolation = Interpolation::Flat;
    inputs.varyings[i].sprite = sprites && reg::pixel_input::Sprite::get(word);
    inputs.varyings[i].centroid = !AllAtCenter::get(control) && reg::pixel_input::Centroid::get(word);
  }
  // The register number means something only when its enable is set, so otherwise the member keeps
  // its default.
  if (Position::get(control)) inputs.position = PositionRegister::get(control);
  if (Generated::get(control) != 0) inputs.generated = GeneratedRegister::get(control);
  if (Face::get(system)) inputs.face = FaceRegister::get(system);
  inputs.faceChannel = FaceChannel::get(system);
  return inputs;
}

}  // namespace vek::gpu
