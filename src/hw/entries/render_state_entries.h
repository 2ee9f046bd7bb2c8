#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/rect.h"
#include "hw/entries/draw_entries.h"
#include "hw/entries/layer_entry.h"

namespace vek::hw {

enum class HwCompare : uint32_t {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always,
};

enum class HwStencilOp : uint32_t {
  Keep,
  Zero,
  Replace,
  Increment,
  Decrement,
  Invert,
  IncrementWrap,
  DecrementWrap,
};

enum class HwBlendFactor : uint32_t {
#define BLEND_FACTOR(name) name,
#include "hw/entries/blend_factors.def"
#undef BLEND_FACTOR
};

enum class HwBlendEquation : uint32_t {
  Add,
  AddUnclamped,
  Subtract,
  SubtractUnclamped,
  Min,
  Max,
  ReverseSubtract,
  ReverseSubtractUnclamped,
};

enum class HwFace : uint32_t { Front, Back, Both };
enum class HwCullMode : uint32_t { Front, Back, Both, None };
enum class HwPolygonMode : uint32_t { Point, Line, Fill };
enum class HwStippleReset : uint32_t { Never, EachPrimitive, EachDraw };
enum class HwRounding : uint32_t { VertexSnap, ColorOutput };

/// The sample counts that can have positions of their own.
enum class HwSampleCode : uint32_t { None, One, Two, Four, Six, Eight };

using HwRect = IntRect;

struct HwViewport {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;  ///< Negative on a surface that is stored top-down.
  float zNear = 0;
  float zFar = 1;
};

/// One view's scissor. It is copied into the stream, to be adjusted if the window moves.
struct ScissorRecord {
  int32_t originX = 0;
  int32_t originY = 0;
  HwRect viewRect;
  HwRect surfaceBox;
  HwRect displayBox;  ///< What the hardware is given.
  uint32_t testOff = 0;
  uint32_t placement = 0;
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  uint32_t rotates = 0;
  uint32_t rotation = 0;
};
static_assert(sizeof(ScissorRecord) == 20 * 4);

/// One view's viewport, copied into the stream like `ScissorRecord`.
struct ViewportRecord {
  int32_t originX = 0;
  int32_t originY = 0;
  HwRect viewRect;
  HwViewport viewport;
  uint32_t reserved = 0;
};
static_assert(sizeof(ViewportRecord) == 13 * 4);

struct GuardBandParameters {
  bool enable = false;
  float limitX = 0;
  float limitY = 0;
};

using HwVector = std::array<float, 4>;

/// Fixed-function state. Each entry writes its packets at once.
struct RenderStateEntries {
  ContextEntry<void, bool> setAlphaTestEnable;
  ContextEntry<void, HwCompare, float /*reference*/> setAlphaFunc;
  ContextEntry<void, bool> setBlendEnable;
  ContextEntry<void, const HwVector&> setBlendColor;
  ContextEntry<void, HwBlendEquation /*rgb*/, HwBlendEquation /*alpha*/> setBlendEquation;
  ContextEntry<void, HwBlendFactor /*srcRgb*/, HwBlendFactor /*dstRgb*/, HwBlendFactor /*srcAlpha*/,
               HwBlendFactor /*dstAlpha*/>
      setBlendFunc;
  ContextEntry<void, bool /*red*/, bool /*green*/, bool /*blue*/, bool /*alpha*/> setColorWriteMask;
  /// 0 is off; 1 to 16 are the operations from CLEAR to SET.
  ContextEntry<void, uint32_t> setLogicOp;
  ContextEntry<void, bool> setFramebufferSrgb;
  ContextEntry<void, uint32_t> setDitherMode;  ///< Vorn only.

