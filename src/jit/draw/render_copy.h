// What a software batch takes from the render state: its own copy of the values that the processor's clipping and
// assembly need, refreshed only where the render state says that they changed, and the viewport and clip planes that
// the JIT context is given from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "device/state/draw.h"
#include "device/state/render_shadow.h"
#include "jit/state.h"

namespace vek::device {
class HwRenderState;
}  // namespace vek::device

namespace vek::jit {

struct SoftVapDrawContext;

/// How the processor treats polygons of the current batch.
enum class ResolvedPolygonMode : uint32_t { Points, Lines, Fill, ByFacing, NotPolygons };

struct SoftVapRenderCopy {
  bool cullEnabled = false;
  hw::HwCullMode cullFace = hw::HwCullMode::Back;
  device::HwWinding frontFace = device::HwWinding::CounterClockwise;
  bool smoothShading = true;
  hw::HwViewport viewport;
  uint32_t planeMask = 0;
  std::array<hw::HwVector, device::kHwClipPlanes> planes{};
  std::array<hw::HwPolygonMode, 2> polygonModes{hw::HwPolygonMode::Fill, hw::HwPolygonMode::Fill};
  bool guardBandUsable = false;
  float lineWidth = 1;
  bool lineStippleEnable = false;
  uint32_t lineStippleFactor = 1;
  std::array<bool, 3> polygonOffsetEnable{};  ///< By polygon mode.
  float polygonOffsetFactor = 0;
  float polygonOffsetUnits = 0;
  /// What one unit of polygon offset moves a face of the depth target by, as the GPU moves the faces that it draws.
  double depthUnit = 1.0 / (1 << 24);
  float pointWidth = 1;
  float pointHeight = 1;
  bool pointSprites = false;
  ResolvedPolygonMode polygonMode = ResolvedPolygonMode::Fill;
};

/// `SoftVapDrawContext::batchDirty`: the viewport, clip planes and what depends on them must be sent again.
inline constexpr uint32_t kBatchViewportDirty = 0xFF0;

/// Copies what changed since the last batch, or all of it when another render state is bound.
void PrepareSoftVapProgramState(SoftVapDrawContext& draw, device::HwRenderState& state, uint32_t primitiveMode);

/// The mode word's triangle-output and vertex-path-mode bits, and the option word's balanced bit, once the context's
/// path flags or vertex-path mode have changed.
void RefreshDrawFlags(SoftVapDrawContext& draw, uint32_t& modeWord, uint32_t& optionWord);

/// The viewport transform and guard-band factors for the JIT context, for a batch drawn as `drawnAs`.
JitViewportRequest UpdateViewportTransform(const SoftVapDrawContext& draw, uint32_t optionWord,
                                           hw::HwPrimitive drawnAs);
/// Whether the request leaves primitives reaching past the viewport, which only the scissor then keeps inside it.
bool ReachesPastViewport(const JitViewportRequest& request);
/// Packs the enabled planes in order into `request`.
void UpdateClipPlanes(const SoftVapRenderCopy& copy, JitViewportRequest& request);

/// The run flags (`JitRunOperationFlag`) that culling and shading give a batch of `mode`; none when both faces are
/// culled and the batch holds polygons, so that nothing is to be drawn.
std::optional<uint32_t> BatchRunFlags(const SoftVapRenderCopy& copy, hw::HwPrimitive mode);

}  // namespace vek::jit
