#pragma once

#include "context/names/object_lock.h"
#include "swrast/fragment/fragment_stage.h"

namespace vek::swrast {

/// One draw or pixel operation in software. It starts by validating the programs and waiting for the GPU; what it has
/// drawn is in the buffers once it ends.
class SwOperation {
 public:
  explicit SwOperation(const context::ContextLinks& context);

  /// Locks the buffers at the first call.
  FragmentStage& fragments();

 private:
  const context::ContextLinks& context_;
  context::NamespaceSection section_;
  std::optional<FragmentStage> fragments_;
};

}  // namespace vek::swrast
