#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/pipeline/element_codec.h"
#include "gpu/vorn/vertex/vertex_core.h"
#include "gpu/vorn/vorn_register_file.h"

namespace vek::gpu::vorn {

/// One attribute as the fetch registers describe it: element s reads array s, and fills the input register that its
/// stream control names.
struct FetchStream {
  GpuAddress address = 0;
  uint32_t stride = 0;  ///< In bytes.
  uint32_t bytes = 0;   ///< Whole dwords, as the unit reads them.
  ElementCodec codec;
  std::array<uint8_t, 4> selects{};  ///< 0-3 a component, 4 the constant 0, 5 the constant 1.
  uint8_t writeMask = 0;
  uint8_t input = 0;
};

/// The vertex fetch of a draw: the layout that the fetch image and the array addresses give, read once per draw.
class VertexFetch {
 public:
  /// False, with a fault recorded, when the registers describe a layout that the unit cannot read.
  bool decode(Gpu& gpu, const RegisterFile& registers);
  /// Fills the core's inputs for the vertices of `indices`, one to a lane. False, with a fault recorded, when an
  /// element lies outside GPU memory.
  bool fetch(Gpu& gpu, std::span<const uint32_t> indices, VertexCore& core) const;

  std::span<const FetchStream> streams() const { return streams_; }

 private:
  std::vector<FetchStream> streams_;
};

}  // namespace vek::gpu::vorn
