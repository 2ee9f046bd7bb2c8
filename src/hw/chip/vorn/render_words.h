#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "hw/chip/vorn/vorn_registers.h"

/// The words of the Vorn set-up, depth and colour units that decide how a draw's primitives become pixels: what the
/// layer writes for the render state, and what the model reads back out of them.
namespace vek::vorn::reg {

// ---- Window
inline constexpr uint32_t kViewportTransform = kVertexRegister1D98;  ///< Six floats: scale and offset of x, y, z.
/// `kScissor` holds two corners, the first pixel and the last one inside.
namespace scissor_corner {
using X = BitField<0, 13>;
using Y = BitField<13, 13>;
}  // namespace scissor_corner

// ---- Set-up
/// The user clip planes lie in the vertex unit's memory from `VertexClipPlaneBase`, four floats each.
inline constexpr uint32_t kClipPlaneEnables = kVertexControl221C;
namespace clip_plane_enables {
using Planes = BitField<0, 6>;
}  // namespace clip_plane_enables
/// `kVertexClipControl`, the first output format: which of the vertex program's outputs go on to set-up. The output
/// registers that it names lie in this order: the position in 0, the point size in 1 when it is sent, then each colour
/// slot whose bit is set in the order of the bits, then a register for each texture set that the second output format
/// gives components. With the four slots, a back-facing primitive takes each colour from its back slot.
namespace vertex_outputs {
using Position = Flag<0>;
using FrontColor0 = Flag<1>;
using BackColor0 = Flag<2>;
using FrontColor1 = Flag<3>;
using BackColor1 = Flag<4>;
using PointSize = Flag<16>;
inline constexpr unsigned kPositionRegister = 0, kPointSizeRegister = 1;
inline constexpr unsigned kColorSlots = 4;
/// The slot, counted from bit 1, of colour `color`'s front or back face.
constexpr unsigned ColorSlot(unsigned color, bool back) { return 2 * color + (back ? 1 : 0); }
/// The second output format's component count of texture set `set`.
constexpr uint32_t SetComponents(uint32_t format1, unsigned set) { return format1 >> (3 * set) & 7; }
}  // namespace vertex_outputs
/// `kRoutingWords`, one for each texture set: the offset of the set's first packed component, and a select for each
/// of its components (0-3 from the offset on, 4 the constant 0, 5 the constant 1). Words 0 and 1 carry the colours'
/// selects too; word 1 says in bits 5-8 whether the first colour is sent.
namespace routing_word {
using Offset = BitField<0, 6>;
constexpr uint32_t SelectOf(uint32_t word, unsigned component) { return word >> (13 + 3 * component) & 7; }
inline constexpr uint32_t kSelectZero = 4, kSelectOne = 5;
using ColorSelect = BitField<9, 4>;  ///< 0, 1, 2 or 4 for one to four components.
using FirstColorSent = BitField<5, 4>;
}  // namespace routing_word
/// `kWideRoutingWords` on families 9-12: four packed indices, 62 the constant 0 and 63 the constant 1. Word 0 holds
/// the first colour's select in bits 27-30; word 1 holds in bits 23-30 the second colour's select shifted by four over
/// whether the first is sent, which covers the top bit of set 1's fourth index: there 30 and 31 stand for 0 and 1,
/// which no component of that set can be.
namespace wide_routing_word {
inline constexpr uint32_t kIndexZero = 62, kIndexOne = 63;
using FirstColorSelect = BitField<27, 4>;
using SecondColorField = BitField<23, 8>;
inline constexpr unsigned kSecondColorShift = 4;
/// The index of `component` of set `set`, with the bit that word 1 loses to the colour field restored.
constexpr uint32_t IndexOf(uint32_t word, unsigned set, unsigned component) {
  const uint32_t index = word >> (6 * component) & 63;
  return set == 1 && component == 3 && index >= kIndexZero - 32 ? index + 32 : index;
}
}  // namespace wide_routing_word

/// `kSetupPointSize`: halves of the size in twelfths of a pixel.
namespace point_size {
using Width = BitField<0, 16>;
using Height = BitField<16, 16>;
}  // namespace point_size
inline constexpr uint32_t kPointSizeLimits = 0x4230;
namespace point_size_limits {
using Minimum = BitField<0, 16>;
using Maximum = BitField<16, 16>;
}  // namespace point_size_limits
inline constexpr uint32_t kLineWidth = 0x4234;
namespace line_width {
using Width = BitField<0, 16>;  ///< Halves of the width in twelfths of a pixel.
using EndStyle = BitField<16, 2>;
}  // namespace line_width
/// The pattern's step along a line, as a float whose two lowest bits hold when the count restarts.
inline constexpr uint32_t kLineStipple = 0x4238;
namespace line_stipple {
using Restart = BitField<0, 2>;  ///< Never, at each line, at each draw.
/// How far the pattern moves for each twelfth of a pixel along the line.
inline float StepPerTwelfth(uint32_t word) { return std::bit_cast<float>(word & ~Restart::kMask); }
}  // namespace line_stipple
inline constexpr uint32_t kCullControl = 0x42B8;
namespace cull_control {
using CullFront = Flag<0>;
using CullBack = Flag<1>;
using PositiveAreaIsFront = Flag<2>;
}  // namespace cull_control
inline constexpr uint32_t kPolygonMode = 0x4288;
namespace polygon_mode {
using Enable = BitField<0, 2>;  ///< 0 when both faces are filled.
/// Points, lines or fill, in the order of the pipeline's fill modes.
using Front = BitField<4, 3>;
using Back = BitField<7, 3>;
}  // namespace polygon_mode
inline constexpr uint32_t kPolygonOffsetValues = 0x42A4;  ///< Slope and units of the front faces, then the back's.
namespace polygon_offset {
using Front = Flag<0>;
using Back = Flag<1>;
}  // namespace polygon_offset
/// Sample positions, point sizes and line widths count in twelfths of a pixel; the offset slope is in them too.
inline constexpr uint32_t kTwelfths = 12;
/// The offset register counts in 2^-24 of the depth range, and one unit of glPolygonOffset is this many of them for
/// the depth format that `kDepthUnitB` names: a step of a 16-bit depth, and four steps of the others, whose depths are
/// interpolated as floats that could round a single step away.
constexpr float PolygonOffsetUnitScale(uint32_t depthFormatCode) { return depthFormatCode <= 1 ? 256.0f : 4.0f; }
/// The size of one unit of glPolygonOffset, as a power of two.
constexpr int PolygonOffsetStepExponent(uint32_t depthFormatCode) { return depthFormatCode <= 1 ? -16 : -22; }
/// `kMultisampleControl`: whether the targets hold several samples of each pixel, and how many.
namespace multisample_control {
using Enable = Flag<0>;
using Count = BitField<1, 2>;
inline constexpr uint8_t kSampleCounts[4] = {2, 3, 4, 6};  ///< By count field.
}  // namespace multisample_control
/// `kSamplePositions`: each coordinate of a sample is four bits of twelfths, x and then y, three samples a word.
namespace sample_positions {
constexpr uint32_t Twelfths(std::span<const uint32_t, 2> words, uint32_t sample, uint32_t axis) {
  return words[sample / 3] >> (4 * (2 * (sample % 3) + axis)) & 0xF;
}
}  // namespace sample_positions
/// `kResolveBase` + 4: the pitch of the resolve target, in elements.
namespace resolve_pitch {
using Pitch = BitField<1, 13>;
}  // namespace resolve_pitch
/// `kResolveControl`: a draw averages the samples of the first target into the resolve target, and shades nothing.
namespace resolve_control {
using Enable = Flag<0>;
}  // namespace resolve_control
namespace depth_unit_b {
using Format = BitField<0, 4>;  ///< The depth target's format code.
}  // namespace depth_unit_b

// ---- Depth unit
namespace depth_control {
using StencilEnable = Flag<0>;
using TestEnable = Flag<1>;
using WriteEnable = Flag<2>;
}  // namespace depth_control
/// `kDepthFormat` holds the depth function and the stencil function and operations of both faces.
namespace depth_format {
using Function = BitField<0, 3>;
struct FaceFields {
  unsigned compare, fail, pass, depthFail;
};
inline constexpr FaceFields kFaces[2] = {{3, 6, 9, 12}, {15, 18, 21, 24}};
using NoColorWritten = Flag<27>;  ///< Family 11.
}  // namespace depth_format
inline constexpr uint32_t kStencilWords = kDepthRegister4F08;  ///< Both faces share them.
namespace stencil_words {
using Reference = BitField<0, 8>;
using TestMask = BitField<8, 8>;
using WriteMask = BitField<16, 8>;
}  // namespace stencil_words
/// The depth unit's compare codes, by function in the order never, less, equal, less or equal, greater, not equal,
/// greater or equal, always.
inline constexpr uint8_t kCompareCodes[8] = {0, 1, 3, 2, 5, 6, 4, 7};

// ---- Colour unit
/// `kBlendControl` is the colour blend word, the next register the alpha word; the two share one layout.
namespace blend {
using Enable = BitField<0, 2>;  ///< 3 blends.
using ReadsDestination = BitField<2, 1>;
using ReadHint = BitField<3, 3>;
/// Add, add unclamped, subtract, subtract unclamped, min, max, reverse subtract, reverse subtract unclamped.
using Equation = BitField<12, 3>;
using Source = BitField<16, 6>;
using Destination = BitField<24, 6>;
using Special = BitField<30, 2>;
/// Factor i has code 0x20 + i, in the order zero, one, source colour, one minus it, destination colour, one minus
/// it, source alpha, one minus it, destination alpha, one minus it, saturated source alpha, the constant colour,
/// one minus it, the constant alpha and one minus it.
inline constexpr uint32_t kZero = 0x20;
inline constexpr uint32_t kOne = 0x21;
inline constexpr uint32_t kFactorMask = Source::kMask | Destination::kMask;
}  // namespace blend
inline constexpr uint32_t kBlendAlphaWord = kBlendControl + 4;
inline constexpr uint32_t kBlendColor = 0x4E10;  ///< Bytes of alpha, red, green and blue, from the top.
/// Families 9-12: alpha and red in the first, green and blue in the second, each in 16 bits.
inline constexpr uint32_t kWideBlendColor = kColorRegister4EF8;
inline constexpr uint32_t kColorMask = 0x4E0C;
namespace color_mask {
using Blue = Flag<0>;
using Green = Flag<1>;
using Red = Flag<2>;
using Alpha = Flag<3>;
}  // namespace color_mask
inline constexpr uint32_t kLogicOp = 0x4E18;
namespace logic_op {
using Enable = Flag<2>;
/// The GL operation's number with its bits reversed, so that bit 2 * source + destination is the result.
using Code = BitField<8, 4>;
}  // namespace logic_op
/// `kColorPitch` and `kDepthPitch` (one for each target): the pitch in elements, the tiling and the colour format.
namespace target_pitch {
using ColorPitch = BitField<1, 13>;
using DepthPitch = BitField<2, 12>;
inline constexpr uint32_t kMaxDepthPitch = DepthPitch::get(~0u);
using Macro = Flag<16>;
using Micro = BitField<17, 2>;        ///< A `MicroMode`.
using ColorFormat = BitField<21, 4>;  ///< A `ColorFormat`.
}  // namespace target_pitch
inline constexpr uint32_t kDepthPitch = 0x4F24;
/// `kPixelOutputFormat`, one for each target: how the program's colour becomes the target's elements.
namespace pixel_output {
using Format = BitField<0, 5>;  ///< An `output_format` code.
/// Packed channel c, from the lowest bits, takes alpha, red, green or blue of the program's colour.
template <unsigned Channel>
using Order = BitField<8 + 2 * Channel, 2>;
using SpecialSwap = BitField<16, 4>;
}  // namespace pixel_output
inline constexpr uint32_t kAlphaFunction = kColorRegister4BD4;
namespace alpha_function {
using Reference = BitField<0, 8>;
using Compare = BitField<8, 3>;  ///< In the order of `kCompareCodes`' functions, not permuted.
using Enable = BitField<11, 1>;
using ToCoverage = BitField<16, 1>;
using ManySamples = BitField<17, 1>;
using HalfReference = BitField<28, 1>;
}  // namespace alpha_function
/// Families 9-12: the alpha reference, a half where `HalfReference` says so, else ten bits.
inline constexpr uint32_t kWideAlphaReference = kColorRegister4BE0;

}  // namespace vek::vorn::reg
