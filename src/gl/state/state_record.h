#pragma once

#include <string>

#include "base/flags.h"
#include "context/context_links.h"
#include "context/state/fog_shade_group.h"
#include "context/state/framebuffer_group.h"
#include "context/state/lighting_group.h"
#include "context/state/raster_group.h"
#include "context/state/texture_unit_group.h"
#include "context/state/transform_group.h"
#include "gl/state/emulation/aux_texture_binding.h"
#include "gl/state/enables.h"
#include "gl/state/groups/buffer_binding_group.h"
#include "gl/state/groups/fragment_ops_group.h"
#include "gl/state/groups/framebuffer_object_group.h"
#include "gl/state/groups/gpu_override_group.h"
#include "gl/state/groups/hint_group.h"
#include "gl/state/groups/limits_group.h"
#include "gl/state/groups/multisample_group.h"
#include "gl/state/groups/pixel_group.h"
#include "gl/state/groups/program_enable_group.h"
#include "gl/state/groups/raster_pos_group.h"
#include "gl/state/groups/render_mode_group.h"
#include "gl/state/groups/visual_group.h"

namespace vek::gl {

struct PixelPathState;

/// The groups whose changes wait for `ValidateDirtyState`. The commands of the others act at once, or their values are
/// read where they are used.
enum class StateGroup : uint32_t {
  Transform = 1 << 0,
  FogShade = 1 << 1,
  Lighting = 1 << 2,
  Raster = 1 << 3,
  Multisample = 1 << 4,
  TextureUnit = 1 << 5,
  FragmentOps = 1 << 6,
  Framebuffer = 1 << 7,
  ProgramEnable = 1 << 8,
};
VEK_FLAGS(StateGroup);

/// Each is built on first request and lives as long as the context: the application keeps pointers into them.
struct GLStrings {
  std::string extensions;
  std::string renderer;
  std::string version;
};

/// All the GL state of one context. A new record holds GL's initial values, but for those that depend on the drawable.
/// Fields named `applied...` hold what was last sent on; only the validators write them.
struct GLStateRecord {
  explicit GLStateRecord(const context::ContextLinks& contextLinks) : links(contextLinks) {}

  DriverContext& driver() const { return *links.driver; }
  program::ProgramStateRecord& programs() const { return *links.programs; }
  BackEndContext& backEnd() const { return *links.backEnd; }

  bool enabled(Enable enable) const { return enables[enable]; }

  const context::ContextLinks& links;
  /// The first error since the last glGetError.
  GLenum pendingError = GL_NO_ERROR;
  /// The latest texture content stamp at the last flush, finish or swap: changes up to it were promised to every
  /// context that shares the textures, also one that begins to share later.
  uint64_t flushedContents = 0;
  Flags<StateGroup> dirtyGroups;
  /// While the driver draws for itself; see `SetGpuOverride`.
  const GpuOverride* gpuOverride = nullptr;
  /// The hardware context is attached to the read surface for the length of one command.
  bool readSurfaceBound = false;

  EnableSet enables = {Enable::Multisample, Enable::Dither};
  EnableSet appliedEnables;

  RasterPosGroup rasterPos;
  BufferBindingGroup buffers;
  context::TransformGroup transform;
  context::FogShadeGroup fogShade;
  context::LightingGroup lighting;
  context::RasterGroup raster;
  MultisampleGroup multisample;
  context::TextureUnitGroup texture;
  FragmentOpsGroup fragmentOps;
  context::FramebufferGroup framebuffer;
  PixelGroup pixel;
  HintGroup hints;
  LimitsGroup limits;
  VisualGroup visual;
  RenderModeGroup renderMode;
  ProgramEnableGroup program;
  FramebufferObjectGroup framebufferObjects;

  AuxTextureBinding auxTexture{*this};
  GLStrings strings;
};

/// The pixel store and transfer state, which lives with the pixel paths.
PixelPathState& PixelPath(const GLStateRecord& state);

/// Has `group` validated before the next draw.
void MarkDirty(GLStateRecord& state, StateGroup group);

/// Stores a value that waits for validation. A value that is already there marks nothing.
template <class T>
void SetGroupValue(GLStateRecord& state, StateGroup group, T& field, const std::type_identity_t<T>& value) {
  if (StoreIfChanged(field, value)) MarkDirty(state, group);
}

}  // namespace vek::gl
