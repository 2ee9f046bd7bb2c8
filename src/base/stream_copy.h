#pragma once

#include <cstddef>

namespace vek {

/// Copies into memory that the processor writes once and does not read back, such as what the GPU fetches vertices
/// from. Large copies bypass the caches, so they neither read the lines that they overwrite nor push out what the
/// driver works on; small ones are a plain copy. The ranges must not overlap.
void StreamCopy(void* to, const void* from, size_t bytes);

}  // namespace vek
