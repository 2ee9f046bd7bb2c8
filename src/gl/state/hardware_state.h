#pragma once

#include "context/state/framebuffer_group.h"
#include "gl/state/enables.h"
#include "gl/state/groups/fragment_ops_group.h"

namespace vek::gl {

// The one way from GL state to the context's hardware render state. Each function sends its piece of the record as
// it stands; pieces that wait for validation are sent as they were applied.

struct GLStateRecord;

/// Does nothing for a capability that the hardware has no switch for.
void SendEnable(GLStateRecord& state, Enable enable);

/// With the depth range.
void SendViewport(GLStateRecord& state);
void SendScissor(GLStateRecord& state);
void SendTessellation(GLStateRecord& state);

void SendShadeModel(GLStateRecord& state);
void SendFrontFace(GLStateRecord& state);
void SendCullFace(GLStateRecord& state);
void SendPolygonModes(GLStateRecord& state);
void SendPolygonOffset(GLStateRecord& state);
void SendLineStipple(GLStateRecord& state);
void SendSampleCoverage(GLStateRecord& state);
void SendLodBias(GLStateRecord& state, int unit);

void SendAlphaTest(GLStateRecord& state);
void SendStencilTest(GLStateRecord& state);
void SendStencilOps(GLStateRecord& state);
void SendStencilWriteMask(GLStateRecord& state);
void SendDepthFunc(GLStateRecord& state);
void SendDepthMask(GLStateRecord& state);
void SendBlendColor(GLStateRecord& state);
void SendLogicOp(GLStateRecord& state);

// These take their values, because the emulation of colour masks sends others than the application's.
void SendBlendEnable(GLStateRecord& state, bool enabled);
void SendBlendFactors(GLStateRecord& state, const BlendFactors& factors);
void SendBlendEquations(GLStateRecord& state, const BlendEquations& equations);
void SendColorMask(GLStateRecord& state, const context::ColorMask& mask);

void SendClipPlaneEnable(GLStateRecord& state, int plane, bool enabled);
void SendClipPlane(GLStateRecord& state, int plane, const Vec4& clipSpacePlane);

}  // namespace vek::gl
