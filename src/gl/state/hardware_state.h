#pragma once

#include "gl/state/groups/fragment_ops_group.h"

namespace vek::gl {

// What commands send to the context's hardware render state at once, and the draw's state commit too. Each function
// sends its piece of the record as it stands, or the override's while one is set; pieces that wait for validation are
// sent as they were applied. What only the commit sends is in `draw_state_commit.cpp`.

struct GLStateRecord;

/// With the depth range.
void SendViewport(GLStateRecord& state);
void SendScissor(GLStateRecord& state);
void SendTessellation(GLStateRecord& state);

void SendFrontFace(GLStateRecord& state);
void SendSampleCoverage(GLStateRecord& state);
void SendLodBias(GLStateRecord& state, int unit);

void SendAlphaTest(GLStateRecord& state);
void SendStencilTest(GLStateRecord& state);
void SendStencilOps(GLStateRecord& state);
void SendStencilWriteMask(GLStateRecord& state);
/// The blend constant that blending takes: in [0, 1] while the fragment colour is clamped, as the application gave it
/// otherwise. A fixed-point target clamps it in its own way whatever the setting.
Vec4 BlendConstant(const GLStateRecord& state);
void SendBlendColor(GLStateRecord& state);
void SendLogicOp(GLStateRecord& state);

/// Takes its values, because the emulation of colour masks sends others than the application's.
void SendBlendEquations(GLStateRecord& state, const BlendEquations& equations);

}  // namespace vek::gl
