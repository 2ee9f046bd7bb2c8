#pragma once

#include <cstdint>

namespace vek {

/// What a relocated dword is the address of.
enum class RelocationKind : uint32_t {
  ColorTarget = 1,
  ResolveTarget = 2,  ///< Vorn.
  DepthTarget = 3,
  Memory = 4,  ///< Either side of a copy, or a scanned-out surface.
  TextureBase = 5,
  // Vorn only, except `IndexBuffer`, down to `DepthTargetShifted`.
  CopySource = 11,
  CopyDestination = 12,  ///< Also what a memory or query write stores to.
  VertexStream = 15,
  OcclusionResult = 16,
  IndexBuffer = 18,
  CounterReadback = 19,
  ColorTargetShifted = 22,  ///< The value is the address shifted right by the context's target shift.
  DepthTargetShifted = 24,
  TextureMips = 32,
  Stage3Program = 33,
  VertexProgram = 35,
  PixelProgram = 36,
  FetchProgram = 37,
  AuxBuffer = 39,
  Stage3ConstantCache = 42,
  PixelConstantCache = 44,
  BufferResource = 48,
  DepthTileSurface = 51,
  FragmentSurface = 54,
  ColorTileSurface = 55,
  RegisterShadow = 60,
  CounterResult = 61,
  EventWrite = 63,
  Semaphore = 64,
  MemoryWrite = 65,
  MemoryWait = 66,
  DmaSync = 82,
  DmaSource = 84,
  DmaDestination = 85,
  DmaTiled = 86,
  DmaLinear = 87,
  TextureSingle = 94,  ///< A texture of which only the base address is recorded.
  Invalid = 0xBAD,
};

/// The kind of the entry that follows one of `kind` for the high dword of the same address.
constexpr RelocationKind HighRelocationKind(RelocationKind kind) {
  constexpr uint32_t kFirstHighKind = 96;
  constexpr uint32_t kLowKinds[] = {18, 4, 48, 17, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 19, 20};
  uint32_t high = kFirstHighKind;
  for (uint32_t low : kLowKinds) {
    if (low == static_cast<uint32_t>(kind)) return static_cast<RelocationKind>(high);
    ++high;
  }
  return RelocationKind::Invalid;
}

/// Tells the kernel driver of one GPU address in a command stream.
struct RelocationEntry {
  uint32_t handle = 0;
  RelocationKind kind{};
  uint32_t slot = 0;     ///< Stream, unit or buffer index, for the kinds that have one.
  uint32_t written = 0;  ///< 1 when the GPU may write the memory.
  uint32_t gpuIndex = 0;
  uint32_t allocationWord = 0;
  /// The dword as written. Synchronisation and DMA packets record the offset part alone.
  uint32_t value = 0;
  uint32_t streamOffset = 0;  ///< In bytes from the start of the stream.
  uint32_t highFollows = 0;
};
static_assert(sizeof(RelocationEntry) == 36);

}  // namespace vek