  ContextEntry<void, bool> setDepthTestEnable;
  ContextEntry<void, HwCompare> setDepthFunc;
  ContextEntry<void, bool> setDepthWrite;
  ContextEntry<void, bool /*early*/, HwPrimitive> updateZOrder;
  /// Vorn only, like the next.
  ContextEntry<void, bool /*enable*/, bool /*write*/, bool /*lessIsNearer*/> setHierarchicalDepth;
  ContextEntry<void, bool> setDepthClearOverride;
  ContextEntry<void, bool> setStencilEnable;
  ContextEntry<void, HwFace, HwCompare, uint8_t /*reference*/, uint8_t /*mask*/> setStencilFunc;
  ContextEntry<void, HwFace, HwStencilOp /*fail*/, HwStencilOp /*depthFail*/, HwStencilOp /*pass*/> setStencilOp;
  ContextEntry<void, uint32_t /*front*/, uint32_t /*back*/> setStencilWriteMask;

  ContextEntry<void, HwCullMode> setCullMode;
  /// 1 when front faces wind the way that a growing y and a growing x make counter-clockwise.
  ContextEntry<void, uint32_t> setFrontFace;
  ContextEntry<void, HwFace, HwPolygonMode> setPolygonMode;
  ContextEntry<void, float /*factor*/, float /*units*/> setPolygonOffset;
  ContextEntry<void, bool /*front*/, bool /*back*/> setPolygonOffsetEnable;
  ContextEntry<void, bool /*smooth*/> setShadeModel;
  ContextEntry<void, float> setLineWidth;
  ContextEntry<void, bool> setLineStippleEnable;
  /// Each bit of the pattern covers `repeat` + 1 pixels.
  ContextEntry<void, uint8_t /*repeat*/, uint16_t /*pattern*/> setLineStipple;
  ContextEntry<void, HwStippleReset> setStippleResetMode;
  ContextEntry<void, uint32_t> setLineEndStyle;  ///< Vorn only, like the next.
  ContextEntry<void, float /*start*/, float /*end*/> setLineStippleRange;
  ContextEntry<void, float /*width*/, float /*height*/> setPointSize;
  ContextEntry<void, float> setPointSizeMax;
  ContextEntry<void, float> setPointSizeMin;
  /// Vorn only.
  ContextEntry<void, float /*s0*/, float /*s1*/, float /*t0*/, float /*t1*/> setPointSpriteCoords;
  ContextEntry<void, bool /*topDown*/> setRasterRule;
  ContextEntry<void, HwRounding, uint32_t /*mode*/> setRoundingMode;
  ContextEntry<void, uint32_t /*mode*/, float /*first*/, float /*second*/> setTessellation;

  ContextEntry<void, uint32_t /*plane*/, const HwVector&> setClipPlane;
  ContextEntry<void, uint32_t /*mask*/> setClipPlaneEnables;
  /// One record for each GPU, as for the viewports.
  ContextEntry<void, std::span<const ScissorRecord>> setScissorRects;
  ContextEntry<void, std::span<const ViewportRecord>, const GuardBandParameters&> setViewports;

  /// The multisample enable.
  ContextEntry<void, bool> setSampleLocationsEnable;
  /// (x, y) pairs inside the pixel, from 0 to 1.
  ContextEntry<void, HwSampleCode, std::span<const float>> setSamplePositions;
  ContextEntry<void, bool> setAlphaToCoverage;
  ContextEntry<void, bool> setSampleMaskEnable;
  ContextEntry<void, float /*value*/, bool /*invert*/> setSampleCoverage;
  ContextEntry<void, uint8_t> setSampleMaskByte;
  ContextEntry<void, std::span<const float>> loadCoordinateTable;  ///< Vorn only, like the next.
  ContextEntry<void, uint32_t> setMultisampleHint;

  /// `syncFlags` are those of the cache flush that has just been written, here and below.
  ContextEntry<void, int32_t /*adjustment*/, uint32_t /*syncFlags*/> updateGprSplit;
  ContextEntry<void, bool, uint32_t /*syncFlags*/> setConstantBuffersEnable;
  ContextEntry<void, bool> setFixedResourceMode;
  ContextEntry<void> emitPixelUnitRestart;  ///< Vorn only.
};

}  // namespace vek::hw
