#pragma once

#include <string_view>

#include "support/gl_fixture.h"
#include "support/roads.h"

namespace vek::test {

/// Whether the storage of a buffer object comes from the kernel's memory, which `vekSetMemoryBudget` limits. A chip
/// without a vertex unit has the processor transform every vertex and keeps vertex buffers in the process's own heap,
/// and its vertex programs need no GPU memory either. Needs a current context; leaves no buffer bound.
inline bool BuffersTakeKernelMemory() {
  const auto inUse = [] { return vekHostCounter("videoBytesInUse") + vekHostCounter("systemBytesInUse"); };
  glFinish();
  const uint64_t before = inUse();
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STATIC_DRAW);
  glFinish();
  const bool kernel = inUse() > before;
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(1, &buffer);
  return kernel;
}

/// Whether the processor transforms every vertex: where the settings ask for it, or the chip has no vertex unit.
inline bool ProcessorTransformsEveryVertex(const GlOptions& options) {
  constexpr std::string_view kAlways = "<SoftVAP>1</SoftVAP>";
  const auto asks = [&](std::string_view settings) { return settings.find(kAlways) != std::string_view::npos; };
  return asks(CurrentRoad().settings) || asks(options.privateSettings) || !BuffersTakeKernelMemory();
}

}  // namespace vek::test
