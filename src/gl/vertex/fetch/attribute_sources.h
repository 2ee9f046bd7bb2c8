#pragma once

#include <array>
#include <vector>

#include "gl/vertex/fetch/fetch_program_cache.h"
#include "gl/vertex/format/vertex_layout.h"
#include "gl/vertex/stream/vertex_stream_buffer.h"

namespace vek::program {
struct VertexProgramInputs;
}  // namespace vek::program
namespace vek::shader {
struct VertexInputLayout;
}  // namespace vek::shader

namespace vek::gl {

/// The attributes that feed a program's input at `location`. More than one where attributes stand for each other.
context::AttributeMask AttributesAt(const shader::VertexInputLayout& layout, uint32_t location, bool indexMode);

/// Where the GPU finds one attribute of a draw's vertex 0.
struct AttributeSource {
  GpuLocation location;
  AttributeFormat format;
  uint32_t stride = 0;

  bool operator==(const AttributeSource& other) const {
    return location.buffer == other.location.buffer && location.offset == other.location.offset &&
           format == other.format && stride == other.stride;
  }
};

/// Feeds the inputs of the vertex program. A draw names the sources of its per-vertex attributes just before it is
/// made; every other input reads a copy of its attribute's current value in the constant stream.
class VertexFetch {
 public:
  explicit VertexFetch(const context::ContextLinks& links) : links_(links) {}
  void create(device::GpuHeap& heap);
  void destroy();

  void setInputs(const program::VertexProgramInputs& inputs);
  /// The attributes that a draw needs: those the program reads, and always the position and the edge flag.
  context::AttributeMask inputMask() const { return inputMask_; }
  /// A tessellating program takes triangles and their strips only.
  bool accepts(GLenum mode) const { return !corners_ || mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP; }
  /// Where a tessellating program takes each corner of a patch; null for any other program.
  const shader::FetchStreamTable* corners() const { return corners_; }

  /// The inputs outside `perVertex` whose current value is not the latched one.
  context::AttributeMask changedCurrentValues(context::AttributeMask perVertex) const;
  bool isLatched(context::AttributeMask perVertex) const { return changedCurrentValues(perVertex) == 0; }
  /// Makes that so, for all draws that have not reached the device yet.
  void latchCurrentValues(context::AttributeMask perVertex) { latch(inputMask_ & ~perVertex); }

  /// Starts a draw's sources with interleaved records, of which vertex 0 lies at `location`.
  void setSources(const VertexLayout& layout, GpuLocation location);
  /// Adds an attribute that lies elsewhere.
  void addSource(context::Attribute attribute, const AttributeSource& source);
  context::AttributeMask perVertexMask() const { return perVertexMask_; }
  /// The widest step from one vertex to the next among the per-vertex sources.
  uint32_t widestStride() const;
  /// Moves on with every change of the sources, so that whoever set them last can tell that they are still its own.
  uint64_t sourceSerial() const { return sourceSerial_; }
  const AttributeSource& source(context::Attribute attribute) const { return sources_[ToUnderlying(attribute)]; }
  /// Where the attribute's latched value lies in the constant stream's block, once a draw has read it.
  uint32_t constantOffset(context::Attribute attribute) const { return constantOffsets_[ToUnderlying(attribute)]; }
  bool hasFalseEdgeFlagConstant() const {
    return !(perVertexMask_ & context::MaskOf(context::Attribute::EdgeFlag)) &&
           latched_[ToUnderlying(context::Attribute::EdgeFlag)][0] == 0;
  }

  /// Gives the render state its streams and its fetch program. False when either cannot be had; when it was memory
  /// for the current values that ran out, GL_OUT_OF_MEMORY is recorded. Streams wider than the chip's fetch get no
  /// program, which only the software renderer does without: they are emitted for it alone.
  bool emit();
  /// Holds the latched values of the inputs that have no per-vertex source.
  StreamBuffer& constantStream() { return constants_; }
  /// The streams as they were last emitted.
  std::span<const shader::FetchElementDescription> elements() const { return elements_; }

  FetchProgramCache programs;
  /// Lets the fetches of attributes that are neighbours in one buffer object be merged, as those of records always are,
  /// at the price of a program for each arrangement.
  bool groupsByBuffer = false;

 private:
  struct Input {
    /// More than one where attributes stand for each other.
    context::AttributeMask attributes;
    uint32_t inputRegister;
  };

  /// What the last emit gave the render state, and what it was made from. A draw that finds all of it as it was has
  /// nothing to emit, which is what most draws find.
  struct Emitted {
    bool valid = false;
    /// While the sources have not been set since, the masks, offset and sources below are theirs.
    uint64_t sourceSerial = 0;
    context::AttributeMask perVertexMask = 0;
    context::AttributeMask recordMask = 0;
    uint64_t recordOffset = 0;
    /// Only those of `perVertexMask` count.
    std::array<AttributeSource, context::kAttributeCount> sources;
    bool groupsByBuffer = false;
    context::AttributeMask constants = 0;
    uint64_t constantGeneration = 0;
    const device::HwProgram* program = nullptr;
    uint64_t bindingSerial = 0;
  };

  context::Attribute attributeFor(const Input& input) const;
  inline bool sourcesAsBefore() const;
  inline bool emitsAsBefore() const;
  bool emitChanged();
  context::AttributeMask neededConstants() const;
  void noteEmitted(context::AttributeMask constants, const device::HwProgram* program);
  /// The latched values of the inputs without a per-vertex source, written and sent.
  bool writeConstants();
  bool sendConstants();
  uint32_t mergeOffset(context::Attribute attribute) const;
  void latch(context::AttributeMask attributes);

  const context::ContextLinks& links_;
  /// By stream. The last is the edge flag.
  std::vector<Input> inputs_;
  context::AttributeMask inputMask_ = context::kPositionAttributes | context::MaskOf(context::Attribute::EdgeFlag);
  const shader::FetchStreamTable* corners_ = nullptr;

  std::array<AttributeSource, context::kAttributeCount> sources_;
  context::AttributeMask perVertexMask_ = 0;
  context::AttributeMask recordMask_ = 0;
  uint64_t recordOffset_ = 0;
  uint64_t sourceSerial_ = 0;

  context::AttributeValues latched_ = context::InitialCurrentValues();
  StreamBuffer constants_;
  /// The latched values that the constant stream's block holds, and where.
  context::AttributeMask writtenMask_ = 0;
  /// The block of `constants_` that `writtenMask_` speaks of; the stream may be handed a new one from outside.
  uint64_t writtenGeneration_ = 0;
  std::array<uint32_t, context::kAttributeCount> constantOffsets_{};

  std::vector<shader::FetchElementDescription> elements_;
  Emitted emitted_;
};

}  // namespace vek::gl
