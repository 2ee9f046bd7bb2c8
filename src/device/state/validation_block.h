#pragma once

#include <array>
#include <cstdint>

#include "base/flags.h"
#include "device/program/program_window.h"
#include "device/state/render_shadow.h"
#include "hw/entries/draw_entries.h"
#include "hw/entries/texture_entries.h"

namespace vek::device {

class CommandList;
class SoftwareVertexProgram;

/// What has to be written before the next draw.
enum class HwDirty : uint32_t {
  FetchProgram = 1 << 0,
  CopiesPending = 1 << 1,  ///< Draws have been flushed for a copy, and the copy must be flushed for the next draw.
  Framebuffer = 1 << 2,
  DepthChange = 1 << 3,
  DmaPending = 1 << 4,
  FragmentUnits = 1 << 5,
  VertexProgram = 1 << 6,
  FragmentProgram = 1 << 7,
  Streams = 1 << 8,
  InterpolatorControl = 1 << 9,
  EarlyDepth = 1 << 10,
  HierarchicalDepth = 1 << 11,
  PixelUnitRestart = 1 << 12,
  TargetDependent = 1 << 13,
  VertexConstants = 1 << 14,
  FragmentConstants = 1 << 15,
  VertexUnits = 1 << 16,
  ReloadShadow = 1 << 17,
  AuxProgram = 1 << 18,
  AuxConstants = 1 << 20,
  // These two ask for nothing: they say that a wait has been written since the last draw.
  DmaWaitsForDraws = 1 << 21,
  CopyChecked = 1 << 22,
};
VEK_FLAGS(HwDirty);

constexpr HwDirty ProgramDirtyOf(HwStage stage) {
  switch (stage) {
    case HwStage::Fragment: return HwDirty::FragmentProgram;
    case HwStage::Fetch: return HwDirty::FetchProgram;
    case HwStage::Aux: return HwDirty::AuxProgram;
    default: return HwDirty::VertexProgram;
  }
}

constexpr HwDirty ConstantsDirtyOf(HwStage stage) {
  if (stage == HwStage::Fragment) return HwDirty::FragmentConstants;
  return stage == HwStage::Vertex ? HwDirty::VertexConstants : HwDirty::AuxConstants;
}

/// Row n gives the share of the texture cache of each of n units.
using SamplerSlotMap = std::array<std::array<uint8_t, kHwTextureUnits>, kHwTextureUnits + 1>;

/// What the validation remembers from one draw to the next.
struct ValidationBlock {
  /// A mask that no program has.
  static constexpr uint32_t kNoUnitsKnown = 0xF000'0000;

  struct Stage {
    uint32_t unitDirty = 0;
    uint32_t unitsUsed = kNoUnitsKnown;
    std::array<hw::TextureBinding, kHwTextureUnits> bindings;
  };

  Flags<HwDirty> dirty;
  Flags<HwDirty> dirtyFilter = ~Flags<HwDirty>();
  Flags<HwDirty> shadowedGroups;
  std::array<Stage, 2> stages;  ///< Fragment, vertex.
  const uint8_t* slotMapRow = nullptr;
  uint64_t emittedFramebuffer = 0;

  // Of the fragment program that was last bound.
  bool writesDepth = false;
  bool kills = false;
  bool writesMemory = false;
  /// The texture sets in which it reads a sprite's coordinates.
  uint32_t spriteCoordinateSets = 0;

  hw::HwStippleReset primitiveClass = hw::HwStippleReset::Never;
  /// The line strips and loops drawn while it is set go on from the one drawn before, as the later pieces of a strip
  /// too long for one draw do: their stipple pattern runs on rather than starting again.
  bool continuesStrip = false;
  /// The polygon drawn while it is set is a piece of one too long for one draw, which the next draw goes on with:
  /// what needs the whole polygon, such as its facing, waits for the rest.
  bool polygonGoesOn = false;
  bool linePrimitive = false;
  hw::GuardBandParameters guardBand;

  std::array<hw::VertexStream, hw::kMaxVertexStreams> streams;
  uint32_t sharedBase = 0;  ///< The handle of the buffer that all streams share.
  uint64_t sharedBaseIndex = 0;
  bool noSharedBase = false;
  bool checkVertexLimit = false;

  bool softwareVertexPath = false;
  /// The processor leaves its triangles reaching past the viewport, and the scissor keeps its vertices inside it.
  bool viewportScissor = true;
  /// Live `VertexPathScope`s: while one lives, a new command stream keeps the road that it chose.
  uint32_t vertexPathScopes = 0;
  const SoftwareVertexProgram* lastSoftwareProgram = nullptr;
  /// The vertex unit lets the processor's vertices pass by; a draw of the GPU's own vertices must turn that off.
  bool vertexUnitBypassed = false;
  CommandList* rangeRecorder = nullptr;
};

}  // namespace vek::device
