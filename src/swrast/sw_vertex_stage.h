#pragma once

#include <list>

#include "base/byte_buffer.h"

#include "device/state/render_state.h"
#include "shader/compile_record.h"
#include "shader/program_requests.h"
#include "swrast/raster/sw_vertex.h"
#include "swrast/shader/bound_program.h"

namespace vek::swrast {

/// A colour that a vertex program wrote, clamped unless the state asks to keep it as it is.
Vec4 VertexProgramColor(const gl::GLStateRecord& state, const Vec4& color);

/// Reads vertices from the streams that the GPU would have drawn from, and runs the vertex program on them.
class VertexStage {
 public:
  VertexStage(const context::ContextLinks& context, PreparedProgram& prepared);

  /// False when there is no program to run, or the draw's vertices cannot be read.
  bool isValid() const { return shader_.has_value(); }
  bool hasTwoSidedColors() const;

  /// An attribute that lies outside its buffer reads as (0, 0, 0, 1).
  void shade(uint32_t index, SwVertex& vertex);
  /// Null unless the program runs behind the tessellator and fetches the corners of each patch itself.
  const shader::FetchStreamTable* corners() const { return corners_; }
  /// A vertex of the patch whose corners are `first` and the two vertices after it, with its weights for them.
  void shadePatchPoint(uint32_t first, const Vec4& barycentric, SwVertex& vertex);

  /// What a buffer holds from the binding's offset on, for as long as this lives; nothing, with GL_OUT_OF_MEMORY,
  /// where it cannot be read.
  std::span<const std::byte> contentsOf(const device::StreamBinding& binding);

 private:
  struct Stream {
    shader::FetchElementDescription element;
    std::span<const std::byte> bytes;
  };

  const std::byte* map(device::HwResource& buffer);
  const std::byte* copyThroughStaging(device::HwResource& buffer);
  void run(SwVertex& vertex);
  void takeColors(SwVertex& vertex) const;
  float pointSize() const;

  const context::ContextLinks& context_;
  const gl::GLStateRecord& state_;
  BoundProgram program_;
  bool isFixedFunction_;
  std::optional<SwShaderState> shader_;
  std::list<device::ResourceMapping> mappings_;
  std::list<ByteBuffer> copies_;
  bool unreadable_ = false;
  std::vector<Stream> streams_;
  const shader::FetchStreamTable* corners_ = nullptr;
  /// The texture-coordinate set that carries the fog coordinate, from a program that has no output for it.
  std::optional<uint8_t> fogSlot_;
  /// Set where the vertices carry the fog factor of the program's fog coordinate in their secondary alpha.
  std::optional<shader::FogMode> fogMode_;
};

}  // namespace vek::swrast
