#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "context/fwd.h"
#include "program/program_stage.h"
#include "swrast/texture/texel_copies.h"

namespace vek {

namespace swrast {
struct PreparedProgram;
struct SwVertex;
}  // namespace swrast

/// What the software renderer keeps for a context. All else is built anew for each operation.
struct SwPathRecord {
  explicit SwPathRecord(const ContextLinks& contextLinks);
  ~SwPathRecord();
  /// Becomes the context's software renderer.
  void create();
  void destroy() {}

  const ContextLinks& links;
  PerStage<std::unique_ptr<swrast::PreparedProgram>> programs;
  swrast::TexelCopies texelCopies;
  /// How far along the line stipple pattern stood when the last draw ended, for a draw that goes on with its strip.
  int64_t stipplePosition = 0;
  /// Where a draw that several threads share keeps the vertices of a batch: its memory is found once, not at each draw.
  std::vector<swrast::SwVertex> batchVertices;
};

}  // namespace vek
