#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "hw/entries/layer_entry.h"
#include "hw/surface_description.h"

namespace vek::hw {

inline constexpr uint32_t kMaxColorTargets = 8;

/// A surface with its companions: tile and fragment surfaces for colour, tile and hierarchical
/// surfaces for depth.
struct TargetSurface {
  SurfaceDescription surface;
  CompanionBlock first;
  CompanionBlock second;
  FormatBlock formatBlock;
};

struct DepthTargetPart : TargetSurface {
  uint32_t copyMode = 0;  ///< As last given to `setDepthCopyMode`.
};

struct ColorTargetPart {
  uint32_t colorTargetCount = 0;
  uint32_t sizeWrite = 0;   ///< As last given to `setSizeWrite`.
  uint32_t multiWrite = 0;  ///< As last given to `setMultiWrite`.
  bool singleMode = false;
  bool drawableTarget = false;  ///< One of the surfaces belongs to a window.
  bool configMode = false;
  std::array<TargetSurface, kMaxColorTargets> targets{};
};

/// What one GPU renders to.
struct TargetSetRecord {
  DepthTargetPart depth;
  ColorTargetPart color;
  TargetSurface special;  ///< Receives a resolve or a copy of depth and stencil.
};

struct ColorTargetBlock : LayerRecord {};
struct DepthTargetBlock : LayerRecord {};
struct SpecialTargetBlock : LayerRecord {};
struct AuxBufferBlock : LayerRecord {};

/// Makes a generation's own record of a target block, empty until the setters fill it.
template <class Record>
std::unique_ptr<Record> MakeTargetRecord(HwLayerContext&) {
  return std::make_unique<Record>();
}

/// The layer's register values for one GPU's targets. The last two may be null.
struct TargetBlockSet {
  std::unique_ptr<DepthTargetBlock> depth;
  std::unique_ptr<ColorTargetBlock> color;
  std::unique_ptr<SpecialTargetBlock> special;
  std::unique_ptr<AuxBufferBlock> auxBuffer2;
  std::unique_ptr<AuxBufferBlock> auxBuffer;
};

/// The setters only change the blocks; the GPU sees them at the next `emitRenderTargets`.
struct TargetEntries {
  ContextEntry<std::unique_ptr<ColorTargetBlock>> createColorTargetRegs;
  ContextEntry<std::unique_ptr<DepthTargetBlock>> createDepthTargetRegs;
  ContextEntry<std::unique_ptr<SpecialTargetBlock>> createSpecialTargetRegs;
  ContextEntry<std::unique_ptr<AuxBufferBlock>> createAuxBufferRegs;
  ContextEntry<std::unique_ptr<AuxBufferBlock>> createAuxBuffer2Regs;

  ContextEntry<void, const ColorTargetPart&, ColorTargetBlock&> setColorTargets;
  ContextEntry<void, const ColorTargetPart&, ColorTargetBlock&> setColorTileSurfaces;
  ContextEntry<void, const ColorTargetPart&, ColorTargetBlock&> setColorFragSurfaces;
  ContextEntry<void, const DepthTargetPart&, DepthTargetBlock&> setDepthTarget;
  ContextEntry<void, const DepthTargetPart&, DepthTargetBlock&> setDepthTileSurface;
  ContextEntry<void, const DepthTargetPart&, DepthTargetBlock&> setHierarchicalDepthSurface;
  ContextEntry<void, const TargetSurface&, SpecialTargetBlock&> setSpecialTarget;
  ContextEntry<void, const SurfaceDescription&, uint32_t /*itemSize*/, AuxBufferBlock&> setAuxBuffer;
  ContextEntry<void, const SurfaceDescription&, AuxBufferBlock&> setAuxBuffer2;

  // The framebuffer's numbered properties, in their order (there is no 3).
  using ColorMode = ContextEntry<void, ColorTargetBlock&, uint32_t>;
  using DepthMode = ContextEntry<void, DepthTargetBlock&, uint32_t>;
  DepthMode setDepthCopyMode;      ///< 0: draws copy depth and stencil into the special target.
  ColorMode setMultiWrite;         ///< 1: the first output goes to every target.
  ColorMode setSizeWrite;          ///< 2
  DepthMode setDepthClearMode;     ///< 4: draws expand compressed depth in place.
  DepthMode setDepthClearEnable;   ///< 5: draws clear depth tiles.
  ColorMode setSpecialModeA;       ///< 6: draws resolve target 0 into the special target.
  ColorMode setSpecialModeB;       ///< 7: draws expand compressed colour in place.
  ColorMode setSpecialModeC;       ///< 8: draws expand the fragment surface.
  ColorMode setSpecialModeD;       ///< 9
  DepthMode setDepthCompression;   ///< 10
  DepthMode setDepthTileMask;      ///< 11: stencil tests read the tile surface.
  DepthMode setDepthOverrideMode;  ///< 12: the use of hierarchical depth.

  /// Comes before `emitRenderTargets` whenever the targets have changed.
  ContextEntry<void, std::span<TargetBlockSet>> updateSampleState;
  ContextEntry<void, std::span<TargetBlockSet>, bool /*linkedOutput*/> emitRenderTargets;
};

}  // namespace vek::hw
