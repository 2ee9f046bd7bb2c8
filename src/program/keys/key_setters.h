#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/vec4.h"
#include "context/state/attribute.h"
#include "context/state/framebuffer_group.h"
#include "context/state/lighting_group.h"
#include "program/keys/program_keys.h"
#include "program/program_state.h"

namespace vek::program {

// How GL state reaches the program keys. A setter has a stage's program chosen again only when it changes that
// stage's key, and it expects the draws that were made under the old state to have been flushed.

/// Sets one field, of a key of `programs`, that no other field is derived from.
template <class T>
void SetKeyField(ProgramStateRecord& programs, ProgramStage stage, T& field, const std::type_identity_t<T>& value) {
  if (StoreIfChanged(field, value)) MarkProgramState(programs, stage);
}

template <class T>
void SetVertexKey(ProgramStateRecord& programs, T VertexProgramKey::*field, const std::type_identity_t<T>& value) {
  SetKeyField(programs, ProgramStage::Vertex, programs.keys.vertex.*field, value);
}

template <class T>
void SetFragmentKey(ProgramStateRecord& programs, T FragmentProgramKey::*field, const std::type_identity_t<T>& value) {
  SetKeyField(programs, ProgramStage::Fragment, programs.keys.fragment.*field, value);
}

template <class T>
void SetFragmentOption(ProgramStateRecord& programs, T FragmentOptions::*field, const std::type_identity_t<T>& value) {
  SetKeyField(programs, ProgramStage::Fragment, programs.keys.fragment.options.*field, value);
}

/// Decides again whether there is fog, a colour sum and a choice between front and back colours. These follow from
/// several pieces of state, and from the sources of the two stages.
void UpdateDerivedKeyFields(ProgramStateRecord& programs);

void SetFogEnableKey(ProgramStateRecord& programs, bool enabled);
void SetFogParameterKey(ProgramStateRecord& programs, shader::FogMode mode, bool fromCoordinate, float density);
void SetFogHintProgramState(ProgramStateRecord& programs, GLenum hint);
void SetColorSumEnableKey(ProgramStateRecord& programs, bool enabled);
void SetPolygonModeKey(ProgramStateRecord& programs, bool bothFacesFilled);
void SetVertexProgramTwoSideKey(ProgramStateRecord& programs, bool enabled);

void SetLightingEnableKey(ProgramStateRecord& programs, bool enabled);
void SetLightEnableKey(ProgramStateRecord& programs, int light, bool enabled);
void SetLightKey(ProgramStateRecord& programs, int index, const context::Light& light);
void SetLightModelKey(ProgramStateRecord& programs, const context::LightingValues& lighting);
void SetColorMaterialModeKey(ProgramStateRecord& programs, const context::ColorMaterial& colorMaterial);
/// Bit n of `attributes` says that attribute n comes with each vertex. Only the material attributes matter.
/// Every draw calls it, so it is inline.
inline void SetVertexInputMask(ProgramStateRecord& programs, uint64_t attributes) {
  const auto materials = static_cast<uint32_t>(attributes >> ToUnderlying(context::Attribute::FrontMaterial));
  const auto ofFace = [&](context::Face face) {
    return static_cast<uint8_t>(ExtractBits(materials, face * kMaterialInputCount, kMaterialInputCount));
  };
  SetVertexKey(programs, &VertexProgramKey::perVertexMaterial, {ofFace(context::kFront), ofFace(context::kBack)});
}

// The units past the coordinate units take no part in fixed-function texturing, and are ignored.
void SetTextureTargetEnableKey(ProgramStateRecord& programs, int unit, shader::TextureTarget target, bool enabled);
void SetTexEnvKey(ProgramStateRecord& programs, int unit, const context::TextureImageUnitState& environment);
void SetTexGenModeKey(ProgramStateRecord& programs, int unit, int coordinate, TexGenMode mode);

void SetFragmentKeyOptions(ProgramStateRecord& programs, Flags<shader::PatternUse> patternUses);
/// Whether points are drawn neither smooth nor as sprites.
void SetAliasedPointsKey(ProgramStateRecord& programs, bool aliased);
void SetBlendProgramFlags(ProgramStateRecord& programs, bool ignoresWhite, bool ignoresBlack);
/// Whether the fragment programs are to write alpha 1, for alpha to one without alpha to coverage.
void SetAlphaToOneKey(ProgramStateRecord& programs, bool alphaIsOne);
void UpdateDrawBufferProgramKey(ProgramStateRecord& programs, const context::DrawBufferSelection& selection);

}  // namespace vek::program
