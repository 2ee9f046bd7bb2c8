#pragma once

#include <memory>

#include "context/fwd.h"
#include "program/program_stage.h"
#include "swrast/texture/texel_copies.h"

namespace vek {

namespace swrast {
struct PreparedProgram;
}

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
};

}  // namespace vek
