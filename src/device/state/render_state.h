#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "device/hw_context.h"
#include "device/resource/hw_resource.h"
#include "device/state/render_shadow.h"
#include "device/state/validation_block.h"

namespace vek::device {

class ConstantArray;
class HwFramebuffer;
class HwProgram;
class HwSamplerState;
enum class HwQueryType : uint32_t;

enum class HwEnable : uint32_t {
  AlphaTest = 0,
  Blend = 1,
  ColorLogicOp = 2,
  CullFace = 3,
  DepthTest = 4,
  Dither = 5,
  SmoothPointEmulation = 6,
  LineSmooth = 7,
  EmulationUnit = 8,  ///< An emulation draws through a spare texture unit.
  PolygonOffsetFill = 9,
  PolygonOffsetLine = 10,
  PolygonOffsetPoint = 11,
  ScissorTest = 12,
  StencilTest = 13,
  CoordReplace0 = 14,  ///< And the seven after it.
  Multisample = 22,
  AlphaToCoverage = 23,
  AlphaToOne = 24,
  SampleCoverage = 25,
  ClearValues = 26,  ///< The clear colour goes to the hardware with the framebuffer.
  VertexLimitCheck = 27,
  VertexBypass = 28,
  PointSprites = 29,  ///< Points draw as sprites, whose coordinates fragment programs may read.
  LineStipple = 30,
  PrimitiveRestart = 31,
  FramebufferSrgb = 32,
};

constexpr HwEnable CoordReplaceEnable(uint32_t unit) {
  return HwEnable(static_cast<uint32_t>(HwEnable::CoordReplace0) + unit);
}

/// A place in a buffer, from which vertices or indices are read.
/// Where a stage that samples lies among `kHwSamplingStages`: only the fragment and the vertex stage sample.
constexpr size_t SamplingStage(HwStage stage) { return stage == HwStage::Fragment ? 0 : 1; }

struct StreamBinding {
  Ref<HwResource> buffer;
  uint64_t offset = 0;
};

/// One configuration of the pipeline. A GL context has one, and meta operations have their own, which they bind around
/// their draws. It holds references to what is bound to it, and goes before its context does.
///
/// A setter either writes its packets at once or leaves a mark for the next draw. It may be called on a state that is
/// not bound, but then binds it for the moment, which costs as much as any switch.
class HwRenderState {
 public:
  explicit HwRenderState(HwContext& context);
  HwRenderState(const HwRenderState&) = delete;
  HwRenderState& operator=(const HwRenderState&) = delete;
  ~HwRenderState();

  HwContext& context() const { return context_; }
  const RenderShadow& values() const { return values_; }
  /// Whether row 0 of the target is its top row.
  bool drawsTopDown() const { return referenceSurface().isTopDown(); }
  /// For the software vertex path.
  Flags<ShadowChange> takeChanges() { return std::exchange(values_.changes, {}); }
  /// What the software vertex path culls, shades and fills by, so that it draws as the layer does: the values, with
  /// the shading and polygon modes that the device's settings force on the layer in place of the ones set here. Where
  /// they force the culling or the winding, culling is off: the layer culls the processed triangles itself.
  RenderShadow softwarePathValues() const;
  /// For the driver's own draws, whose rectangles fill what they cover whatever the settings force on the
  /// application's polygons: the software vertex path then draws by this state's own values.
  void setKeepsOwnRaster(bool keep) { keepsOwnRaster_ = keep; }

  void setEnable(HwEnable capability, bool on);

  // Placing the image.
  void setViewport(const hw::HwViewport& viewport);
  void setViewportRect(float x, float y, float width, float height);
  void setDepthRange(float zNear, float zFar);
  void setScissorBox(const hw::HwRect& box);
  /// Whether the scissor of the processor's vertices keeps them inside the viewport, as its triangles need when they
  /// are cut only at the guard band. Points and lines cut at the viewport are drawn whole, as the GPU's own are.
  void setViewportScissor(bool on);
  /// The viewport as the GPU is given it on the target's first view: moved onto the target's place on its surface, and
  /// upside down where the target's rows run down.
  hw::ViewportRecord placedViewport() const;
  void setGuardBandMode(GuardBandMode mode);
  /// In place of the chip's own limits, where an application's behaviour asks for others.
  void setGuardBandLimits(float across, float down);
  void setClipPlane(uint32_t plane, const hw::HwVector& equation);
  void setClipPlaneEnable(uint32_t plane, bool on);
  void setClipPlaneMask(uint32_t mask);

