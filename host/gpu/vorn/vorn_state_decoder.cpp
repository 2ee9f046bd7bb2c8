/*
 * Turns the raw register words of a Vorn context into the pipeline's raster state, fragment state
 * and mapped target surfaces. DecodeRasterState and DecodeFragmentTests read registers into plain
 * state, and the colour writes that the latter returns feed DecodeTargets. DecodeTargets has to
 * run last, because it reads the sample count, scissor, depth function and stencil flag that the
 * other two left in the draw state. Inside it, TargetDecoder first collects the wanted surfaces,
 * narrowing the scissor with each one, and maps them once the scissor has its final extent. A
 * refused combination is recorded in the fault list and makes the decode fail.
 */
#include "gpu/vorn/vorn_state_decoder.h"

#include "hw/chip/vorn/target_layouts.h"

#include <bit>
#include <cmath>

#include "base/half.h"
#include "gpu/pipeline/target_use.h"
#include "hw/chip/chip_family.h"
#include "hw/chip/vorn/formats.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/chip/vorn/target_layouts.h"
#include "hw/chip/vorn/tiling.h"

namespace vek::gpu::vorn {
namespace {

// Reinterprets the register's bits rather than converting its value: 0x3F800000 gives 1.0, not
// 1065353216.
float RealAt(const RegisterFile& registers, uint32_t address) { return std::bit_cast<float>(registers[address]); }

/// The pipeline's function of a depth unit code, whose order is the layer's permutation of it.
Compare CompareOfCode(uint32_t code) {
  // kCompareCodes goes from function to code, so the reverse direction is a search for the index
  // that holds the code.
  for (uint32_t function = 0; function < 8; ++function)
    if (reg::kCompareCodes[function] == code) return static_cast<Compare>(function);
  return Compare::Always;  // Three bits hold only the eight codes.
}

// The second corner register names the last pixel inside, while PixelRect ends one past it, hence
// the + 1. Corners 0 and 639 give x0 = 0 and x1 = 640, and equal corners still cover one pixel.
PixelRect DecodeScissor(const RegisterFile& registers) {
  using reg::scissor_corner::X;
  using reg::scissor_corner::Y;
  const uint32_t first = registers[reg::kScissor], last = registers[reg::kScissor + 4];
  return {static_cast<int>(X::get(first)), static_cast<int>(Y::get(first)), static_cast<int>(X::get(last)) + 1,
          static_cast<int>(Y::get(last)) + 1};
}

// Register codes and FillMode share their numbering up to Solid, so the cast is direct. A code
// beyond Solid is drawn solid instead of producing a value outside the enum.
FillMode FillOf(uint32_t mode) {
  return mode <= ToUnderlying(FillMode::Solid) ? static_cast<FillMode>(mode) : FillMode::Solid;
}

// Both faces go through one lambda that differs only in its inputs. The offset values are four
// consecutive floats: slope and units for the front, then slope and units for the back, 8 bytes
// further on.
void DecodeFaces(const RegisterFile& registers, RasterState& state) {
  using namespace reg::cull_control;
  const uint32_t cull = registers[reg::kCullControl];
  const uint32_t polygons = registers[reg::kPolygonMode];
  const uint32_t offsets = registers[reg::kPolygonOffset];
  // With the polygon mode's enable clear, both faces are solid whatever their mode fields hold.
  const bool filled = reg::polygon_mode::Enable::get(polygons) == 0;
  const uint32_t depthCode = reg::depth_unit_b::Format::get(registers[reg::kDepthUnitB]);
  const float unitScale = reg::PolygonOffsetUnitScale(depthCode);
  const auto face = [&](bool culled, uint32_t mode, bool offset, uint32_t values) {
    FaceState decoded{.culled = culled, .fill = filled ? FillMode::Solid : FillOf(mode)};
    // Without its offset enable a face keeps FaceState's default slope and units, and the value
    // registers are not read.
    if (!offset) return decoded;
    // The register holds the slope per twelfth of a pixel step scaled up by kTwelfths, so the
    // division brings it back to whole pixels.
    decoded.offsetSlope = RealAt(registers, values) / static_cast<float>(reg::kTwelfths);
    // The size of a unit depends on the depth target's format, so the same register value means a
    // different offset once kDepthUnitB changes.
    decoded.offsetUnits = RealAt(registers, values + 4) / unitScale;
    return decoded;
  };
  state.positiveAreaIsFront = PositiveAreaIsFront::get(cull);
  state.front = face(CullFront::get(cull), reg::polygon_mode::Front::get(polygons),
                     reg::polygon_offset::Front::get(offsets), reg::kPolygonOffsetValues);
  state.back = face(CullBack::get(cull), reg::polygon_mode::Back::get(polygons),
                    reg::polygon_offset::Back::get(offsets), reg::kPolygonOffsetValues + 8);
  // Has to come from the same depth code as unitScale above, or units and their step size would
  // belong to different formats.
  state.offsetUnitExponent = reg::PolygonOffsetStepExponent(depthCode);
}

/// Sizes and widths are halves in twelfths of a pixel.
float FromHalfTwelfths(uint32_t value) { return static_cast<float>(value) * 2 / static_cast<float>(reg::kTwelfths); }

// Lengths are converted to pixels here, so later stages need not know the register units. A size
// field of 6 becomes 6 * 2 / 12 = 1 pixel.
void DecodePointsAndLines(const RegisterFile& registers, RasterState& state) {
  const uint32_t size = registers[reg::kSetupPointSize], limits = registers[reg::kPointSizeLimits];
  state.pointWidth = FromHalfTwelfths(reg::point_size::Width::get(size));
  state.pointHeight = FromHalfTwelfths(reg::point_size::Height::get(size));
  state.pointSizePerVertex = reg::vertex_outputs::PointSize::get(registers[reg::kVertexClipControl]);
  state.pointSizeMin = FromHalfTwelfths(reg::point_size_limits::Minimum::get(limits));
  state.pointSizeMax = FromHalfTwelfths(reg::point_size_limits::Maximum::get(limits));
  state.lineWidth = FromHalfTwelfths(reg::line_width::Width::get(registers[reg::kLineWidth]));
  // The sprite coordinates run from the first value to the second across a point, s at 0x4200 and 0x4208, t at
  // 0x4204 and 0x420C: s from its left column, t from its first row in memory, whichever way up the picture lies.
  state.spriteS0 = RealAt(registers, reg::kSpriteCoordinates);
  state.spriteT0 = RealAt(registers, reg::kSpriteCoordinates + 4);
  state.spriteS1 = RealAt(registers, reg::kSpriteCoordinates + 8);
  state.spriteT1 = RealAt(registers, reg::kSpriteCoordinates + 12);
  // A line's pattern runs across it over the stipple range and along it by the stipple's step.
  state.lineS0 = RealAt(registers, reg::kLineStippleRange);
  state.lineS1 = RealAt(registers, reg::kLineStippleRange + 4);
  const uint32_t stipple = registers[reg::kLineStipple];
  const float step = reg::line_stipple::StepPerTwelfth(stipple);
  // The register's step is per twelfth of a pixel and the state's is per pixel: 0.125 becomes 1.5.
  // A step that is infinite, NaN, zero or negative becomes 0, so no such value reaches the
  // pattern's arithmetic.
  state.linePatternStep = std::isfinite(step) && step > 0 ? static_cast<double>(step) * reg::kTwelfths : 0;
  state.stipple.restart = StippleRestartOf(reg::line_stipple::Restart::get(stipple));
}

/// The targets' sample count, where the samples lie and which of them each pixel of a quad may write. With
/// multisampling off the layer puts every sample at the centre, so the pixels stay whole either way.
void DecodeSamples(const RegisterFile& registers, RasterState& state) {
  using namespace reg::multisample_control;
  const uint32_t control = registers[reg::kMultisampleControl];
  // Leaves the sample count, offsets and masks at RasterState's defaults.
  if (!Enable::get(control)) return;
  state.samples = kSampleCounts[Count::get(control)];
  state.multisample = true;
  const std::array<uint32_t, 2> positions{registers[reg::kSamplePositions], registers[reg::kSamplePositions + 4]};
  for (uint32_t sample = 0; sample < state.samples; ++sample)
    for (uint32_t axis = 0; axis < 2; ++axis) {
      const auto twelfths = static_cast<int>(reg::sample_positions::Twelfths(positions, sample, axis));
      // Positions count from the pixel's corner, offsets from its centre in subpixels. Position 6
      // gives (12 - 12) = 0 and position 3 gives -6 * kSubpixels / 24, a quarter pixel towards the
      // corner. Multiplying before the integer division keeps the fraction, and the signed casts
      // are needed because half of the offsets are below zero.
      state.sampleOffsets[sample][axis] =
          (2 * twelfths - static_cast<int>(reg::kTwelfths)) * kSubpixels / (2 * static_cast<int>(reg::kTwelfths));
    }
  const uint32_t mask = registers[reg::kSampleMask];
  // Cleared first because the loop only ORs bits in, and would otherwise keep those of the default
  // masks.
  state.sampleMasks = 0;
  // The register packs six bits for each pixel of the quad, the state eight. Pixel 1's mask moves
  // from bits 6-11 to bits 8-13, and pixel 3's from bits 18-23 to bits 24-29.
  for (uint32_t pixel = 0; pixel < 4; ++pixel) state.sampleMasks |= ExtractBits(mask, 6 * pixel, 6) << 8 * pixel;
}

// Decodes one blend word, colour or alpha, as both have the same fields. The result is empty if
// either factor code has no entry, and the caller turns that into a fault.
std::optional<BlendFunction> DecodeBlend(uint32_t word) {
  // By equation code: the pipeline's equation, and whether the result stays in [0, 1].
  struct Equation {
    BlendEquation equation;
    bool clamps;
  };
  // Indexed directly by the equation code, so the order of the entries is the register's
  // numbering. Codes 0 and 1 are both Add and differ only in clamping.
  constexpr Equation kEquations[8] = {
      {BlendEquation::Add, true},
      {BlendEquation::Add, false},
      {BlendEquation::Subtract, true},
      {BlendEquation::Subtract, false},
      {BlendEquation::Min, false},
      {BlendEquation::Max, false},
      {BlendEquation::ReverseSubtract, true},
      {BlendEquation::ReverseSubtract, false},
  };
  // By factor code less `blend::kZero`.
  constexpr BlendFactor kFactors[] = {
      BlendFactor::Zero,
      BlendFactor::One,
      BlendFactor::SrcColor,
      BlendFactor::OneMinusSrcColor,
      BlendFactor::DstColor,
      BlendFactor::OneMinusDstColor,
      BlendFactor::SrcAlpha,
      BlendFactor::OneMinusSrcAlpha,
      BlendFactor::DstAlpha,
      BlendFactor::OneMinusDstAlpha,
      BlendFactor::SrcAlphaSaturate,
      BlendFactor::ConstantColor,
      BlendFactor::OneMinusConstantColor,
      BlendFactor::ConstantAlpha,
      BlendFactor::OneMinusConstantAlpha,
  };
  const auto factor = [&](uint32_t code) -> std::optional<BlendFactor> {
    // kFactors starts at the code kZero, so kZero + 1 is One. Codes below kZero or past the
    // table's end yield no factor.
    if (code < reg::blend::kZero || code - reg::blend::kZero >= std::size(kFactors)) return std::nullopt;
    return kFactors[code - reg::blend::kZero];
  };
  const auto source = factor(reg::blend::Source::get(word));
  const auto destination = factor(reg::blend::Destination::get(word));
  // Applies to Min and Max as well: a word with either equation is still refused when a factor
  // code is unknown.
  if (!source || !destination) return std::nullopt;
  const Equation& equation = kEquations[reg::blend::Equation::get(word)];
  return BlendFunction{*source, *destination, equation.equation, equation.clamps};
}

// One format word carries the functions and operations of both faces, and `fields` gives the bit
// at which each of this face's starts. Operation codes match StencilOp and are cast, whereas the
// compare code is permuted and has to go through CompareOfCode.
StencilFace DecodeStencilFace(uint32_t format, const reg::depth_format::FaceFields& fields, uint32_t words) {
  const auto op = [&](unsigned first) { return static_cast<StencilOp>(ExtractBits(format, first, 3)); };
  return {.function = CompareOfCode(ExtractBits(format, fields.compare, 3)),
          .fail = op(fields.fail),
          .depthFail = op(fields.depthFail),
          .pass = op(fields.pass),
          .reference = static_cast<uint8_t>(reg::stencil_words::Reference::get(words)),
          .testMask = static_cast<uint8_t>(reg::stencil_words::TestMask::get(words)),
          .writeMask = static_cast<uint8_t>(reg::stencil_words::WriteMask::get(words))};
}

void DecodeAlphaTest(const RegisterFile& registers, ChipFamily family, FragmentState& state) {
  using namespace reg::alpha_function;
  const uint32_t word = registers[reg::kAlphaFunction];
  // Alpha test codes are already in the pipeline's order, so they are cast without CompareOfCode.
  // The qualified names are needed because alpha_function has a Compare of its own, the register
  // field.
  if (Enable::get(word)) state.alphaFunction = static_cast<gpu::Compare>(reg::alpha_function::Compare::get(word));
  state.alphaToCoverage = ToCoverage::get(word);
  if (!IsWideVornFamily(family)) {
    // An eight-bit reference: 51 becomes 51 / 255 = 0.2. The step count is stored with it so that
    // the reference's precision is known later on.
    state.alphaReference = static_cast<float>(Reference::get(word)) / 255.0f;
    state.alphaReferenceSteps = 255;
  } else if (const uint32_t reference = registers[reg::kWideAlphaReference] & 0xFFFF; HalfReference::get(word)) {
    // A half is taken as it is, 0x3800 being 0.5, and has no step count, so alphaReferenceSteps
    // keeps its default.
    state.alphaReference = HalfToFloat(static_cast<uint16_t>(reference));
  } else {
    state.alphaReference = static_cast<float>(reference) / 1023.0f;
    state.alphaReferenceSteps = 1023;
  }
}

void DecodeDepthAndStencil(const RegisterFile& registers, FragmentState& state) {
  using namespace reg::depth_control;
  const uint32_t control = registers[reg::kDepthControl];
  const uint32_t format = registers[reg::kDepthFormat];
  const uint32_t words = registers[reg::kStencilWords];
  // The write enable counts only while the test is on. With the test off, function and write keep
  // their defaults even if the write bit is set.
  if (TestEnable::get(control)) {
    state.depthFunction = CompareOfCode(reg::depth_format::Function::get(format));
    state.depthWrite = WriteEnable::get(control);
  }
  state.stencilTest = StencilEnable::get(control);
  // Both faces are decoded even with the stencil test off, and both take reference and masks from
  // the same word.
  state.stencilFront = DecodeStencilFace(format, reg::depth_format::kFaces[0], words);
  state.stencilBack = DecodeStencilFace(format, reg::depth_format::kFaces[1], words);
}

/// The order names alpha, red, green and blue as 0 to 3; the pipeline counts red first.
constexpr uint8_t kChannelOfOrder[4] = {3, 0, 1, 2};

/// The channel of the program's colour that packed channel c of the slot's elements holds, from the lowest bits.
std::array<uint8_t, 4> ChannelsOfOutput(uint32_t output) {
  using reg::pixel_output::Order;
  // Order fields 3, 2, 1, 0 give {2, 1, 0, 3}: the lowest channel holds blue, then green, red and
  // alpha at the top.
  return {kChannelOfOrder[Order<0>::get(output)], kChannelOfOrder[Order<1>::get(output)],
          kChannelOfOrder[Order<2>::get(output)], kChannelOfOrder[Order<3>::get(output)]};
}

/// Packed as the first target packs its channels: below family 9 a byte of each, above ten bits of each, or halves
/// while the first target's output format is one of halves.
Float4 DecodeBlendColor(const RegisterFile& registers, ChipFamily family) {
  // Slot 0's output format alone decides the packing, also for draws that write several targets.
  const uint32_t output = registers[reg::kPixelOutputFormat];
  uint32_t packed[4];
  bool halves = false;
  if (!IsWideVornFamily(family)) {
    for (unsigned c = 0; c < 4; ++c) packed[c] = ExtractBits(registers[reg::kBlendColor], 8 * c, 8);
  } else {
    const uint32_t format = reg::pixel_output::Format::get(output);
    // Relies on the half formats having consecutive codes from k1x16Float to k4x16Float.
    halves = format >= vek::vorn::output_format::k1x16Float && format <= vek::vorn::output_format::k4x16Float;
    const uint32_t high = registers[reg::kWideBlendColor], low = registers[reg::kWideBlendColor + 4];
    // Each wide register holds two 16-bit fields, and the second register holds the lower two
    // channels.
    packed[0] = low & 0xFFFF, packed[1] = low >> 16, packed[2] = high & 0xFFFF, packed[3] = high >> 16;
  }
  const float scale = IsWideVornFamily(family) ? 1023.0f : 255.0f;
  const std::array<uint8_t, 4> channels = ChannelsOfOutput(output);
  Float4 color{};
  // Packed position c goes to the colour channel that the first target stores there. A channel
  // that no order field names stays 0.
  for (unsigned c = 0; c < 4; ++c)
    color[channels[c]] = halves ? HalfToFloat(static_cast<uint16_t>(packed[c])) : static_cast<float>(packed[c]) / scale;
  return color;
}

/// The colour mask register holds blue in bit 0, green, red, then alpha.
uint32_t WriteMaskOf(uint32_t mask) {
  using namespace reg::color_mask;
  // Reorders the bits so that bit n stands for channel n of the pipeline, red first. A register
  // with only blue set, 1, becomes 4.
  return uint32_t{Red::get(mask)} | uint32_t{Green::get(mask)} << 1 | uint32_t{Blue::get(mask)} << 2 |
         uint32_t{Alpha::get(mask)} << 3;
}

using vek::vorn::ColorFormat;
namespace output_format = vek::vorn::output_format;

/// The element of a colour target: its format code names the size, and the pixel unit's output format the meaning.
struct TargetElement {
  // This and `output` together are the table's key, since neither alone tells the element: four
  // bytes may be two 16-bit channels, one float or four bytes.
  ColorFormat color;
  uint8_t output;
  yolt::DataFormat format;
  Numeric numeric = Numeric::Unorm;
  /// Where the output carries fewer steps of a channel than the element holds, those steps.
  float carriedSteps = 0;
};
// A pair that is not listed here is refused as a target, so supporting a new combination means
// adding a row.
constexpr TargetElement kTargetElements[] = {
    {ColorFormat::Argb4444, output_format::k4x8, yolt::DataFormat::X4Y4Z4W4},
    {ColorFormat::Argb1555, output_format::k4x8, yolt::DataFormat::X5Y5Z5W1},
    {ColorFormat::Rgb565, output_format::k4x8, yolt::DataFormat::X5Y6Z5},
    {ColorFormat::Rgb332, output_format::k4x8, yolt::DataFormat::X2Y3Z3},
    {ColorFormat::Argb2101010, output_format::k4x10, yolt::DataFormat::X10Y10Z10W2},
    // The older families' outputs hold eight bits a channel, which their ten-bit targets take.
    {ColorFormat::Argb2101010, output_format::k4x8, yolt::DataFormat::X10Y10Z10W2, Numeric::Unorm, 255},
    {ColorFormat::Argb8888, output_format::k4x8, yolt::DataFormat::X8Y8Z8W8},
    {ColorFormat::Bytes1, output_format::k4x10, yolt::DataFormat::X8},
    {ColorFormat::Bytes1, output_format::k4x8, yolt::DataFormat::X8},
    {ColorFormat::Bytes2, output_format::k4x8, yolt::DataFormat::X8Y8},
    {ColorFormat::Bytes2, output_format::k1x16, yolt::DataFormat::X16},
    {ColorFormat::Bytes2, output_format::k1x16Float, yolt::DataFormat::X16Float},
    {ColorFormat::Bytes4, output_format::k2x16, yolt::DataFormat::X16Y16},
    {ColorFormat::Bytes4, output_format::k2x16Float, yolt::DataFormat::X16Y16Float},
    {ColorFormat::Bytes4, output_format::k1x32Float, yolt::DataFormat::X32Float},
    {ColorFormat::Bytes4, output_format::k4x8, yolt::DataFormat::X8Y8Z8W8},
    {ColorFormat::Bytes8, output_format::k4x16, yolt::DataFormat::X16Y16Z16W16},
    {ColorFormat::Bytes8, output_format::k2x32Float, yolt::DataFormat::X32Y32Float},
    {ColorFormat::Bytes8Half, output_format::k4x16Float, yolt::DataFormat::X16Y16Z16W16Float},
    {ColorFormat::Bytes16, output_format::k4x32Float, yolt::DataFormat::X32Y32Z32W32Float},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null for a
// pair without a row.
const TargetElement* TargetElementOf(uint32_t color, uint32_t output) {
  for (const TargetElement& element : kTargetElements)
    if (ToUnderlying(element.color) == color && element.output == output) return &element;
  return nullptr;
}

// Converts the tiling bits of a pitch register to the layout of a Tiling word, the form in which
// surfaces carry them.
uint32_t TilingWordOf(uint32_t pitch) {
  using namespace reg::target_pitch;
  return vek::vorn::Tiling{Macro::get(pitch), static_cast<vek::vorn::MicroMode>(Micro::get(pitch))}.word();
}

// Decodes the targets of a single draw. It appends to `wanted_` and to the state's target count,
// so an instance is meant for one decode() call.
class TargetDecoder {
 public:
  TargetDecoder(const RegisterFile& registers, ChipFamily family, SurfaceMapper& surfaces, FaultList& faults,
                DrawState& state)
      : registers_(registers),
        targetShift_(vek::vorn::TargetAddressShiftOf(family)),
        secondForms_(IsWideVornFamily(family)),
        surfaces_(surfaces),
        faults_(faults),
        raster_(state.raster),
        state_(state.fragment) {}

  bool decode(const ColorWrites& writes) {
    // A resolve takes the place of the ordinary targets: neither the other colour slots nor the
    // depth test's target is collected then.
    if (reg::resolve_control::Enable::get(registers_[reg::kResolveControl])) {
      if (registers_[reg::kDepthCopy] & 1)
        wantDepthResolve();
      else
        wantResolve();
    } else {
      // The first refused slot ends the loop. The depth target is still examined, which may record
      // a second fault, but the decode fails either way.
      for (uint32_t slot = 0; slot < kColorSlots && sound_; ++slot) addColorTarget(slot, writes);
      wantDepthTarget();
    }
    // An empty scissor also returns false, though without a fault from here, as nothing would be
    // written. Mapping comes last because it needs every surface's pitch to have narrowed the
    // scissor.
    return sound_ && !raster_.scissor.empty() && mapSurfaces();
  }

 private:
  static constexpr uint32_t kColorSlots = 4;

  // `view` points into the draw state and is filled in by mapSurfaces, so the target it belongs to
  // must stay where it is until then.
  struct WantedSurface {
    SurfaceView* view;
    VornSurface surface;
    const char* what;
  };

  void refuse(const char* reason) {
    faults_.record("%s", reason);
    sound_ = false;
  }

  /// A unit's large layout, from its registers of either form; the second form's words may lie in two runs. Only
  /// families 9-12 have the second form's registers, and the families without a target shift have no layouts.
  std::optional<vek::vorn::AddressDescriptor> layoutOf(uint32_t first, uint32_t second, uint32_t secondRest) const {
    // A shift of 0 marks a family without large layouts, so its layout registers are left unread.
    if (targetShift_ == 0) return std::nullopt;
    std::array<uint32_t, vek::vorn::kFirstFormWords> firstWords;
    std::array<uint32_t, vek::vorn::kSecondFormWords> secondWords{};
    for (uint32_t i = 0; i < firstWords.size(); ++i) firstWords[i] = registers_[first + 4 * i];
    // The first seven words follow `second`. With a nonzero `secondRest` the others follow that
    // address, word 7 at secondRest and word 8 at secondRest + 4. Families without the second form
    // leave all of these words 0.
    for (uint32_t i = 0; i < secondWords.size() && secondForms_; ++i)
      secondWords[i] = registers_[i < 7 || secondRest == 0 ? second + 4 * i : secondRest + 4 * (i - 7)];
    return vek::vorn::TargetLayoutFromRegisters(firstWords, secondWords, targetShift_);
  }

  /// A target with a large layout holds its address shifted.
  VornSurface placed(uint32_t baseRegister, std::optional<vek::vorn::AddressDescriptor> layout) const {
    // The shift is applied only when there is a layout; otherwise 0 is passed and the register is
    // taken as an unshifted address. The sample count comes from the raster state, which must
    // therefore be decoded already.
    return {.address = vek::vorn::TargetBaseAddress(registers_[baseRegister], layout ? targetShift_ : 0),
            .samples = raster_.samples,
            .descriptor = std::move(layout)};
  }

  // Queues a surface and cuts the scissor to its pitch, so that no row runs on into the next one.
  // A scissor ending at 1920 with a pitch of 1024 ends at 1024 afterwards, for all targets of the
  // draw.
  void want(SurfaceView* view, const VornSurface& surface, const char* what) {
    raster_.scissor = raster_.scissor & PixelRect{0, 0, static_cast<int>(surface.pitch), raster_.scissor.y1};
    wanted_[wantedCount_++] = {view, surface, what};
  }

  ColorTarget* addColorTarget(uint32_t slot, const ColorWrites& writes) {
    const uint32_t pitch = registers_[reg::kColorPitch + 4 * slot];
    const uint32_t output = registers_[reg::kPixelOutputFormat + 4 * slot];
    const uint32_t color = reg::target_pitch::ColorFormat::get(pitch);
    // An unused slot, or a draw that writes no channel, is skipped without a fault. Null therefore
    // means either skipped or refused, and `sound_` tells them apart.
    if (color == ToUnderlying(ColorFormat::None) || writes.writeMask == 0) return nullptr;
    const TargetElement* element = TargetElementOf(color, reg::pixel_output::Format::get(output));
    if (element == nullptr) {
      refuse("a colour target's format and output format do not go together");
      return nullptr;
    }

    // Targets are packed without gaps, so the index may differ from the slot. With slots 0 and 2
    // in use, slot 2 becomes targets[1], and `output` remembers which program colour it takes.
    ColorTarget& target = state_.targets[state_.targetCount++];
    target.codec = ElementCodec(element->format, element->numeric);
    target.carriedSteps = element->carriedSteps;
    target.output = slot;
    target.writeMask = writes.writeMask;
    target.blends = writes.blends;
    target.channels = ChannelsOfOutput(output);
    // Each slot has its own base register, but all slots share one set of layout registers.
    VornSurface surface = placed(reg::kColorBase + 4 * slot, layoutOf(reg::kColorLayout, reg::kColorLayoutSecond, 0));
    surface.elementBytes = target.codec.bytes();
    surface.pitch = reg::target_pitch::ColorPitch::get(pitch);
    surface.tilingWord = TilingWordOf(pitch);
    want(&target.surface, surface, "a colour target");
    return &target;
  }

  /// A resolve shades nothing: the samples of the first target are averaged into the resolve target, which has the
  /// first target's element and tiling.
  void wantResolve() {
    // The full write mask keeps addColorTarget from skipping the slot, whatever the colour mask
    // register holds.
    const ColorTarget* source = addColorTarget(0, {.writeMask = 0xF});
    if (source == nullptr) return refuse("a resolve has no first target to average");
    state_.operation = PixelOperation::Resolve;
    ColorTarget& resolved = state_.targets[state_.targetCount++];
    // Copies the codec and channels of the source. The copied view is replaced on mapping, because
    // the resolve target is queued with its own address below.
    resolved = *source;
    want(&resolved.surface,
         {.address = registers_[reg::kResolveBase],
          .elementBytes = source->codec.bytes(),
          .pitch = reg::resolve_pitch::Pitch::get(registers_[reg::kResolveBase + 4]),
          .tilingWord = TilingWordOf(registers_[reg::kColorPitch])},
         "a resolve target");
  }

  /// With the depth-copy bit the resolve reads the depth target and keeps the first sample of each pixel, its stencil
  /// byte with it, since stencil values cannot be averaged. The resolve target has the depth target's element and
  /// tiling.
  void wantDepthResolve() {
    const uint32_t code = reg::depth_unit_b::Format::get(registers_[reg::kDepthUnitB]);
    // Format 1 is accepted here though wantDepthTarget refuses it, since a copy moves bytes and
    // never compares them.
    if (code > 3) return refuse("the depth target has an unknown format");
    const uint32_t pitch = registers_[reg::kDepthPitch];
    // Formats 0 and 1 are two bytes, 2 and 3 are depth with a stencil byte.
    const uint32_t bytes = code >= 2 ? 4 : 2;
    state_.operation = PixelOperation::CopySample;
    state_.copiedBytes = bytes;
    // targets[0] is the surface read and targets[1] the one written.
    state_.targetCount = 2;
    VornSurface depth =
        placed(reg::kDepthBase, layoutOf(reg::kDepthLayout, reg::kDepthLayoutSecond, reg::kDepthLayoutExtra));
    depth.elementBytes = bytes;
    depth.pitch = reg::target_pitch::DepthPitch::get(pitch);
    depth.tilingWord = TilingWordOf(pitch);
    want(&state_.targets[0].surface, depth, "the depth target");
    want(&state_.targets[1].surface,
         {.address = registers_[reg::kResolveBase],
          .elementBytes = bytes,
          .pitch = reg::resolve_pitch::Pitch::get(registers_[reg::kResolveBase + 4]),
          .tilingWord = TilingWordOf(pitch)},
         "a resolve target");
  }

  /// Depth is stored as depth << 8 | stencil, or alone in 16 bits.
  void wantDepthTarget() {
    // A test that always passes and writes nothing does not need the surface. If stencil is off as
    // well, nothing is queued, and the depth registers cannot make the draw fail.
    const bool depth = state_.depthFunction != Compare::Always || state_.depthWrite;
    if (!depth && !state_.stencilTest) return;
    const uint32_t code = reg::depth_unit_b::Format::get(registers_[reg::kDepthUnitB]);
    const uint32_t pitch = registers_[reg::kDepthPitch];
    if (code == 1) return refuse("the model does not test 16-bit float depth");
    if (code > 3) return refuse("the depth target has an unknown format");
    const bool wide = code >= 2;
    DepthTarget& target = state_.depthTarget;
    // Counts the depth bytes alone; the element is one byte larger in the wide formats because of
    // the stencil.
    target.depthBytes = wide ? 3 : 2;
    target.isFloat = code == 3;
    VornSurface surface =
        placed(reg::kDepthBase, layoutOf(reg::kDepthLayout, reg::kDepthLayoutSecond, reg::kDepthLayoutExtra));
    surface.elementBytes = wide ? 4u : 2u;
    surface.pitch = reg::target_pitch::DepthPitch::get(pitch);
    surface.tilingWord = TilingWordOf(pitch);
    // Without a stencil byte every pixel's stencil reads as 1, as the pipeline does for a missing surface.
    if (state_.stencilTest && wide) want(&target.stencil, surface, "the stencil target");
    // Depth and stencil are two views of one surface, queued separately so that each is mapped
    // only if its test needs it.
    if (depth) want(&target.depth, surface, "the depth target");
    // The stencil is the lowest byte of the word, so wide depth starts one byte in: depth 0x123456
    // with stencil 0x78 lies in memory as 78 56 34 12.
    depthByteOffset_ = wide ? 1 : 0;
  }

  /// Only as far as the scissor reaches has to exist.
  bool mapSurfaces() {
    // Clipping all surfaces before mapping any gives each of them the same final scissor. In a
    // single loop, the first surfaces would be mapped at an extent that a later one then reduces.
    for (const WantedSurface& wanted : std::span(wanted_).first(wantedCount_)) {
      const VornSurface& surface = wanted.surface;
      // A surface counts as linear only without a large layout and with a tiling word equal to the
      // default Tiling.
      const TargetPlacement placement{
          .address = surface.address,
          .linear = !surface.descriptor && vek::vorn::Tiling::FromWord(surface.tilingWord) == vek::vorn::Tiling{},
          .elementBytes = surface.elementBytes,
          .pitch = surface.pitch,
          .samples = surface.samples};
      if (!ClipTargetWrites(surfaces_.gpu(), placement, raster_.scissor, wanted.what)) return false;
    }
    // Clipping works on the scissor itself, so it has to be tested again even though decode()
    // found it not empty.
    if (raster_.scissor.empty()) return false;
    for (WantedSurface& wanted : std::span(wanted_).first(wantedCount_)) {
      // The extent runs from the surface's origin, not from the scissor's left edge: a scissor
      // from 100 to 300 needs a width of 300.
      wanted.surface.width = static_cast<uint32_t>(raster_.scissor.x1);
      wanted.surface.height = static_cast<uint32_t>(raster_.scissor.y1);
      *wanted.view = surfaces_.map(wanted.surface, wanted.what);
      if (!*wanted.view) return false;
    }
    if (surfaces_.gpu().link())
      for (const WantedSurface& wanted : std::span(wanted_).first(wantedCount_))
        NoteTargetUse(surfaces_.gpu(), state_, *wanted.view, wanted.surface.address, wanted.what);
    // Has to follow the mapping, which overwrites the view, and comes after NoteTargetUse so that
    // the use is noted with the surface's own base.
    if (state_.depthTarget.depth) state_.depthTarget.depth.base += depthByteOffset_;
    return true;
  }

  const RegisterFile& registers_;
  uint32_t targetShift_;
  bool secondForms_;
  SurfaceMapper& surfaces_;
  FaultList& faults_;
  RasterState& raster_;
  FragmentState& state_;
  // Room for the fullest draw: four colour targets, then stencil and depth. want() does not check
  // the bound, so a new kind of target needs a larger array.
  std::array<WantedSurface, kColorSlots + 2> wanted_{};
  size_t wantedCount_ = 0;
  uint32_t depthByteOffset_ = 0;
  bool sound_ = true;
};

}  // namespace

// Expects `state.raster` and `state.fragment` to be filled already. It narrows the raster scissor
// and appends targets to the fragment state, and after a false result these may be only partly
// done.
bool DecodeTargets(const RegisterFile& registers, ChipFamily family, const ColorWrites& writes, SurfaceMapper& surfaces,
                   FaultList& faults, DrawState& state) {
  return TargetDecoder(registers, family, surfaces, faults, state).decode(writes);
}

RasterState DecodeRasterState(const RegisterFile& registers) {
  RasterState state;
  // Scale and offset alternate, so each axis takes 8 bytes: y has its scale at + 8 and its offset
  // at + 12.
  for (uint32_t axis = 0; axis < 3; ++axis) {
    state.viewportScale[axis] = RealAt(registers, reg::kViewportTransform + 8 * axis);
    state.viewportOffset[axis] = RealAt(registers, reg::kViewportTransform + 8 * axis + 4);
  }
  state.scissor = DecodeScissor(registers);
  DecodeFaces(registers, state);
  DecodePointsAndLines(registers, state);
  // signbit rather than a comparison with 0, because -0 < 0 is false.
  state.spriteOriginAtTop = std::signbit(state.viewportScale[1]);  // -0 where the viewport has no height
  DecodeSamples(registers, state);
  return state;
}

// Fills the state of the per-fragment tests and returns what the colour targets need to know. An
// empty result means that a fault was recorded and the state is only partly filled.
std::optional<ColorWrites> DecodeFragmentTests(const RegisterFile& registers, ChipFamily family, FaultList& faults,
                                               FragmentState& state) {
  DecodeAlphaTest(registers, family, state);
  DecodeDepthAndStencil(registers, state);

  // The colour word's enable decides for both words; the factors of words that do not blend are never read.
  const bool blends = reg::blend::Enable::get(registers[reg::kBlendControl]) == 3;
  // Both bits of the enable field must be set; 1 or 2 counts as not blending, and the blend
  // functions then keep their defaults.
  if (blends) {
    const auto color = DecodeBlend(registers[reg::kBlendControl]);
    const auto alpha = DecodeBlend(registers[reg::kBlendAlphaWord]);
    if (!color || !alpha) {
      faults.record("a blend word names a factor that the colour unit does not have");
      return std::nullopt;
    }
    state.colorBlend = *color;
    state.alphaBlend = *alpha;
  }
  // Decoded whether or not the draw blends, as it has no invalid values that could refuse a draw.
  state.blendColor = DecodeBlendColor(registers, family);
  const uint32_t logic = registers[reg::kLogicOp];
  if (reg::logic_op::Enable::get(logic)) state.logicOp = static_cast<uint8_t>(reg::logic_op::Code::get(logic));
  // The mask and blend flag are common to all colour slots; addColorTarget copies them into each
  // target.
  return ColorWrites{.writeMask = WriteMaskOf(registers[reg::kColorMask]), .blends = blends};
}

}  // namespace vek::gpu::vorn
