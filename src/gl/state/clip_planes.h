#pragma once

#include "context/fwd.h"

namespace vek::gl {

// User clip planes and emulated colour masks depend on several pieces of state at once. A change only leaves a note in
// the `QueryStateRecord`; the work is done once, before the next draw.

void StoreClipPlaneForHw(GLStateRecord& state, int plane);
void EnableClipPlaneForHw(GLStateRecord& state, int plane, bool enabled);
void NoteProjectionChanged(GLStateRecord& state);
/// The planes can be used only while the vertex stage computes the position as the fixed function does.
void SetProgramHwFlag(const context::ContextLinks& context, bool hwClipAllowed);

/// The blend state, the colour mask or the multisample enable has been sent to the hardware.
void NoteMaskEmulationInputChanged(GLStateRecord& state);

/// The applied blend enable, which a logic operation overrides.
bool EffectiveBlendEnable(const GLStateRecord& state);

/// Serves `PuntUpdate::ClipPlanesAndMasks`.
void UpdateClipPlanesForHw(GLStateRecord& state);

}  // namespace vek::gl
