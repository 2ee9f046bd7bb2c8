#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "context/fwd.h"
#include "program/program_stage.h"
#include "swrast/texture/texel_copies.h"

namespace vek::swrast {

class KeptSurfaceSetups;
struct PreparedProgram;
struct SwVertex;

/// What the software renderer keeps for a context. All else is built anew for each operation.
struct SwPathRecord {
  explicit SwPathRecord(const context::ContextLinks& contextLinks);
  ~SwPathRecord();
  /// Becomes the context's software renderer.
  void create();
  void destroy() {}

  const context::ContextLinks& links;
  program::PerStage<std::unique_ptr<PreparedProgram>> programs;
  TexelCopies texelCopies;
  /// What the buffers drawn into keep between operations.
  std::unique_ptr<KeptSurfaceSetups> surfaceSetups;
  /// How far along the line stipple pattern stood when the last draw ended, for a draw that goes on with its strip.
  int64_t stipplePosition = 0;
  /// The vertices so far of a polygon too long for one draw, between the draws of its pieces.
  std::vector<SwVertex> openPolygon;
  /// Where a draw that several threads share keeps the vertices of a batch: its memory is found once, not at each draw.
  std::vector<SwVertex> batchVertices;
};

}  // namespace vek::swrast
