#pragma once

#include <cstdint>
#include <map>

#include "context/state/punt_key.h"

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::context {

enum class PuntMode : uint8_t {
  Hardware,
  /// The software renderer, for the sake of fragments.
  FullSoftware,
  /// The software renderer too, though only the vertices need it; pixel operations stay on the GPU.
  SoftwareTransform,
  /// The processor transforms the vertices, and the GPU draws them.
  SoftwareVertexPath,
  /// The GPU draws once for each group of samples, so that the alpha test is anti-aliased.
  SamplePasses,
};

/// The modes in which the software renderer draws the vertices.
constexpr bool DrawsInSoftware(PuntMode mode) {
  return mode == PuntMode::FullSoftware || mode == PuntMode::SoftwareTransform;
}

/// The mode of every key that was met, by its bits.
using PuntModes = std::map<PuntKey::Word, PuntMode>;

/// What the device and the processor can do beyond the least.
struct PuntAbilities {
  bool softwareVertexPath = false;
  /// A fragment's position stays right with polygon offset and with wide or smooth primitives.
  bool exactFragmentPosition = false;
};

/// What a key says about the primitive as it is rasterised.
class PuntConditions {
 public:
  explicit PuntConditions(PuntKey key) : key_(key) {}

  bool isPixelOperation() const { return key_.all(PuntBit::ClassLines | PuntBit::ClassPoints); }
  bool isPolygon() const { return !key_.any(PuntBit::ClassLines | PuntBit::ClassPoints); }
  bool isUnfilledPolygon() const { return isPolygon() && key_.any(kUnfilledPolygonModes); }
  bool drawsLines() const;
  bool drawsPoints() const;

  // The combinations that the GPU may get wrong.
  bool changesWideColors() const { return key_.all(PuntBit::ColorChangingFragmentOps | PuntBit::TextureWideFormat); }
  bool needsTwoSidedMasks() const { return key_.any(PuntBit::TwoSidedStencilMasks) && isPolygon(); }
  bool needsTwoSidedOutlines() const { return key_.any(PuntBit::TwoSidedStencilFunctions) && isUnfilledPolygon(); }
  /// The processor's path draws outlines and points as lines and points of their own, which the GPU takes for front
  /// faces.
  bool needsFacingOfOutlines() const { return key_.any(PuntBit::StencilByFace) && isUnfilledPolygon(); }
  bool needsEdgeFlags() const;
  /// The GPU faces each triangle of a cut polygon by itself, where GL faces the whole polygon: a triangle with no area
  /// takes a side of its own. Filled, it has no pixels; outlined or dotted, its sides or corners show or vanish with
  /// that side when faces are culled, drawn in a mode of their own or coloured apart.
  bool needsFacingOfWholePolygons() const;
  bool needsWideSmoothLines() const { return key_.any(PuntBit::WideAntialiasedLines) && drawsLines(); }
  bool movesFragmentPosition() const;
  bool needsFragmentStagesForPixels() const {
    return key_.any(PuntBit::PixelsNeedFragmentStages) && isPixelOperation();
  }

 private:
  PuntKey key_;
};

PuntMode ComputePuntMode(PuntKey key, const PuntAbilities& abilities, const config::SettingsRecord& settings);

/// Whether the state of this key sends the GPU's draws to the software vertex path, where the device has it, whatever
/// else the key asks.
bool StateWantsVertexPath(PuntKey key, const config::SettingsRecord& settings);

/// The work that the software vertex path has under this key, as `HwContext::setVertexPathMode` takes it.
uint32_t ComputeVertexPathWork(PuntKey key);

}  // namespace vek::context
