#pragma once

#include <array>
#include <vector>

#include "gl/vertex/fetch/fetch_program_cache.h"
#include "gl/vertex/format/vertex_layout.h"
#include "gl/vertex/stream/vertex_stream_buffer.h"

namespace vek {

struct VertexProgramInputs;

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
  explicit VertexFetch(const ContextLinks& links) : links_(links) {}
  void create(GpuHeap& heap);
  void destroy();

  void setInputs(const VertexProgramInputs& inputs);
  /// The attributes that a draw needs: those the program reads, and always the position and the edge flag.
  AttributeMask inputMask() const { return inputMask_; }
  /// A tessellating program takes triangles and their strips only.
  bool accepts(GLenum mode) const { return !corners_ || mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP; }
  /// Where a tessellating program takes each corner of a patch; null for any other program.
  const FetchStreamTable* corners() const { return corners_; }

  /// The inputs outside `perVertex` whose current value is not the latched one.
  AttributeMask changedCurrentValues(AttributeMask perVertex) const;
  bool isLatched(AttributeMask perVertex) const { return changedCurrentValues(perVertex) == 0; }
  /// Makes that so, for all draws that have not reached the device yet.
  void latchCurrentValues(AttributeMask perVertex) { latch(inputMask_ & ~perVertex); }

  /// Starts a draw's sources with interleaved records, of which vertex 0 lies at `location`.
  void setSources(const VertexLayout& layout, GpuLocation location);
  /// Adds an attribute that lies elsewhere.
  void addSource(Attribute attribute, const AttributeSource& source);
  AttributeMask perVertexMask() const { return perVertexMask_; }
  /// Moves on with every change of the sources, so that whoever set them last can tell that they are still its own.
  uint64_t sourceSerial() const { return sourceSerial_; }
  const AttributeSource& source(Attribute attribute) const { return sources_[ToUnderlying(attribute)]; }
  /// Where the attribute's latched value lies in the constant stream's block, once a draw has read it.
  uint32_t constantOffset(Attribute attribute) const { return constantOffsets_[ToUnderlying(attribute)]; }
  bool hasFalseEdgeFlagConstant() const {
    return !(perVertexMask_ & MaskOf(Attribute::EdgeFlag)) && latched_[ToUnderlying(Attribute::EdgeFlag)][0] == 0;
  }

  /// Gives the render state its streams and its fetch program. False when either cannot be had.
  bool emit();
  /// Holds the latched values of the inputs that have no per-vertex source.
  StreamBuffer& constantStream() { return constants_; }
  /// The streams as they were last emitted.
  std::span<const FetchElementDescription> elements() const { return elements_; }

  FetchProgramCache programs;
  /// Lets the fetches of attributes that are neighbours in one buffer object be merged, as those of records always are,
  /// at the price of a program for each arrangement.
  bool groupsByBuffer = false;

 private:
  struct Input {
    /// More than one where attributes stand for each other.
    AttributeMask attributes;
    uint32_t inputRegister;
  };

  /// What the last emit gave the render state, and what it was made from. A draw that finds all of it as it was has
  /// nothing to emit, which is what most draws find.
  struct Emitted {
    bool valid = false;
    /// While the sources have not been set since, the masks, offset and sources below are theirs.
    uint64_t sourceSerial = 0;
    AttributeMask perVertexMask = 0;
    AttributeMask recordMask = 0;
    uint64_t recordOffset = 0;
    /// Only those of `perVertexMask` count.
    std::array<AttributeSource, kAttributeCount> sources;
    bool groupsByBuffer = false;
    AttributeMask constants = 0;
    uint64_t constantGeneration = 0;
    const HwProgram* program = nullptr;
    uint64_t bindingSerial = 0;
  };

  Attribute attributeFor(const Input& input) const;
  inline bool sourcesAsBefore() const;
  inline bool emitsAsBefore() const;
  bool emitChanged();
  AttributeMask neededConstants() const;
  void noteEmitted(AttributeMask constants, const HwProgram* program);
  bool writeConstants();
  uint32_t mergeOffset(Attribute attribute) const;
  void latch(AttributeMask attributes);

  const ContextLinks& links_;
  /// By stream. The last is the edge flag.
  std::vector<Input> inputs_;
  AttributeMask inputMask_ = kPositionAttributes | MaskOf(Attribute::EdgeFlag);
  const FetchStreamTable* corners_ = nullptr;

  std::array<AttributeSource, kAttributeCount> sources_;
  AttributeMask perVertexMask_ = 0;
  AttributeMask recordMask_ = 0;
  uint64_t recordOffset_ = 0;
  uint64_t sourceSerial_ = 0;

  AttributeValues latched_ = InitialCurrentValues();
  StreamBuffer constants_;
  /// The latched values that the constant stream's block holds, and where.
  AttributeMask writtenMask_ = 0;
  /// The block of `constants_` that `writtenMask_` speaks of; the stream may be handed a new one from outside.
  uint64_t writtenGeneration_ = 0;
  std::array<uint32_t, kAttributeCount> constantOffsets_{};

  std::vector<FetchElementDescription> elements_;
  Emitted emitted_;
};

}  // namespace vek
