#pragma once

#include <cstdint>

#include "base/bits.h"

/// The PM4 packets that the command processor executes, and those of the DMA engine.
namespace vek::pm4 {

enum class Opcode : uint8_t {
  Nop = 0x10,
  PredExec = 0x23,
  Start3dCmdbuf = 0x24,
  IndexBase = 0x26,
  ContextControl = 0x28,
  DrawIndexOffset = 0x29,
  IndexType = 0x2A,
  DrawIndex = 0x2B,
  DrawIndexAuto = 0x2D,
  DrawIndexImmediate = 0x2E,
  NumInstances = 0x2F,
  MemSemaphore = 0x39,
  CopyData = 0x3B,
  WaitRegMem = 0x3C,
  MemWrite = 0x3D,
  IndirectBuffer = 0x3F,
  CpDma = 0x41,
  EventWrite = 0x46,
  EventWriteEop = 0x47,
  LoadConfigReg = 0x60,
  LoadContextReg = 0x61,
  LoadAluConst = 0x62,
  LoadBoolConst = 0x63,
  LoadLoopConst = 0x64,
  LoadResource = 0x65,
  LoadSampler = 0x66,
  LoadCtlConst = 0x67,
  SetConfigReg = 0x68,
  SetContextReg = 0x69,
  SetAluConst = 0x6A,
  SetBoolConst = 0x6B,
  SetLoopConst = 0x6C,
  SetResource = 0x6D,
  SetSampler = 0x6E,
  SetCtlConst = 0x6F,
  SurfaceBaseUpdate = 0x73,
  SetContextRegAlt = 0x74,
};

enum class PacketType : uint32_t { Registers = 0, Reserved = 1, Filler = 2, Command = 3 };

inline constexpr uint32_t kFiller = 0x80000000;
inline constexpr uint32_t kMaxDataDwords = 0x4000;

/// The header of a command that `dataDwords` (at least one) follow.
constexpr uint32_t Header(Opcode opcode, uint32_t dataDwords) {
  return 0xC0000000 | ((dataDwords - 1) & 0x3FFF) << 16 | static_cast<uint32_t>(opcode) << 8;
}

/// The header of a direct write of `count` registers from `first`.
constexpr uint32_t RegisterHeader(uint32_t first, uint32_t count = 1) { return ((count - 1) & 0x3FFF) << 16 | first; }

constexpr PacketType TypeOf(uint32_t header) { return static_cast<PacketType>(header >> 30); }
constexpr Opcode OpcodeOf(uint32_t header) { return static_cast<Opcode>(header >> 8 & 0xFF); }
constexpr uint32_t FirstRegisterOf(uint32_t header) { return header & 0xFFFF; }

/// How many dwords follow a header of any type.
constexpr uint32_t DataDwordsOf(uint32_t header) {
  const PacketType type = TypeOf(header);
  if (type == PacketType::Reserved || type == PacketType::Filler) return 0;
  return (header >> 16 & 0x3FFF) + 1;
}

/// A run of registers with its own pair of packets, one to write and one to load from the shadow.
struct RegisterSpace {
  Opcode load;
  Opcode set;
  uint32_t base;
  uint32_t count;

