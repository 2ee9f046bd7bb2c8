#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/flags.h"
#include "hw/entries/render_state_entries.h"

namespace vek::device {

inline constexpr uint32_t kHwTextureUnits = 16;
/// The stages that sample, each with units of its own: the fragment stage, then the vertex stage, as `HwStage`
/// numbers them.
inline constexpr uint32_t kHwSamplingStages = 2;
inline constexpr uint32_t kHwClipPlanes = 6;
/// The sample mask that leaves every sample of a pixel to the draw.
inline constexpr uint8_t kEverySample = 0xFF;

/// What the software vertex path has not copied yet. Only it clears these.
enum class ShadowChange : uint32_t {
  FrontFace = 1 << 0,
  Cull = 1 << 1,
  ShadeModel = 1 << 2,
  GuardBandLimits = 1 << 3,
  Viewport = 1 << 4,
  ClipPlaneEnables = 1 << 5,
  ClipPlanes = 1 << 6,
  PolygonModes = 1 << 7,
  PolygonOffsetEnables = 1 << 8,
  LineWidth = 1 << 9,
  LineStipple = 1 << 10,
  LineStippleEnable = 1 << 11,
  PolygonOffset = 1 << 12,
  PointSize = 1 << 13,
  SmoothPointEmulation = 1 << 14,
};
VEK_FLAGS(ShadowChange);

enum class HwWinding : uint32_t { CounterClockwise, Clockwise };
enum class GuardBandMode : uint32_t { Off, On, UnlessOffset };

struct HwStencilOps {
  hw::HwStencilOp fail = hw::HwStencilOp::Keep;
  hw::HwStencilOp depthFail = hw::HwStencilOp::Keep;
  hw::HwStencilOp pass = hw::HwStencilOp::Keep;
};

struct HwBlendFactors {
  hw::HwBlendFactor srcRgb = hw::HwBlendFactor::One;
  hw::HwBlendFactor dstRgb = hw::HwBlendFactor::Zero;
  hw::HwBlendFactor srcAlpha = hw::HwBlendFactor::One;
  hw::HwBlendFactor dstAlpha = hw::HwBlendFactor::Zero;
};

/// The values that a render state has to send again when the target changes, or that somebody reads back.
struct RenderShadow {
  hw::HwViewport viewport;  ///< This and the scissor box are in the window's coordinates, y upwards.
  hw::HwRect scissorBox;
  bool scissorEnable = false;
  GuardBandMode guardBandMode = GuardBandMode::Off;
  /// How far the guard band may reach, across and down, in multiples of the viewport.
  float guardBandLimitX = 0;
  float guardBandLimitY = 0;
  uint32_t clipPlaneMask = 0;
  std::array<hw::HwVector, kHwClipPlanes> clipPlanes{};

  HwWinding frontFace = HwWinding::CounterClockwise;
  hw::HwCullMode cullMode = hw::HwCullMode::Back;
  bool cullEnable = false;
  bool smoothShading = true;
  std::array<hw::HwPolygonMode, 2> polygonMode{hw::HwPolygonMode::Fill, hw::HwPolygonMode::Fill};  ///< Front, back.
  std::array<bool, 3> polygonOffsetEnable{};                                                       ///< By polygon mode.
  float polygonOffsetFactor = 0;
  float polygonOffsetUnits = 0;
  float lineWidth = 1;
  bool lineStippleEnable = false;
  uint32_t lineStippleFactor = 1;  ///< How many pixels each bit of the pattern covers.
  float pointWidth = 1;
  float pointHeight = 1;
  float pointSizeMin = 0;
  float pointSizeMax = 1024;
  hw::HwVector spriteCoords{0, 1, 0, 1};  ///< s0, s1, t0, t1.
  /// Where the coordinate of a replaced set starts and ends across a line.
  std::array<float, 2> lineTextureRange{0, 1};
  uint32_t coordReplaceMask = 0;
  bool pointSprites = false;
  bool smoothPointEmulation = false;
  bool emulationUnitActive = false;
  uint32_t tessellationMode = 0;
  float tessellationFactor = 1;
  float tessellationSecond = 1;
  /// What the factor is kept within: the first limit holds in discrete mode (0), the second in any other.
  float tessellationMin = 1;
  float tessellationMax0 = 14;
  float tessellationMax1 = 15;
  bool primitiveRestart = false;
  uint32_t restartIndex = 0;

  bool alphaTestEnable = false;
  hw::HwCompare alphaFunc = hw::HwCompare::Always;
  float alphaRef = 0;
  bool alphaToCoverage = false;
  bool alphaToOne = false;
  bool depthTestEnable = false;
  bool depthWriteMask = true;
  hw::HwCompare depthFunc = hw::HwCompare::Always;
  bool stencilEnable = false;
  hw::HwCompare stencilFunc = hw::HwCompare::Always;  ///< Of the face that was set last.
  uint8_t stencilRef = 0;
  std::array<HwStencilOps, 2> stencilOps;
  HwBlendFactors blendFactors;
  hw::HwBlendEquation blendEquationRgb = hw::HwBlendEquation::Add;
  hw::HwBlendEquation blendEquationAlpha = hw::HwBlendEquation::Add;
  hw::HwVector blendColor{};
  bool logicOpEnable = false;
  uint32_t logicOp = 3;  ///< From 0 for CLEAR to 15 for SET.

  /// By `HwSampleCode`: (x, y) pairs, once they have been set.
  struct SamplePositions {
    bool set = false;
    std::array<float, 16> pairs{};
  };
  std::array<SamplePositions, 6> samplePositions;

  hw::HwVector clearColor{};
  float clearDepth = 1;
  uint8_t clearStencil = 0;
  bool sendsClearColor = false;

  /// By stage and unit: the bias of the GL unit whose texture the unit samples.
  std::array<std::array<float, kHwTextureUnits>, kHwSamplingStages> unitLodBias{};
  uint32_t deviceMask = 15;
  uint32_t vertexPathMode = 0;
  Flags<ShadowChange> changes;

  /// The factor that the tessellator is given: lowered to the mode's limit, then raised to the least. A NaN stays.
  float sentTessellationFactor() const {
    const float limit = tessellationMode != 0 ? tessellationMax1 : tessellationMax0;
    return std::max(std::min(tessellationFactor, limit), tessellationMin);
  }
};

}  // namespace vek::device
