#pragma once

#include <array>
#include <optional>

#include "context/state/framebuffer_group.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"
#include "device/state/sampler_state.h"
#include "gl/framebuffer/target_surfaces.h"
#include "gl/meta/meta_programs.h"

namespace vek::gl {

/// In pixels or texels. A negative width or height runs backwards from the corner.
struct MetaRect {
  float x = 0, y = 0, width = 0, height = 0;

  static MetaRect Of(const hw::HwRect& rect) {
    return {float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
  }
  static MetaRect Of(const SurfaceRegion& region) { return {region.x, region.y, region.width, region.height}; }
};

/// The texels that are stretched over a draw's rectangle, counted as they lie in memory.
struct MetaTexture {
  Ref<device::HwResource> resource;
  MetaRect texels;
  /// The third coordinate, from 0 to 1.
  float slice = 0;
  bool linear = false;
  bool srgb = false;
};

/// What is drawn: a program and its inputs.
struct MetaShading {
  MetaProgram program = MetaProgram::Constant;
  /// The draw-buffer slots that get the colour.
  uint32_t colorSlots = 1;
  std::array<Vec4, 2> parameters{};
  std::array<MetaTexture, 2> textures;
  /// By which the textures are turned, for a display that is.
  uint32_t rotationDegrees = 0;

  /// With a writer, this takes the place of the program, the slots and the parameters above.
  struct Generated {
    MetaProgramWriter write = nullptr;
    uint32_t member = 0;
    std::span<const Vec4> parameters;
  } generated;
};

/// Where it is drawn: into a framebuffer as it stands, or else into these surfaces.
struct MetaTarget {
  device::HwFramebuffer* framebuffer = nullptr;
  device::TargetAttachment color;
  device::TargetAttachment depthStencil;
  device::TargetAttachment auxiliary;
  /// Is on for this draw only.
  std::optional<device::TargetProperty> mode;
  /// The depth surface's tiles are a mask: only pixels whose mark compares with 0 like this are drawn.
  std::optional<hw::HwCompare> maskTest;
};

/// How the fragments are stored.
struct MetaWrites {
  context::ColorMask colorMask = {true, true, true, true};
  /// The depth is written: this one, unless the program has its own.
  std::optional<float> depth;
  uint8_t stencilMask = 0;
  uint8_t stencil = 0;
  std::optional<hw::HwRect> scissor;
  bool srgb = false;
  /// The operation's code less GL_CLEAR, when the colour is combined with the target's bits.
  std::optional<uint32_t> logicOp;
};

/// One rectangle. Nothing that was drawn before has any bearing on it.
struct MetaDraw {
  MetaShading shading;
  MetaTarget target;
  MetaWrites writes;
  /// In the target's window coordinates, y upwards.
  MetaRect area;
};

inline constexpr context::ColorMask kNoColorWrites = {false, false, false, false};

device::TargetAttachment AttachmentOf(const TargetSurfaces& surfaces);

/// Draws with the driver's own programs, on a render state of its own, so the application's is never touched.
class MetaRenderer {
 public:
  explicit MetaRenderer(const context::ContextLinks& context);
  ~MetaRenderer();

  /// Only the GPUs of the mask draw. False when a program or memory cannot be had.
  bool draw(const MetaDraw& draw, uint32_t gpuMask);

  /// Draws over the viewport of the bound render state, whichever that is, and with its per-fragment operations. It is
  /// left with the programs and stream 0 of this draw, and without textures on units 0 and 1.
  bool drawQuad(const MetaShading& shading, const Vec4& positionScale = {1, 1, 1, 1}, const Vec4& positionBias = {});

  device::HwRenderState& state() { return state_; }
  MetaProgramCache& programs() { return programs_; }

 private:
  bool ensureCorners();
  device::HwFramebuffer& attach(const MetaTarget& target);
  /// Returns the depth override that was in force, for `endTilesAsMask`.
  uint32_t beginTilesAsMask(device::HwFramebuffer& framebuffer);
  void endTilesAsMask(device::HwFramebuffer& framebuffer, uint32_t depthOverride);
  void applyWrites(const MetaWrites& writes, bool tests);

  device::HwContext& hw_;
  MetaProgramCache programs_;
  device::HwRenderState state_;
  Ref<device::HwFramebuffer> framebuffer_;
  std::array<Ref<device::HwSamplerState>, 2> samplers_;
  device::GpuSurfaceRef corners_;
};

}  // namespace vek::gl