  constexpr bool holds(uint32_t reg) const { return reg - base < count; }
};

enum class Space : uint32_t {
  Config,
  Context,
  AluConstants,
  BoolConstants,
  LoopConstants,
  Resources,
  Samplers,
  ControlConstants,
};

inline constexpr uint32_t kSpaceCount = 8;
inline constexpr RegisterSpace kRegisterSpaces[kSpaceCount] = {
    {Opcode::LoadConfigReg, Opcode::SetConfigReg, 0x2000, 0xB00},
    {Opcode::LoadContextReg, Opcode::SetContextReg, 0xA000, 0x400},
    {Opcode::LoadAluConst, Opcode::SetAluConst, 0xC000, 0x800},
    {Opcode::LoadBoolConst, Opcode::SetBoolConst, 0xF8E0, 2},
    {Opcode::LoadLoopConst, Opcode::SetLoopConst, 0xF880, 0x60},
    {Opcode::LoadResource, Opcode::SetResource, 0xE000, 0xD90},
    {Opcode::LoadSampler, Opcode::SetSampler, 0xF000, 0xA2},
    {Opcode::LoadCtlConst, Opcode::SetCtlConst, 0xF3FC, 0x362},
};

constexpr const RegisterSpace& SpaceInfo(Space space) { return kRegisterSpaces[static_cast<uint32_t>(space)]; }

/// The index of the space that holds `reg`, or `kSpaceCount`.
constexpr uint32_t SpaceIndexOf(uint32_t reg) {
  uint32_t index = 0;
  while (index < kSpaceCount && !kRegisterSpaces[index].holds(reg)) ++index;
  return index;
}

/// The data dword of PredExec: the next `dwords` run only on the GPUs of `gpuMask`.
constexpr uint32_t Predicate(uint32_t gpuMask, uint32_t dwords) { return gpuMask << 24 | dwords; }
constexpr uint32_t PredicateMask(uint32_t data) { return data >> 24; }
constexpr uint32_t PredicateDwords(uint32_t data) { return data & 0xFFFFFF; }

/// Set in either dword of ContextControl, it makes the dword's space bits take effect.
/// A NOP whose first data dword is this tag marks the end of a transfer between linked GPUs; its second names them.
inline constexpr uint32_t kPeerTransferTag = 0x1337F88D;
constexpr uint32_t PeerTransferWord(uint32_t source, uint32_t destination, uint32_t table) {
  return source << 16 | destination << 8 | table;
}
constexpr uint32_t PeerTransferSource(uint32_t word) { return word >> 16 & 0xFF; }
constexpr uint32_t PeerTransferDestination(uint32_t word) { return word >> 8 & 0xFF; }

inline constexpr uint32_t kContextControlUpdate = 0x80000000;
/// Set in the high address dword of a load of config registers.
inline constexpr uint32_t kLoadConfigFlag = 0x80000000;

/// The first data dword of EventWrite and EventWriteEop.
enum class Event : uint32_t {
  ShaderStageFlush = 0x6,
  FlushAndInvalidate = 0x16,
  CountersStart = 0x17,
  CountersStop = 0x18,
  StatisticsStart = 0x19,
  CountersSample = 0x1B,
  SampleCount = 0x115,       ///< Stores a 64-bit count for each render back end, 16 bytes apart.
  StatisticsSample = 0x21E,  ///< Stores a 64-byte record.
  VertexPartialFlush = 0x40F,
  PixelPartialFlush = 0x410,
  EndOfPipe = 0x514,
};

/// In the high address dword of EventWriteEop: the value written has 64 bits.
inline constexpr uint32_t kEopWrite64 = 0x40000000;

/// The first data dword of WaitRegMem.
namespace wait {
inline constexpr uint32_t kFunctionMask = 7;
inline constexpr uint32_t kEqual = 3;
inline constexpr uint32_t kGreaterOrEqual = 5;
inline constexpr uint32_t kMemory = 1u << 4;
inline constexpr uint32_t kStallPrefetch = 1u << 8;
inline constexpr uint32_t kPollInterval = 10;
}  // namespace wait

/// In the high address dword of MemSemaphore.
inline constexpr uint32_t kSemaphoreOperationMask = 0xE0000000;
inline constexpr uint32_t kSemaphoreSignal = 0xC0000000;
inline constexpr uint32_t kSemaphoreWait = 0xE0000000;

/// The control dword of CopyData.
inline constexpr uint32_t kCopyFromMemory = 1;
inline constexpr uint32_t kCopyToMemory = 2;

/// CpDma, and the copy registers of the chips that lack the packet.
namespace cp_dma {
inline constexpr uint32_t kSync = 0x80000000;          ///< In the source's high dword.
inline constexpr uint32_t kCountsDwords = 0x01000000;  ///< Likewise.
inline constexpr uint32_t kByteControl = 0xC0200000;
inline constexpr uint32_t kCountMask = 0x1FFFFF;
}  // namespace cp_dma

/// The draw initiator.
inline constexpr uint32_t kInitiatorIndexed = 0;
inline constexpr uint32_t kInitiatorImmediate = 1;
inline constexpr uint32_t kInitiatorAuto = 2;
inline constexpr uint32_t kInitiatorGrouped = 4;

/// The tag in a NOP that heads a block which may be patched before the stream is submitted.
/// The NOP's data are the tag, the block's length from the NOP header on, and a GPU index.
enum class PatchMarker : uint32_t {
  RenderTargets = 0x1337F00D,
  Scissor = 0x1337F11D,
  Viewport = 0x1337F22D,
  GuardBand = 0x1337F33D,
  DisplayAddress = 0x1337F44D,
  TextureResource = 0x1337F55D,
  ScanMode = 0x1337F66D,
};

namespace dma {

enum class Command : uint32_t { Write = 2, Copy = 3, Semaphore = 5, Fence = 6, Filler = 8 };

inline constexpr uint32_t kTiled = 1u << 23;   ///< In a Copy header.
inline constexpr uint32_t kSignal = 1u << 22;  ///< In a Semaphore header; without it, a wait.
inline constexpr uint32_t kMaxCopyDwords = 65520;

constexpr uint32_t Header(Command command, uint32_t bits = 0) { return static_cast<uint32_t>(command) << 28 | bits; }
constexpr Command CommandOf(uint32_t header) { return static_cast<Command>(header >> 28); }
constexpr uint32_t CountOf(uint32_t header) { return header & 0xFFFF; }

/// A tiled Copy has the tiled base in 256 bytes, these three dwords, and the linear address.
namespace tiled_copy {
using PitchTilesMinus1 = BitField<0, 10>;
using HeightMinus1 = BitField<10, 13>;
using Log2ElementBytes = BitField<24, 3>;
using ArrayMode = BitField<27, 4>;
using ToTiled = BitField<31, 1, bool>;

using SliceTilesMinus1 = BitField<12, 20>;

using RowLength = BitField<0, 17>;
using FirstRow = BitField<17, 13>;
}  // namespace tiled_copy

/// How many dwords follow a header.
constexpr uint32_t DataDwordsOf(uint32_t header) {
  switch (CommandOf(header)) {
    case Command::Write: return CountOf(header) + 2;
    case Command::Copy: return (header & kTiled) != 0 ? 6 : 3;
    case Command::Semaphore: return 2;
    case Command::Fence: return 3;
    default: return 0;
  }
}

}  // namespace dma
}  // namespace vek::pm4
