/*
 * Turns a punt key, the device's abilities and the settings into one rendering mode.
 * `ComputePuntMode` runs its tests in a fixed order and the first match wins: fragments that need
 * the software renderer, vertices that only it can take, sample passes, and then the processor's
 * vertex path or plain hardware. The `PuntConditions` predicates combine bits that matter only
 * together, such as a polygon mode and the primitive's class.
 */
#include "context/state/punt_mode.h"

#include "config/settings.h"

namespace vek::context {
namespace {

using enum PuntBit;

/// A filtered texture that the chip cannot filter is among them: its texture units would take the nearest texel.
constexpr PuntKey kAlwaysSoftware = FragmentProgramInSoftware | DrawBufferNotWritable | TextureNotResident |
                                    TextureBorder | TextureLodRange | TextureNonPowerOfTwo | TextureWideFormat |
                                    SoftwareRenderMode | NoUnitForEmulation | TextureSrgb | PartialIndexMask | IndexFog;

bool NeedsSoftwareFragments(PuntKey key, const PuntAbilities& abilities) {
  const PuntConditions conditions(key);
  return key.any(kAlwaysSoftware) || conditions.changesWideColors() || conditions.needsTwoSidedMasks() ||
         conditions.needsTwoSidedOutlines() || conditions.needsFragmentStagesForPixels() ||
         (!abilities.exactFragmentPosition && conditions.movesFragmentPosition()) ||
         (conditions.needsEdgeFlags() && (!abilities.softwareVertexPath || key.any(LineStipple)));
}

// A wish, not a need: without a software vertex path the draw can stay on the GPU. Edge flags
// count only if the settings ask for them, except those of a cut outline, which always count.
bool WantsVertexPath(PuntKey key, const config::SettingsRecord& settings) {
  const PuntConditions conditions(key);
  return ((settings.EdgeFlagPunt || key.any(PuntBit::CutOutline)) && conditions.needsEdgeFlags()) ||
         (settings.WideAALinePuntEnable && conditions.needsWideSmoothLines());
}

}  // namespace

bool StateWantsVertexPath(PuntKey key, const config::SettingsRecord& settings) {
  return WantsVertexPath(key, settings);
}

// A pixel operation has both class bits set, so it draws neither lines nor points here.
bool PuntConditions::drawsLines() const {
  return isPolygon() ? key_.any(FrontModeLine | BackModeLine) : !key_.any(ClassPoints);
}

bool PuntConditions::drawsPoints() const {
  return isPolygon() ? key_.any(FrontModePoint | BackModePoint) : !key_.any(ClassLines);
}

bool PuntConditions::needsEdgeFlags() const {
  return key_.all(EdgeFlags | EdgeSensitivePrimitive) && isUnfilledPolygon();
}

bool PuntConditions::needsFacingOfWholePolygons() const {
  // Front lines with back points differ in both comparisons; lines on both faces differ in
  // neither.
  const bool modesDiffer =
      key_.any(FrontModeLine) != key_.any(BackModeLine) || key_.any(FrontModePoint) != key_.any(BackModePoint);
  return key_.any(ManyCornerPolygons) && isUnfilledPolygon() && (modesDiffer || key_.any(CullFace | TwoSidedColors));
}

bool PuntConditions::movesFragmentPosition() const {
  // Polygons count as filled unless both faces are outlined or dotted: with only the front in line
  // mode, the back still fills and its offset matters.
  const bool fills =
      isPolygon() && !(key_.any(FrontModeLine | FrontModePoint) && key_.any(BackModeLine | BackModePoint));
  return key_.any(ReadsFragmentPosition) &&
         ((fills && key_.any(PolygonOffsetFill)) || (drawsLines() && key_.any(PolygonOffsetLine | WideOrSmoothLines)) ||
          (drawsPoints() && key_.any(PolygonOffsetPoint | WideOrSmoothPoints)));
}

PuntMode ComputePuntMode(PuntKey key, const PuntAbilities& abilities, const config::SettingsRecord& settings) {
  const bool mayLeave = !settings.ForceHardware;
  // `pickSoftwareICD` is tested outside `mayLeave`, so it wins even over `ForceHardware`.
  if (settings.pickSoftwareICD || (mayLeave && NeedsSoftwareFragments(key, abilities))) return PuntMode::FullSoftware;

  const bool programTooLarge = mayLeave && key.any(VertexProgramInSoftware);
  // Selection needs the path even under `ForceHardware`; the other two reasons are dropped there.
  const bool needsVertexPath = programTooLarge || key.any(SelectionByVertexPath) ||
                               (mayLeave && PuntConditions(key).needsFacingOfWholePolygons());
  // A refused program that the path has nothing to run for goes to the software renderer, and so do vertices that the
  // chip cannot fetch; ForceHardware keeps these on the GPU too, like the fallbacks that it turns off above.
  const bool onlyInSoftware = mayLeave && key.any(VertexProgramRefused | VertexTextureUnreadable | VertexRecordTooWide);
  if (!settings.enableTCL || (programTooLarge && !settings.HWVSLimitedPunt) || onlyInSoftware ||
      (needsVertexPath && !abilities.softwareVertexPath))
    return PuntMode::SoftwareTransform;

  // Comes before the vertex path, so a key that asks for both gets sample passes.
  if (key.any(MultisampledAlphaTest)) return PuntMode::SamplePasses;
  const bool usesVertexPath = needsVertexPath || (abilities.softwareVertexPath && WantsVertexPath(key, settings));
  const bool processorDraws = usesVertexPath || settings.SoftVAP;
  // `SoftVAP` counts here although it does not change the mode returned below: an outlined polygon
  // with stencil by face goes to full software even when no condition asks for the vertex path.
  if (mayLeave && processorDraws && PuntConditions(key).needsFacingOfOutlines()) return PuntMode::FullSoftware;
  return usesVertexPath ? PuntMode::SoftwareVertexPath : PuntMode::Hardware;
}

// One bit for each kind of work, whatever the settings say: a key with just
// `VertexProgramInSoftware` and `SelectionByVertexPath` gives 2 | 8 = 10.
uint32_t ComputeVertexPathWork(PuntKey key) {
  const PuntConditions conditions(key);
  return conditions.needsEdgeFlags() << 0 | key.any(VertexProgramInSoftware) << 1 |
         conditions.needsWideSmoothLines() << 2 | key.any(SelectionByVertexPath) << 3 |
         conditions.needsFacingOfWholePolygons() << 4;
}

}  // namespace vek::context