  // Rasterising.
  void setFrontFace(HwWinding winding);
  void setCullMode(hw::HwCullMode mode);
  void setShadeModel(bool smooth);
  void setPolygonMode(hw::HwFace face, hw::HwPolygonMode mode);
  void setPolygonOffset(float factor, float units);
  void setLineWidth(float width);
  /// `factor` is from 1 to 256.
  void setLineStipple(uint32_t factor, uint16_t pattern);
  /// 0 stands for 1. The size that is sent is clamped to the limits.
  void setPointSize(float width, float height);
  void setPointSizeMin(float size);
  void setPointSizeMax(float size);
  /// The coordinates at a sprite's edges.
  void setPointSpriteCoords(float s0, float s1, float t0, float t1);
  /// The coordinates at a line's sides, where the line pattern texture is sampled across it.
  void setLineTextureRange(float start, float end);
  void setTessellation(uint32_t mode, float factor, float second = 1);
  /// (x, y) pairs, as many as the code has samples.
  void setSamplePositions(hw::HwSampleCode code, std::span<const float> pairs);
  void setSampleCoverage(float value, bool invert);
  /// Limits the draws to some of the samples of each pixel, of those that the sample coverage leaves, until it is
  /// given every sample again. The layer keeps them through a change of targets.
  void setSampleMask(uint8_t mask);

  // Fragments.
  void setAlphaFunc(hw::HwCompare function, float reference);
  void setDepthFunc(hw::HwCompare function);
  void setDepthMask(bool write);
  void setStencilFunc(hw::HwFace face, hw::HwCompare function, uint8_t reference, uint8_t mask);
  void setStencilOp(hw::HwFace face, const HwStencilOps& ops);
  void setStencilWriteMask(uint32_t front, uint32_t back);
  void setBlendFunc(const HwBlendFactors& factors);
  void setBlendEquation(hw::HwBlendEquation rgb, hw::HwBlendEquation alpha);
  void setBlendColor(const hw::HwVector& color);
  /// From 0 for CLEAR to 15 for SET.
  void setLogicOp(uint32_t operation);
  void setColorMask(bool red, bool green, bool blue, bool alpha);
  /// What a fast clear clears to.
  void setClearColor(const hw::HwVector& color) { values_.clearColor = color; }
  void setClearDepth(float depth) { values_.clearDepth = depth; }
  void setClearStencil(uint8_t stencil) { values_.clearStencil = stencil; }

  // Bindings; null unbinds. A draw without a framebuffer or without one of its three programs draws nothing.
  void setFramebuffer(HwFramebuffer* framebuffer);
  HwFramebuffer* framebuffer() const { return framebuffer_.get(); }
  void bindProgram(HwStage stage, HwProgram* program);
  HwProgram* program(HwStage stage) const { return programs_[static_cast<size_t>(stage)].get(); }
  /// For the fragment, vertex and auxiliary stages.
  void bindConstants(HwStage stage, ConstantArray* constants);
  void bindLoopConstants(HwStage stage, ConstantArray* constants);
  ConstantArray* constants(HwStage stage) const { return constants_[static_cast<size_t>(stage)].get(); }
  ConstantArray* loopConstants(HwStage stage) const { return loopConstants_[static_cast<size_t>(stage)].get(); }
  /// Stream n feeds element n of the fetch program.
  void setVertexStream(uint32_t stream, HwResource* buffer, uint64_t offset);
  const StreamBinding& vertexStream(uint32_t stream) const { return streams_[stream]; }
  /// Grows whenever a vertex stream or the fetch program is bound anew, so that whoever bound them can tell that they
  /// still hold what it gave them.
  uint64_t streamBindingSerial() const { return streamBindingSerial_; }
  void setIndexBuffer(HwResource* buffer, uint64_t offset = 0);
  const StreamBinding& indexBuffer() const { return indexBuffer_; }
  /// The fragment and the vertex stage each have units of their own: a vertex program's unit 0 samples another texture
  /// than a fragment program's unit 0 may.
  void setTextureUnit(HwStage stage, uint32_t unit, HwSamplerState* sampler);
  HwSamplerState* textureUnit(HwStage stage, uint32_t unit) const {
    return samplers_[SamplingStage(stage)][unit].get();
  }
  void setUnitLodBias(HwStage stage, uint32_t unit, float bias);
  void setSamplerSlotMap(const SamplerSlotMap& map);
  const SamplerSlotMap& samplerSlotMap() const;

