#pragma once

#include <cstdint>
#include <memory>

#include "base/matrix4.h"
#include "context/fwd.h"
#include "context/state/limits.h"
#include "context/state/window_rect.h"

namespace vek::gl {

class OcclusionQueries;
struct PerfMonitors;

/// The hardware clips in clip space, and GL gives the planes in eye space.
struct HwClipPlanes {
  /// Bit i is plane i.
  uint32_t enabled = 0;
  uint32_t stalePlanes = 0;
  /// False while the vertex program does not compute its position as the fixed function would.
  bool allowed = true;
  bool enablesStale = false;
  bool inverseStale = false;
  Matrix4 inverseProjection;
};

/// Which channels a colour mask holds back by blending, rather than by the hardware's mask.
enum class MaskEmulation : uint8_t { None, KeepsAlpha, KeepsColor };

/// On some devices a partial colour mask is slow with multisampling, and blend factors do the same job.
struct ColorMaskEmulation {
  bool allowed = false;
  bool stale = false;
  MaskEmulation mode = MaskEmulation::None;
};

/// The occlusion queries and performance monitors of a context, and the GL state that needs rework on its way to the
/// hardware.
struct QueryStateRecord {
  explicit QueryStateRecord(const context::ContextLinks& contextLinks);
  ~QueryStateRecord();
  void create();
  void destroy();

  const context::ContextLinks& links;
  std::unique_ptr<OcclusionQueries> occlusion;
  std::unique_ptr<PerfMonitors> monitors;
  /// With several GPUs that each draw the whole frame, only the first one counts samples.
  bool countOnFirstGpu = false;
  HwClipPlanes clipPlanes;
  ColorMaskEmulation maskEmulation;
  int32_t drawableWidth = 0;
  int32_t drawableHeight = 0;
};

/// Takes a window surface's multi-GPU mode word.
void SetQueryMultiGpuMode(QueryStateRecord& queries, uint32_t surfaceMode);

}  // namespace vek::gl
