#pragma once

#include <cstdint>

#include "base/bits.h"

/// The registers of a Vorn GPU, by byte address; a type-0 packet names them by dword index (`DwordIndex`).
/// Grouped by the unit that owns them. Fields follow the register that holds them.
namespace vek::vorn::reg {

template <unsigned Bit>
using Flag = BitField<Bit, 1, bool>;

constexpr uint32_t DwordIndex(uint32_t address) { return address >> 2; }
constexpr uint32_t ByteAddress(uint32_t dwordIndex) { return dwordIndex << 2; }

/// The register file that type-0 packets can reach: 8192 dwords.
inline constexpr uint32_t kRegisterDwords = 8192;

// ---- Chip registers that the kernel reads for the driver, by dword index
inline constexpr uint32_t kTileConfigIndex = 0x103F;  ///< Family 14: bit 31 selects 64-byte micro tiles.

// ---- Displays: the first display's, then the second's
inline constexpr uint32_t kDisplayAddress1 = 0x224;
inline constexpr uint32_t kDisplayControl1 = 0x228;
inline constexpr uint32_t kDisplayAddress2 = 0x324;
inline constexpr uint32_t kDisplayControl2 = 0x328;
inline constexpr uint32_t kScanWindow1 = 0x318;  ///< The lines that a wait for the blank keeps clear of.
inline constexpr uint32_t kScanWindow2 = 0x218;
/// Families 9-12 and 14.
inline constexpr uint32_t kWideDisplayAddress1 = 0x6110;
/// 1 while the display takes a new address at once, 0 while it waits for the blank.
inline constexpr uint32_t kWideDisplayUpdateAtOnce1 = 0x6148;
inline constexpr uint32_t kWideDisplayAddress2 = 0x6910;
inline constexpr uint32_t kWideDisplayUpdateAtOnce2 = 0x6948;
inline constexpr uint32_t kDisplayFlipAddress1 = 0x6190;  ///< The address alone, taken at once.
inline constexpr uint32_t kDisplayFlipAddress2 = 0x6990;
inline constexpr uint32_t kWideScanWindow1 = 0x6D38;
inline constexpr uint32_t kWideScanWindow2 = 0x6538;

namespace display_control {
inline constexpr uint32_t kEnable = 0x200;
using SecondTiling = Flag<13>;
using FirstTiling = Flag<15>;
/// The display takes a new address at once, or (`AtBlank`) when the next blank begins.
using AtOnce = Flag<16>;
using AtBlank = Flag<28>;
}  // namespace display_control

/// The address that the display registers take: 28 bits above the memory base, and bit 31.
inline constexpr uint32_t kDisplayAddressMask = 0x0FFFFFFF;
inline constexpr uint32_t kDisplayAddressValid = 0x80000000;

// ---- Command processor
inline constexpr uint32_t kIndirectCallAddress = 0x730;  ///< Then 0x734, the dword count: writing it calls.
inline constexpr uint32_t kIndirectCallDwords = 0x734;
inline constexpr uint32_t kCopyRegisterControl = 0x720;  ///< Three values: source, destination, control.
inline constexpr uint32_t kScratchSelect = 0x7D4;
inline constexpr uint32_t kScratchValue = 0x7E0;
inline constexpr uint32_t kUnitListEnable = 0xE50;
inline constexpr uint32_t kRegisterBusSelect = 0xE60;  ///< Counters of the register bus.
inline constexpr uint32_t kRegisterBusCounter0 = 0xE64;
inline constexpr uint32_t kRegisterBusCounter1 = 0xE68;
inline constexpr uint32_t kTwoDDestinationTiling = 0x1700;  ///< Also a sink for idle writes.
inline constexpr uint32_t kTwoDSourceTiling = 0x1704;
inline constexpr uint32_t kTwoDWaitControl = 0x1714;
inline constexpr uint32_t kWaitUntil = 0x1720;
inline constexpr uint32_t kSignalPaint = 0x17C0;
inline constexpr uint32_t kCacheControl = 0x342C;
inline constexpr uint32_t kIsyncControl = 0x1A8;  ///< Holds an address.

namespace wait_until {
inline constexpr uint32_t kDisplayBlank = 0x2;
inline constexpr uint32_t kTwoDIdle = 0x10000;
inline constexpr uint32_t kThreeDIdle = 0x20000;
inline constexpr uint32_t kCopyDone = 0x200;
inline constexpr uint32_t kScanWindow = 0x80000000;
inline constexpr uint32_t kFlipDone = 0x1;
}  // namespace wait_until

// ---- 2D engine
inline constexpr uint32_t kTwoDDestinationOffset = 0x1404;  ///< Then the pitch.
inline constexpr uint32_t kTwoDDestinationPitch = 0x1408;
inline constexpr uint32_t kTwoDFillSize = 0x1438;
inline constexpr uint32_t kTwoDFillControl = 0x143C;
inline constexpr uint32_t kTwoDControl = 0x146C;       ///< Holds the element size.
inline constexpr uint32_t kTwoDSourceOffset = 0x15AC;  ///< Then the pitch.

namespace two_d {
/// `kTwoDControl` for a copy of rectangles; the element size goes to bits 8-11.
inline constexpr uint32_t kCopyRectangle = 0x52CC30F3;
inline constexpr uint32_t kCopyBytes = 0x52CC32F3;
inline constexpr uint32_t kPaintSignal = 0x53CC36F2;
using ElementSize = BitField<8, 4>;
/// The element-size code of 1, 2 and 4 bytes.
constexpr uint32_t ElementSizeCode(uint32_t bytes) { return bytes == 1 ? 2 : bytes == 2 ? 4 : 6; }
/// The bytes of an element-size code; 0 for a code that has none.
constexpr uint32_t ElementBytes(uint32_t code) { return code == 2 ? 1 : code == 4 ? 2 : code == 6 ? 4 : 0; }
/// Tiling of either side: bit 0 macro tiles, bits 1-2 the micro mode (0 linear, 1 tiled, 2 square).
constexpr uint32_t Tiling(uint32_t micro, uint32_t macro) { return micro << 1 | macro; }
inline constexpr uint32_t kPitchBytesMax = 0x3FFF;
}  // namespace two_d

// ---- Vertex unit
inline constexpr uint32_t kVertexFetchControl = 0x20C0;      ///< 0xFFFF0020 with the element count in bits 0-4.
inline constexpr uint32_t kVertexStreamControl = 0x2150;     ///< Eight words: two elements' halves in each.
inline constexpr uint32_t kVertexStreamModes = 0x21DC;       ///< Two bits for each element.
inline constexpr uint32_t kVertexStreamComponents = 0x21E0;  ///< Eight words, as the stream controls.
inline constexpr uint32_t kVertexIndexRange = 0x2134;        ///< The highest index, then 0.
inline constexpr uint32_t kVertexControl0 = 0x2080;
inline constexpr uint32_t kVertexFlushControl = 0x2084;
inline constexpr uint32_t kVertexRegister208C = 0x208C;
inline constexpr uint32_t kVertexClipControl = 0x2090;
inline constexpr uint32_t kVertexControlDefaults = 0x20B0;
inline constexpr uint32_t kVertexArrayControl = 0x20C4;  ///< Then 0x20C8 and 0x20CC: every 12 bytes, for two arrays.
inline constexpr uint32_t kVertexArrayAddress = 0x20C8;
inline constexpr uint32_t kVertexArrayStep = 12;
inline constexpr uint32_t kVertexArrayPairs = 8;
inline constexpr uint32_t kVertexCounterSelect0 = 0x2124;
inline constexpr uint32_t kVertexCounterSelect1 = 0x2128;
inline constexpr uint32_t kVertexCounter0 = 0x212C;
inline constexpr uint32_t kVertexCounter1 = 0x2130;
inline constexpr uint32_t kVertexBypass = 0x2140;  ///< Bit 8 bypasses the vertex program.
inline constexpr uint32_t kVertexCounterSelect2 = 0x2144;
inline constexpr uint32_t kVertexCounter2 = 0x2148;
inline constexpr uint32_t kVertexOutputControl = 0x2180;
inline constexpr uint32_t kVertexPortIndex = 0x2200;  ///< Code, constants and clip planes go through this pair.
inline constexpr uint32_t kVertexPortData = 0x2204;
inline constexpr uint32_t kVertexProgramRange = 0x2218;
inline constexpr uint32_t kVertexControl221C = 0x221C;
inline constexpr uint32_t kVertexClipRegisters = 0x2220;  ///< A group that the stream patch may set to 1.0.
inline constexpr uint32_t kVertexInputMap = 0x2230;       ///< Sixteen words: which fetch feeds each input register.
inline constexpr uint32_t kVertexPortReset = 0x2284;      ///< Written with 0 before every run through the port.
inline constexpr uint32_t kVertexIndexMaximum = 0x2288;
inline constexpr uint32_t kVertexProgramSpan = 0x22D0;  ///< The last instruction, the position write and the start.
inline constexpr uint32_t kVertexRegister22D4 = 0x22D4;
inline constexpr uint32_t kVertexLastTemporaryRead = 0x22D8;
inline constexpr uint32_t kVertexProgramWord22DC = 0x22DC;
/// No register of the chip holds a program's flow records or its integer and boolean constants; the vertex unit of
/// this system takes them through these. Writing the count empties the unit's flow store; the records' words then go
/// to the data register in order, seven to a record, in a run with the one-register flag.
inline constexpr uint32_t kVertexFlowCount = 0x22E0;
inline constexpr uint32_t kVertexFlowData = 0x22E4;
inline constexpr uint32_t kVertexBooleanConstants = 0x22E8;  ///< Bit i: boolean constant i.
inline constexpr uint32_t kVertexLoopConstants = 0x2300;     ///< One word for each of 32 integer constants.

/// The unit's memory, in vectors of four dwords, that the port reaches: code, then constants, then clip planes.
constexpr uint32_t VertexConstantBase(bool wide) { return wide ? 1024 : 512; }
constexpr uint32_t VertexClipPlaneBase(bool wide) { return wide ? 1536 : 1024; }
inline constexpr uint32_t kVertexMemoryVectors = 2048;

namespace vertex_program_span {
using Start = BitField<0, 10>;
using PositionWrite = BitField<10, 10>;
using Last = BitField<20, 10>;
}  // namespace vertex_program_span
inline constexpr uint32_t kVertexRegister1D98 = 0x1D98;

namespace vertex_bypass {
using BypassProgram = Flag<8>;
}

/// The fetch of element s: its halves of the stream control, component and array control words are those of word
/// s / 2, the low half for an even s; its array's address is the s-th of the address pairs.
namespace vertex_stream {
constexpr uint32_t HalfOf(uint32_t word, unsigned element) { return element % 2 != 0 ? word >> 16 : word & 0xFFFF; }
constexpr uint32_t ArrayAddressRegister(unsigned element) {
  return kVertexArrayAddress + kVertexArrayStep * (element / 2) + 4 * (element % 2);
}
/// The data types of the stream control's low bits: floats read one to four dwords, the other types one or two.
enum class DataType : uint8_t {
  Float1 = 0,
  Float2,
  Float3,
  Float4,
  Bytes4 = 4,
  Shorts2 = 6,
  Shorts4 = 7,
  Halves2 = 11,
  Halves4 = 12
};
// Stream control
using Type = BitField<0, 4>;
using ExtraDwords = BitField<4, 4>;
using Input = BitField<8, 5>;  ///< The vertex program's input register.
using Last = Flag<13>;
using Signed = Flag<14>;
using Normalized = Flag<15>;
// Components: a select for each of x, y, z and w (0-3 a component, 4 the constant 0, 5 the constant 1), then the
// channels that the element writes.
template <unsigned Channel>
using Select = BitField<3 * Channel, 3>;
using WriteMask = BitField<12, 4>;
// Array control
using Dwords = BitField<0, 7>;
using Stride = BitField<8, 7>;  ///< In bytes.
/// The mode of a signed normalised element that maps its values to (2c + 1) / (2^n - 1).
inline constexpr uint32_t kSignedWithoutZero = 2;
}  // namespace vertex_stream

// ---- Geometry assembly and set-up
inline constexpr uint32_t kSetupPointSize = 0x421C;
inline constexpr uint32_t kSetupControl4004 = 0x4004;
inline constexpr uint32_t kSetupEnable = 0x4008;
inline constexpr uint32_t kSamplePositions = 0x4010;  ///< Two words: x and y of samples 0-2, then of samples 3-5.
inline constexpr uint32_t kPipeConfig = 0x4018;
inline constexpr uint32_t kSetupControl401C = 0x401C;
namespace setup_control {
using Sprites = BitField<4, 1, bool>;  ///< Some texture set takes the rasteriser's own coordinates.
}  // namespace setup_control
inline constexpr uint32_t kMultisampleControl = 0x4020;
/// Bit 0: a resolve takes the depth target as its source in place of the first colour target.
inline constexpr uint32_t kDepthCopy = 0x4028;
inline constexpr uint32_t kFloatPoint = 0x4100;
inline constexpr uint32_t kSetupControl4104 = 0x4104;
inline constexpr uint32_t kTextureCounterSelect = 0x4108;
inline constexpr uint32_t kSetupControl4114 = 0x4114;
inline constexpr uint32_t kSetupControl4118 = 0x4118;
inline constexpr uint32_t kSpriteCoordinates = 0x4200;  ///< s and t at the start of a point, then at its end.
inline constexpr uint32_t kLineControl = 0x4214;
inline constexpr uint32_t kSampleGrid = 0x4220;  ///< Four values on families 9-12.
inline constexpr uint32_t kSetupRegisters4230 = 0x4230;
inline constexpr uint32_t kAssemblyCounter = 0x4240;  ///< Four counters.
inline constexpr uint32_t kShadeControl4260 = 0x4260;
inline constexpr uint32_t kLineStippleRange = 0x4264;  ///< Two values, start and end.
inline constexpr uint32_t kAssemblyCounterSelect = 0x426C;
inline constexpr uint32_t kAssemblyEnable = 0x4274;
/// How the interpolators shade: two bits for each channel of the two colours, 1 for flat and 2 for smooth, from bit
/// 0 on. Families 9-12 keep a second copy, with more fields, in 0x4258.
inline constexpr uint32_t kShadeMode = 0x4278;
inline constexpr uint32_t kWideShadeMode = 0x4258;
namespace shade_mode {
inline constexpr uint32_t kFlat = 1, kSmooth = 2;
/// The field of a colour's channel.
constexpr uint32_t ChannelShade(uint32_t word, unsigned color, unsigned channel) {
  return word >> (2 * (4 * color + channel)) & 3;
}
}  // namespace shade_mode
inline constexpr uint32_t kAssemblyRegister427C = 0x427C;
inline constexpr uint32_t kAssemblyRegister4280 = 0x4280;
inline constexpr uint32_t kColorControl = 0x4288;  ///< Two values.
inline constexpr uint32_t kAssemblyRegister4290 = 0x4290;
inline constexpr uint32_t kAssemblyRegister4294 = 0x4294;
inline constexpr uint32_t kAssemblyRegister4298 = 0x4298;
inline constexpr uint32_t kSetupRegister42A0 = 0x42A0;
inline constexpr uint32_t kPolygonOffset = 0x42B4;  ///< Two values.
inline constexpr uint32_t kSetupRegister42BC = 0x42BC;
inline constexpr uint32_t kDepthScale = 0x42C0;
inline constexpr uint32_t kSetupRegister42C4 = 0x42C4;
inline constexpr uint32_t kPipeSelect = 0x42C8;  ///< The pipes that a query or counter copy reads.
inline constexpr uint32_t kSetupCounterSelect = 0x42CC;
inline constexpr uint32_t kSetupCounter = 0x42D0;   ///< Four counters.
inline constexpr uint32_t kSharedCounter = 0x42E0;  ///< Four counters that four blocks share.
inline constexpr uint32_t kScanCounterSelect = 0x4300;
/// Also the count of interpolated colours (bits 7-8) and of packed texture components (bits 0-6).
inline constexpr uint32_t kInterpolatorCounts = kScanCounterSelect;
inline constexpr uint32_t kRoutingWords = 0x4310;      ///< Eight words: where each texture set comes from.
inline constexpr uint32_t kWideRoutingWords = 0x4074;  ///< The wide families' eight.
inline constexpr uint32_t kRasterCounterSelect = 0x4308;
inline constexpr uint32_t kRasterRegister4398 = 0x4398;
inline constexpr uint32_t kScanConverterCounterSelect = 0x43AC;
inline constexpr uint32_t kScissor = 0x43E0;
inline constexpr uint32_t kSampleMask = 0x43E8;  ///< Six bits for each pixel of a quad.
inline constexpr uint32_t kScanRegister43EC = 0x43EC;

// ---- Textures
inline constexpr uint32_t kTextureFormat = 0x44C0;  ///< Then one every 4 bytes for each unit.
inline constexpr uint32_t kTexturePitch = 0x4500;
inline constexpr uint32_t kTextureOffset = 0x4540;  ///< 16 units; holds an address and five flag bits.
inline constexpr uint32_t kTextureUnits = 16;

// ---- Pixel unit
inline constexpr uint32_t kPixelProgramControl = 0x4600;
inline constexpr uint32_t kPixelCounterSelect = 0x4600;  ///< The shader unit's counter select, below family 9.
inline constexpr uint32_t kWidePixelCounterSelect = 0x4610;
inline constexpr uint32_t kPixelRegister4614 = 0x4614;
inline constexpr uint32_t kPixelOutputFormat = 0x46A4;  ///< One for each of four targets.
inline constexpr uint32_t kPixelDepthOutputFormat = 0x46B4;
/// Selects the page of the program arrays and of the constants that the next writes reach.
inline constexpr uint32_t kPixelPageSelect = 0x46B8;
/// The extended class's high bits of the program base and of the node fields.
inline constexpr uint32_t kPixelExtension = 0x46BC;
inline constexpr uint32_t kPixelNodeCounts = 0x4608;   ///< The program's bases and counts.
inline constexpr uint32_t kPixelNodes = 0x4610;        ///< Four node words; the last node is the fourth.
inline constexpr uint32_t kPixelTextureCode = 0x4620;  ///< A page of 32 texture instructions.
/// Pages of 64 ALU instructions, one array for each word: the address words, the instruction words, the extension.
inline constexpr uint32_t kPixelAluCode[5] = {0x48C0, 0x46C0, 0x49C0, 0x47C0, 0x4AC0};
inline constexpr uint32_t kPixelOutputControl = 0x4BD8;
inline constexpr uint32_t kPixelInputCount = 0x4304;
inline constexpr uint32_t kPixelInputs = 0x4330;         ///< One word for each input.
inline constexpr uint32_t kUnifiedPixelInputs = 0x4320;  ///< The unified class's.
inline constexpr uint32_t kUnifiedPixelControl = 0x4624;
/// Three values; the low nine bits of the third are where the program starts.
inline constexpr uint32_t kPixelCodeConfiguration = 0x4630;
/// The unified class's port: an index, with bit 16 for the constants, then the words from there on.
inline constexpr uint32_t kPixelInstructionIndex = 0x4250;
inline constexpr uint32_t kPixelInstructionData = 0x4254;
inline constexpr uint32_t kPixelConstantPort = 1u << 16;
/// A page of 32 constants of four values; in the unified class, the integer constants and then the booleans.
inline constexpr uint32_t kPixelConstants = 0x4C00;
inline constexpr uint32_t kWideClearColor = 0x46C0;  ///< Two values: a clear colour of four halves.

// ---- Colour unit
inline constexpr uint32_t kColorUnitControl = 0x4BC0;
inline constexpr uint32_t kColorRegister4BC4 = 0x4BC4;
inline constexpr uint32_t kColorRegister4BC8 = 0x4BC8;
inline constexpr uint32_t kColorRegister4BCC = 0x4BCC;
inline constexpr uint32_t kColorRegister4BD0 = 0x4BD0;
inline constexpr uint32_t kColorRegister4BD4 = 0x4BD4;
inline constexpr uint32_t kColorCounterSelect2 = 0x4BDC;
inline constexpr uint32_t kColorRegister4BE0 = 0x4BE0;
inline constexpr uint32_t kColorRegister4BE4 = 0x4BE4;
inline constexpr uint32_t kQueryPipeSelect = 0x4BE8;  ///< As `kPipeSelect`, where the pipe count is not the class.
inline constexpr uint32_t kColorRegister4BEC = 0x4BEC;
inline constexpr uint32_t kColorUnitMode = 0x4E00;
inline constexpr uint32_t kBlendControl = 0x4E04;  ///< The first of a run to 0x4E24.
inline constexpr uint32_t kColorClearValue = 0x4E14;
inline constexpr uint32_t kColorBase = 0x4E28;   ///< Four targets.
inline constexpr uint32_t kColorPitch = 0x4E38;  ///< Four targets.
inline constexpr uint32_t kColorCacheControl = 0x4E4C;
inline constexpr uint32_t kColorRegister4E50 = 0x4E50;
inline constexpr uint32_t kColorTileBase = 0x4E54;
inline constexpr uint32_t kResolveBase = 0x4E80;  ///< Then the pitch and the control.
inline constexpr uint32_t kResolveControl = 0x4E88;
inline constexpr uint32_t kColorCounterSelect = 0x4E8C;
inline constexpr uint32_t kColorCounter = 0x4E90;  ///< Four counters.
inline constexpr uint32_t kColorRegister4EA8 = 0x4EA8;
inline constexpr uint32_t kColorRegister4EAC = 0x4EAC;
inline constexpr uint32_t kColorRegister4EB0 = 0x4EB0;
inline constexpr uint32_t kColorLayout = 0x4ED8;        ///< A large layout's first form: seven words.
inline constexpr uint32_t kColorLayoutSecond = 0x46C8;  ///< Families 9-12: the second form, ten words.
inline constexpr uint32_t kColorRegister4EF8 = 0x4EF8;
inline constexpr uint32_t kColorRegister4EFC = 0x4EFC;

namespace color_cache {
inline constexpr uint32_t kFlush = 2;
inline constexpr uint32_t kFlushAndFree = 10;
}  // namespace color_cache

// ---- Depth unit
inline constexpr uint32_t kDepthControl = 0x4F00;
inline constexpr uint32_t kDepthFormat = 0x4F04;
inline constexpr uint32_t kDepthRegister4F08 = 0x4F08;
inline constexpr uint32_t kDepthUnitB = 0x4F10;  ///< Kept across command buffers, like `kDepthUnitA`.
inline constexpr uint32_t kDepthBypass = 0x4F14;
inline constexpr uint32_t kDepthCacheControl = 0x4F18;
inline constexpr uint32_t kDepthUnitA = 0x4F1C;
inline constexpr uint32_t kDepthBase = 0x4F20;
inline constexpr uint32_t kDepthClearValue = 0x4F28;
inline constexpr uint32_t kDepthTileBase = 0x4F30;
inline constexpr uint32_t kOcclusionReset = 0x4F58;
inline constexpr uint32_t kOcclusionStore = 0x4F5C;  ///< Writing an address stores the count there.
inline constexpr uint32_t kDepthRegister4F60 = 0x4F60;
inline constexpr uint32_t kDepthCounterSelect = 0x4F64;
inline constexpr uint32_t kDepthCounter = 0x4F68;  ///< Four counters.
inline constexpr uint32_t kDepthRegister4F98 = 0x4F98;
inline constexpr uint32_t kDepthRegister4F9C = 0x4F9C;
inline constexpr uint32_t kDepthRegister4FA0 = 0x4FA0;
inline constexpr uint32_t kDepthLayout = 0x4FB4;        ///< A large layout's first form: seven words.
inline constexpr uint32_t kDepthLayoutSecond = 0x4FD8;  ///< Families 9-12: the second form's first seven words.
inline constexpr uint32_t kDepthLayoutExtra = 0x47B8;   ///< Families 9-12: the second form's last three words.

namespace depth_cache {
inline constexpr uint32_t kFlush = 1;
inline constexpr uint32_t kFlushAndFree = 3;
}  // namespace depth_cache

namespace depth_format {
using Family11Flag = Flag<27>;
}

}  // namespace vek::vorn::reg