  /// Every type but the performance monitor, which is the context's.
  Ref<HwQuery>& activeQuery(HwQueryType type) { return activeQueries_[static_cast<size_t>(type)]; }

  void markDirty(Flags<HwDirty> groups) { validation_.dirty.set(groups); }
  void markUnitsDirty(uint32_t unitMask = (1 << kHwTextureUnits) - 1);
  /// Streams then keep their own offsets and the base vertex stays 0, as draws that are recorded or numbered need it.
  void setSharesStreamBase(bool share) { validation_.noSharedBase = !share; }

  // For the rest of the device layer.
  /// Sends again what depends on whether the processor places the vertices; called once that has changed.
  void vertexPathChanged();

  ValidationBlock& validation() { return validation_; }
  const ValidationBlock& validation() const { return validation_; }
  /// Whether vertices transformed on the processor may rely on the guard band: as the next draw sets it up, which may
  /// not have reached the chip yet, and with `wholeTarget`, only for a viewport that covers all of the target.
  bool guardBandUsable(bool wholeTarget) const;
  hw::HwLayerContext& layerContext() const { return *layerContext_; }
  void prepareAttached(HwRenderState* previous, bool newStream);
  void prepareDetached();
  /// Sends all that depends on the size, orientation, format and sample count of the target.
  void emitTargetDependentState();

 private:
  friend class HwContext;

  /// Calls a layer entry on this state's layer context.
  template <class Entry, class... Args>
  void send(const Entry& entry, const Args&... args) {
    if (context_.boundState() == this) return entry(*layerContext_, args...);
    const RenderStateScope scope(context_, *this);
    entry(*layerContext_, args...);
  }

  const hw::RenderStateEntries& entries() const { return context_.layer().state; }
  const HwResource& referenceSurface() const;
  bool defersToTarget();
  void updateViewport();
  void updateScissor();
  hw::ScissorRecord scissorRecordOf(uint32_t view) const;
  void setPolygonOffsetEnable(hw::HwPolygonMode mode, bool on);
  bool offsetsFace(hw::HwFace face) const;
  /// Whether the chip's guard band is on for the current target and settings.
  bool guardBandEnabled() const;
  void updateGuardBand();
  void emitFrontFace();
  void emitCullMode();
  void emitPolygonOffsetEnables();
  void emitPointSize();
  void emitTessellation();
  void emitSamplePositions();
  void emitAlphaFunc();
  void emitDepthTestEnable();
  void emitStencilEnable();
  void emitBlendFunc();
  void emitLogicOp();
  void createRegisterShadow();
  void prepareRegisterShadow();

  HwContext& context_;
  std::unique_ptr<hw::HwLayerContext> layerContext_;
  RenderShadow values_;
  ValidationBlock validation_;
  Ref<HwResource> shadowSurface_;
  std::optional<SamplerSlotMap> appSampleTable_;
  bool keepsOwnRaster_ = false;

  Ref<HwFramebuffer> framebuffer_;
  std::array<Ref<HwProgram>, kHwStageCount> programs_;
  std::array<Ref<ConstantArray>, kHwStageCount> constants_;
  std::array<Ref<ConstantArray>, kHwStageCount> loopConstants_;
  std::array<StreamBinding, hw::kMaxVertexStreams> streams_;
  uint64_t streamBindingSerial_ = 0;
  StreamBinding indexBuffer_;
  std::array<std::array<Ref<HwSamplerState>, kHwTextureUnits>, kHwSamplingStages> samplers_;
  std::array<Ref<HwQuery>, 3> activeQueries_;
};

}  // namespace vek::device
