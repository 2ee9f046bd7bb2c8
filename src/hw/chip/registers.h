#pragma once

#include <cstdint>

#include "base/bits.h"
#include "hw/chip/data_format.h"

/// The registers of a Yolt GPU, by dword index, and their fields. The fields of the registers that come from a compiled
/// program are in program_record.h, those of resources and samplers in descriptors.h.
namespace vek::yolt::reg {

template <unsigned Bit>
using Flag = BitField<Bit, 1, bool>;

// ---- Displays; the second one's lie `kDisplayStride` further on.
inline constexpr uint32_t kDisplayAddressLow = 0x1844;
inline constexpr uint32_t kDisplayAddressHigh = 0x1845;
inline constexpr uint32_t kDisplayFlipAtOnce = 0x1852;
inline constexpr uint32_t kOverlayAddressLow = 0x1864;
inline constexpr uint32_t kDisplayStride = 0x200;

// ---- Waits, caches and copies
inline constexpr uint32_t kWaitUntil = 0x2010;
inline constexpr uint32_t kWaitUntilIdle = 0x8000;  ///< A value of `kWaitUntil`.
inline constexpr uint32_t kPollControl = 0x2011;
inline constexpr uint32_t kPollMask = 0x2012;
inline constexpr uint32_t kPollReference = 0x2013;
inline constexpr uint32_t kCoherencyControl = 0x217C;  ///< Followed by the size and the base.
inline constexpr uint32_t kCoherencyStatus = 0x217F;
inline constexpr uint32_t kCopySource = 0x2180;
inline constexpr uint32_t kCopyDestination = 0x2181;
inline constexpr uint32_t kCopyCommand = 0x2182;  ///< Writing it starts the copy.
inline constexpr uint32_t kCopyHighAddresses = 0x218B;
inline constexpr uint32_t kCounterControl = 0x21FF;
inline constexpr uint32_t kCounterGate = 0x224C;

// ---- Chip configuration
inline constexpr uint32_t kRingVerticesPerThread = 0x2232;
inline constexpr uint32_t kRingThreadsPerWave = 0x2233;
inline constexpr uint32_t kVertexReuse = 0x2235;
inline constexpr uint32_t kRingWavesPerGroup = 0x223A;
inline constexpr uint32_t kPrimitiveType = 0x2256;
inline constexpr uint32_t kSampleLocations2 = 0x22D0;  ///< These three on family 13 only.
inline constexpr uint32_t kSampleLocations4 = 0x22D1;
inline constexpr uint32_t kSampleLocations8 = 0x22D2;
inline constexpr uint32_t kShaderConfig = 0x2300;
inline constexpr uint32_t kRegisterSplit = 0x2301;
inline constexpr uint32_t kRegisterSplit2 = 0x2302;
inline constexpr uint32_t kThreadSplit = 0x2303;
inline constexpr uint32_t kStackSplit = 0x2304;
inline constexpr uint32_t kRingBases = 0x2310;
inline constexpr uint32_t kAuxBufferBase = 0x231A;
inline constexpr uint32_t kAuxBufferSize = 0x231B;
inline constexpr uint32_t kSharedRegisterControl = 0x2363;
inline constexpr uint32_t kAuxBuffer2Base = 0x2404;
inline constexpr uint32_t kAuxBuffer2Size = 0x2405;
inline constexpr uint32_t kDepthDebug = 0x260C;
inline constexpr uint32_t kDepthWatermarks = 0x260E;
inline constexpr uint32_t kDepthQueueSizes = 0x260F;
inline constexpr uint32_t kTilingConfig = 0x263C;
inline constexpr uint32_t kBorderColors = 0x2900;  ///< Four floats for each sampler.
inline constexpr uint32_t kBorderColorStageStride = 0x80;

namespace shader_config {
using InlineConstants = Flag<2>;
}
namespace register_split {
using Pixel = BitField<0, 8>;
using Vertex = BitField<16, 8>;
}  // namespace register_split

// ---- Targets. Those of colour target i lie i further on.
inline constexpr uint32_t kDepthSize = 0xA000;
inline constexpr uint32_t kDepthView = 0xA001;
inline constexpr uint32_t kDepthBase = 0xA003;
inline constexpr uint32_t kDepthInfo = 0xA004;
inline constexpr uint32_t kDepthTileBase = 0xA005;
inline constexpr uint32_t kStencilClear = 0xA00A;  ///< Followed by the depth clear value.
inline constexpr uint32_t kColorBase = 0xA010;
inline constexpr uint32_t kColorSize = 0xA018;
inline constexpr uint32_t kColorView = 0xA020;
inline constexpr uint32_t kColorInfo = 0xA028;
inline constexpr uint32_t kColorTileBase = 0xA030;
inline constexpr uint32_t kColorFragmentBase = 0xA038;
inline constexpr uint32_t kColorTileLimits = 0xA040;
inline constexpr uint32_t kDepthRenderControl = 0xA343;
inline constexpr uint32_t kDepthRenderOverride = 0xA344;
inline constexpr uint32_t kDepthTileSurface = 0xA349;
inline constexpr uint32_t kTileCompare = 0xA34A;  ///< Two of them.
inline constexpr uint32_t kDepthPreload = 0xA34C;
inline constexpr uint32_t kDepthPrefetchLimit = 0xA34D;

namespace target_size {
using PitchTilesMinus1 = BitField<0, 10>;
using SliceTilesMinus1 = BitField<10, 20>;
}  // namespace target_size
namespace target_view {
using FirstSlice = BitField<0, 11>;
using LastSlice = BitField<13, 11>;
}  // namespace target_view
namespace color_info {
using Format = BitField<2, 6, DataFormat>;
using ArrayMode = BitField<8, 4>;
using NumberType = BitField<12, 3, ColorNumberType>;
using WideReads = Flag<15>;
using Swap = BitField<16, 2, ColorSwap>;
using Companions = BitField<18, 2>;
using BlendClamps = Flag<20>;
using BlendBypass = Flag<22>;
using BlendInFloat = Flag<23>;
using Truncates = Flag<25>;
using NarrowExports = Flag<27>;
}  // namespace color_info
namespace color_tile_limits {
using Tile = BitField<0, 12>;
using Fragment = BitField<12, 20>;
}  // namespace color_tile_limits
namespace depth_info {
using Format = BitField<0, 3, DepthFormat>;
using WideReads = Flag<3>;
using ArrayMode = BitField<15, 4>;
using HasTileSurface = Flag<25>;
}  // namespace depth_info
namespace depth_render_control {
using ClearDepth = Flag<0>;
using ClearStencil = Flag<1>;
using CopyDepth = Flag<2>;
using CopyStencil = Flag<3>;
using ExpandStencil = Flag<5>;
using ExpandDepth = Flag<6>;
using NoCounting = Flag<11>;
using ExactCounts = Flag<15>;
}  // namespace depth_render_control
namespace depth_render_override {
using HierarchicalDepth = BitField<0, 2>;
using HierarchicalStencil0 = BitField<2, 2>;
using HierarchicalStencil1 = BitField<4, 2>;
using ZeroMask = Flag<7>;
using NoFastStencil = Flag<8>;
using KeepNoOpPixels = Flag<9>;
using LineClass = BitField<13, 2>;
using TilesInFlight = BitField<21, 5>;
using NoTileCache = Flag<26>;
}  // namespace depth_render_override
namespace depth_tile_surface {
using Preload = BitField<5, 13>;
using PreloadWindow = Flag<5>;
using Prefetch = BitField<6, 12>;
}  // namespace depth_tile_surface
namespace tile_compare {
using Function = BitField<0, 3>;
using Value = BitField<4, 8>;
using Mask = BitField<12, 8>;
using Enable = Flag<24>;
}  // namespace tile_compare

// ---- Fragment tests and blending
inline constexpr uint32_t kColorWriteMask = 0xA08E;  ///< Four bits for each target, like the next.
inline constexpr uint32_t kColorExportMask = 0xA08F;
inline constexpr uint32_t kAlphaTest = 0xA104;
inline constexpr uint32_t kBlendColor = 0xA105;
inline constexpr uint32_t kStencilFront = 0xA10C;
inline constexpr uint32_t kStencilBack = 0xA10D;
inline constexpr uint32_t kAlphaReference = 0xA10E;
inline constexpr uint32_t kTargetBlend = 0xA1E0;
inline constexpr uint32_t kTargetsWritten = 0xA1E8;
inline constexpr uint32_t kDepthControl = 0xA200;
inline constexpr uint32_t kSharedBlend = 0xA201;  ///< Family 13 has it in place of `kTargetBlend`.
inline constexpr uint32_t kColorControl = 0xA202;
inline constexpr uint32_t kShaderControl = 0xA203;
inline constexpr uint32_t kAlphaToCoverage = 0xA351;

enum class Compare : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint32_t { Keep, Zero, Replace, Increment, Decrement, Invert, IncrementWrap, DecrementWrap };
enum class BlendEquation : uint32_t { Add, Subtract, Min, Max, ReverseSubtract };
enum class BlendFactor : uint32_t {
  Zero,
  One,
  SrcColor,
  OneMinusSrcColor,
  SrcAlpha,
  OneMinusSrcAlpha,
  DstAlpha,
  OneMinusDstAlpha,
  DstColor,
  OneMinusDstColor,
  SrcAlphaSaturate,
  ConstantColor = 13,
  OneMinusConstantColor,
  ConstantAlpha = 19,
  OneMinusConstantAlpha,
};
/// What the colour unit does with the pixels of a draw.
enum class ColorOperation : uint32_t { Draw = 0, None = 1, ExpandColor = 4, ExpandFragments = 6, Resolve = 7 };

namespace alpha_test {
using Function = BitField<0, 3, Compare>;
using Enable = Flag<3>;
}  // namespace alpha_test
namespace stencil_words {
using Reference = BitField<0, 8>;
using TestMask = BitField<8, 8>;
using WriteMask = BitField<16, 8>;
}  // namespace stencil_words
namespace blend {
using SourceColor = BitField<0, 5, BlendFactor>;
using ColorEquation = BitField<5, 3, BlendEquation>;
using DestinationColor = BitField<8, 5, BlendFactor>;
using SourceAlpha = BitField<16, 5, BlendFactor>;
using AlphaEquation = BitField<21, 3, BlendEquation>;
using DestinationAlpha = BitField<24, 5, BlendFactor>;
}  // namespace blend
namespace depth_control {
using StencilEnable = Flag<0>;
using DepthEnable = Flag<1>;
using DepthWrite = Flag<2>;
using DepthFunction = BitField<4, 3, Compare>;
using TwoSided = Flag<7>;
using Front = BitField<8, 12>;  ///< See `stencil_face`.
using Back = BitField<20, 12>;
}  // namespace depth_control
namespace stencil_face {
using Function = BitField<0, 3, Compare>;
using Fail = BitField<3, 3, StencilOp>;
using Pass = BitField<6, 3, StencilOp>;
using DepthFail = BitField<9, 3, StencilOp>;
using Operations = BitField<3, 9>;
}  // namespace stencil_face
namespace color_control {
using MultiWrite = Flag<1>;  ///< Output 0 goes to every target.
using Srgb = Flag<3>;
using Operation = BitField<4, 3, ColorOperation>;
using BlendEnables = BitField<8, 8>;
using RasterOp = BitField<16, 8>;
inline constexpr uint32_t kCopySource = 0xCC;  ///< The raster operation that is none.
}  // namespace color_control
namespace shader_control {
using DualExport = Flag<9>;
}
namespace alpha_to_coverage {
using Enable = Flag<0>;
using Offsets = BitField<8, 8>;
using Rounds = Flag<16>;
}  // namespace alpha_to_coverage

// ---- Clipping and rasterisation
inline constexpr uint32_t kScreenScissor = 0xA00C;  ///< Each scissor is two corners.
inline constexpr uint32_t kRasterRule = 0xA08C;
inline constexpr uint32_t kScissor = 0xA090;
inline constexpr uint32_t kViewportScissor = 0xA094;
inline constexpr uint32_t kDepthRange = 0xA0B4;
inline constexpr uint32_t kViewport = 0xA10F;  ///< Scale and offset of x, y and z.
inline constexpr uint32_t kClipControl = 0xA204;
inline constexpr uint32_t kRasterMode = 0xA205;
inline constexpr uint32_t kPointSize = 0xA280;  ///< Sizes are in eighths of a pixel.
inline constexpr uint32_t kPointSizeLimits = 0xA281;
inline constexpr uint32_t kLineWidth = 0xA282;
inline constexpr uint32_t kLineStipple = 0xA283;
inline constexpr uint32_t kScanMode = 0xA293;
inline constexpr uint32_t kLineControl = 0xA300;
inline constexpr uint32_t kAaConfig = 0xA301;
inline constexpr uint32_t kVertexControl = 0xA302;
inline constexpr uint32_t kGuardBand = 0xA303;
inline constexpr uint32_t kSampleLocations = 0xA307;  ///< Two words of signed (x, y) nibbles.
inline constexpr uint32_t kSampleMask = 0xA312;       ///< A byte for each pixel of a quad.
inline constexpr uint32_t kPolygonOffsetFormat = 0xA37E;
inline constexpr uint32_t kPolygonOffsetFront = 0xA380;  ///< The scale in sixteenths, then the units.
inline constexpr uint32_t kPolygonOffsetBack = 0xA382;
inline constexpr uint32_t kClipPlanes = 0xA388;

enum class FillMode : uint32_t { Points, Lines, Solid };

namespace corner {
using X = BitField<0, 14>;
using Y = BitField<16, 14>;
using NoWindowOffset = Flag<31>;
}  // namespace corner
namespace clip_control {
using Planes = BitField<0, 6>;
}
namespace raster_mode {
using CullFront = Flag<0>;
using CullBack = Flag<1>;
using PositiveAreaIsFront = Flag<2>;
using FrontFill = BitField<5, 3, FillMode>;
using BackFill = BitField<8, 3, FillMode>;
using OffsetFront = Flag<11>;
using OffsetBack = Flag<12>;
}  // namespace raster_mode
namespace point_size {
using Height = BitField<0, 16>;
using Width = BitField<16, 16>;
using Minimum = BitField<0, 16>;
using Maximum = BitField<16, 16>;
}  // namespace point_size
namespace line_stipple {
using Pattern = BitField<0, 16>;
using Repeat = BitField<16, 8>;
using HighBitFirst = Flag<28>;
using Reset = BitField<29, 2>;
}  // namespace line_stipple
namespace scan_mode {
using Multisample = Flag<0>;
using LinkedOutput = Flag<1>;
using LineStipple = Flag<2>;
}  // namespace scan_mode
namespace line_control {
using Rectangular = Flag<9>;
}
namespace aa_config {
using Log2Samples = BitField<0, 2>;
using MaxDistance = BitField<13, 4>;
}  // namespace aa_config
namespace vertex_control {
using Rounding = BitField<1, 2>;
}
namespace polygon_offset_format {
using NegativeBits = BitField<0, 8>;  ///< One unit is 2 to this signed power.
using Float = Flag<8>;
/// By `DepthFormat`: two steps of a 16-bit depth and four of a 24-bit one, whose depths are interpolated as floats
/// that can round a single step away; a float depth scales its unit with the polygon's deepest point.
inline constexpr uint32_t kByDepthFormat[] = {0, 0xF1, 0xEA, 0xEA, 0x1F1, 0x1F1, 0x1E9, 0x1E9};
/// The power of two that one unit of offset is in a depth of `format`.
constexpr int UnitExponent(DepthFormat format) {
  return static_cast<int8_t>(NegativeBits::get(kByDepthFormat[static_cast<size_t>(format)]));
}
}  // namespace polygon_offset_format

// ---- Draws
inline constexpr uint32_t kMaxIndex = 0xA100;
inline constexpr uint32_t kMinIndex = 0xA101;
inline constexpr uint32_t kRestartIndex = 0xA103;
inline constexpr uint32_t kOutputPath = 0xA284;
inline constexpr uint32_t kTessellationMode = 0xA285;
inline constexpr uint32_t kTessellationFirst = 0xA286;
inline constexpr uint32_t kTessellationSecond = 0xA287;
inline constexpr uint32_t kGroupReuse = 0xA288;
inline constexpr uint32_t kGroupPrimitive = 0xA289;
inline constexpr uint32_t kGroupFirstStep = 0xA28A;
inline constexpr uint32_t kGroupStep = 0xA28B;
inline constexpr uint32_t kGroupVector0 = 0xA28C;
inline constexpr uint32_t kGroupVector1 = 0xA28D;
inline constexpr uint32_t kGroupFormat0 = 0xA28E;
inline constexpr uint32_t kGroupFormat1 = 0xA28F;
inline constexpr uint32_t kRestartEnable = 0xA2A5;
inline constexpr uint32_t kReuseDepth = 0xA316;
inline constexpr uint32_t kDeallocationDistance = 0xA317;
inline constexpr uint32_t kBaseVertex = 0xF3FC;

/// The values of `kPrimitiveType`.
enum class Primitive : uint32_t {
  None = 0,
  Points = 1,
  Lines = 2,
  LineStrip = 3,
  Triangles = 4,
  TriangleFan = 5,
  TriangleStrip = 6,
  FlaggedTriangles = 0x10,
  Rectangles = 0x11,
  LineLoop = 0x12,
  Quads = 0x13,
  QuadStrip = 0x14,
  Polygon = 0x15,
};

// ---- Programs. Each has its address, then the ends of its three sections, then its resources.
inline constexpr uint32_t kPixelBufferSizes = 0xA050;
inline constexpr uint32_t kStage3BufferSizes = 0xA060;
inline constexpr uint32_t kInputSemantics = 0xA0E0;
inline constexpr uint32_t kOutputSemantics = 0xA185;  ///< A byte for each parameter.
inline constexpr uint32_t kPixelInputs = 0xA191;
inline constexpr uint32_t kOutputConfig = 0xA1B1;
inline constexpr uint32_t kThreadGrouping = 0xA1B2;
inline constexpr uint32_t kPixelInputControl = 0xA1B3;
inline constexpr uint32_t kPixelSystemInputs = 0xA1B4;
inline constexpr uint32_t kInterpolatorControl = 0xA1B5;
inline constexpr uint32_t kPixelReadsDepth = 0xA1B6;
inline constexpr uint32_t kOutputControl = 0xA207;
inline constexpr uint32_t kPixelProgram = 0xA210;
inline constexpr uint32_t kPixelExports = 0xA215;
inline constexpr uint32_t kVertexProgram = 0xA216;
inline constexpr uint32_t kGeometryProgram = 0xA21B;
inline constexpr uint32_t kStage3Program = 0xA220;
inline constexpr uint32_t kFetchProgram = 0xA225;
inline constexpr uint32_t kProgramResources = 4;  ///< From a program's address register.
inline constexpr uint32_t kRingItemSizes = 0xA22A;
inline constexpr uint32_t kAuxBufferItemSize = 0xA22F;
inline constexpr uint32_t kPixelFlowOffset = 0xA233;
inline constexpr uint32_t kVertexFlowOffset = 0xA234;
inline constexpr uint32_t kStage3FlowOffset = 0xA236;
inline constexpr uint32_t kFetchFlowOffset = 0xA237;
inline constexpr uint32_t kClearInputSemantics = 0xA238;  ///< Writing it clears the entries whose bits are set.
inline constexpr uint32_t kShaderCounterEnable = 0xA239;
inline constexpr uint32_t kPixelBufferBases = 0xA250;
inline constexpr uint32_t kStage3BufferBases = 0xA260;
inline constexpr uint32_t kGeometryMode = 0xA290;
inline constexpr uint32_t kVertexCounting = 0xA2AE;

inline constexpr uint32_t kInputSemanticCount = 32;
inline constexpr uint32_t kOutputSemanticWords = 10;
inline constexpr uint32_t kPixelInputCount = 32;
inline constexpr uint8_t kNoSemantic = 0xFF;

namespace pixel_input {
using Semantic = BitField<0, 8>;
using Default = BitField<8, 2>;  ///< For an input that no output matches: an `InputDefault`.
using Flat = Flag<10>;           ///< Takes effect under `interpolator_control::FlatShading`.
using Centroid = Flag<11>;
using Linear = Flag<12>;
using Sprite = Flag<17>;
}  // namespace pixel_input
namespace output_config {
using PerComponent = Flag<0>;
using ParametersMinus1 = BitField<1, 5>;
using HasFog = Flag<8>;
using FogSlot = BitField<9, 5>;
}  // namespace output_config
namespace interpolator_control {
using FlatShading = Flag<0>;
using Sprites = Flag<1>;
using SpriteFlipped = Flag<14>;
}  // namespace interpolator_control

// ---- Constants: the pixel stage's come first, then the vertex stage's.
inline constexpr uint32_t kAluConstants = 0xC000;
inline constexpr uint32_t kAluConstantsPerStage = 256;
inline constexpr uint32_t kLoopConstants = 0xF880;
inline constexpr uint32_t kLoopConstantsPerStage = 32;
inline constexpr uint32_t kBoolConstants = 0xF8E0;

}  // namespace vek::yolt::reg
