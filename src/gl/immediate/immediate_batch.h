#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "context/fwd.h"
#include "gl/vertex/format/component_conversion.h"
#include "gl/vertex/format/vertex_layout.h"
#include "gl/vertex/stream/draw_list.h"

namespace vek::context {
class DispatchTable;
}  // namespace vek::context

namespace vek::gl {

class BufferCopies;

/// How a value of `count` components is stored if the layout is free to choose: small integers that fill whole words
/// stay as they are, and all else becomes floats.
constexpr AttributeFormat BatchFormatOf(AttributeFormat given) {
  const bool stays = given.type <= ComponentType::UnsignedShort && given.size() % 4 == 0;
  return stays ? given : AttributeFormat::Floats(given.count);
}

/// The vertices collected between glBegin and glEnd, and the current attribute values.
class ImmediateBatch {
 public:
  explicit ImmediateBatch(const context::ContextLinks& links);
  ~ImmediateBatch();

  /// The state has been validated, and no array draw waits.
  void begin(GLenum mode) {
    mode_ = mode;
    continuesStrip_ = false;
    starved_ = false;
  }
  void end();
  /// Right after `begin`, with the primitive open: a polygon drawn as outlines keeps edge flags in its layout, so that
  /// the edges where a split cuts it can be marked as inner ones.
  void prepareOutline();

  /// Draws the finished primitives and brings `current` up to date.
  void flushPrimitive() {
    if (layout_.mask() != 0) flush();
  }
  /// Brings `current` up to date without drawing, so that what is drawn together stays together.
  void refreshCurrent();

  /// For any attribute but the position, inside a primitive or outside.
  template <int N, bool Normalized, class T>
  void setAttribute(context::Attribute attribute, const T* values);
  /// The same for any format. `raw` is the value in `format`, and is read only if that is no float format.
  void store(context::Attribute attribute, AttributeFormat format, const Vec4& value, const void* raw = nullptr);
  /// Gives the open primitive's vertices so far this value, unless they have one of their own.
  void include(context::Attribute attribute, int count, const Vec4& value);

  /// Only inside a primitive.
  template <int N, bool Normalized, class T>
  void addVertex(const T* values);
  void storeVertex(int count, const Vec4& position);
  void storeVertex(int count, const std::array<float, 3>& position) {
    storeVertex(count, {position[0], position[1], position[2], 1});
  }
  /// Takes glArrayElement as an index, which it can while the batch holds nothing else. Only inside a primitive.
  bool collectElement(uint32_t index);
  /// Opens a primitive that already has vertices: `vertices` holds records of `layout`, all of them complete but the
  /// last, which is the vertex being assembled. Outside a primitive, with the state validated as for `begin`.
  void resume(GLenum mode, const VertexLayout& layout, std::span<const std::byte> vertices);

  /// For the entries of a fast layout, while the layout is theirs: the field of `Bytes` at `Offset` of the vertex being
  /// assembled, and a vertex of `Stride` bytes whose position of three floats comes last. The vertex is not added
  /// when the vertex stream's block is full, which `storeVertex` handles.
  template <uint32_t Offset, uint32_t Bytes>
  void setFastField(const void* bytes) {
    std::memcpy(vertex_ + Offset, bytes, Bytes);
  }
  /// Float by float, which lets each be stored from the register that it came in.
  template <uint32_t Offset, int N>
  [[gnu::always_inline]] void setFastFloats(const float* values) {
    for (int k = 0; k < N; ++k) std::memcpy(vertex_ + Offset + k * sizeof(float), values + k, sizeof(float));
  }
  template <uint32_t Stride>
  bool addFastVertex(const std::array<float, 3>& position);
  /// Lets the vertex stream change its memory under an open primitive, whose vertices are then carried to a place in
  /// the new memory.
  template <class Change>
  void carryOpenVertices(Change&& change) {
    if (!next_) return change();
    holdOpenVertices();
    change();
    reopen();
  }

  /// Turns the array elements collected since glBegin into ordinary vertices, which reads the arrays now: for a caller
  /// whose arrays may have changed by the time glEnd draws the elements.
  void replayElements();
  /// What single elements have read of buffer objects, in the open primitive or the list being compiled; forgotten at
  /// glEnd and glEndList.
  BufferCopies& elementCopies() { return *elementCopies_; }
  void forgetElementCopies();

  /// Whether the layouts that have entries of their own may use them; a replay turns them off while it re-captures a
  /// primitive under a layer of its own.
  void allowFastPaths(bool allowed);

  /// The open primitive's complete vertices, records of `layout()`.
  std::span<const std::byte> openPrimitive() const { return openVertices(0, openCount()); }
  const VertexLayout& layout() const { return layout_; }
  /// Forgets the open primitive's vertices without drawing them, for a caller that draws them another way. The current
  /// values take what the vertex being assembled holds.
  void discardOpenPrimitive();

  /// Of an attribute in the layout, up to date only after `flushPrimitive`; see `CurrentValue`.
  context::AttributeValues current = context::InitialCurrentValues();
  /// Primitives that were drawn in parts because the vertex stream's block was full. Whoever must know, such as the
  /// optimiser of a list being compiled, resets it and reads it afterwards.
  uint32_t splitPrimitives = 0;

 private:
  /// A vertex is copied in pieces of this size, so as many bytes must be free behind it.
  static constexpr size_t kCopyUnit = 16;

  template <int N, bool Normalized, class T>
  static Vec4 ToValue(const T* values);

  void flush();
  void drawFinished();
  /// `goesOn` for a piece of a polygon that a later draw goes on with.
  void finishPrimitive(uint32_t count, uint32_t kept = 0, bool goesOn = false);
  void widen(context::Attribute attribute, AttributeFormat format);
  void makeRoom();
  bool outlinesPolygons() const;
  void markCutEdges(uint32_t drawn);
  void holdOpenVertices();
  void reopen();
  void appendVertex(const std::byte* vertex);
  uint32_t openCount() const;
  std::span<const std::byte> openVertices(uint32_t first, uint32_t count) const;
  void drawElements();
  /// Puts the entries of the layout on top of the context's, or takes those of an earlier one away.
  void selectFastPaths();

  VertexLayout layout_;
  /// Where the next vertex goes in the vertex stream. All three are null until the first vertex of a layout.
  std::byte* next_ = nullptr;
  std::byte* limit_ = nullptr;
  std::byte* primitiveStart_ = nullptr;
  /// The vertex being assembled. It holds the latest value of every attribute in the layout.
  alignas(kCopyUnit) std::byte vertex_[VertexLayout::kMaxStride + kCopyUnit] = {};

  const context::ContextLinks& links_;
  GLenum mode_ = GL_POINTS;
  /// The vertices of the open primitive on their way to another place or layout.
  std::vector<std::byte> carried_;
  /// The first vertex of a line loop that was split, and goes on as a strip.
  std::vector<std::byte> loopStart_;
  std::vector<uint32_t> elements_;
  std::unique_ptr<BufferCopies> elementCopies_;
  bool replaysElements_ = false;
  bool hasFalseEdgeFlag_ = false;
  /// The finished primitives hold a piece of an outlined polygon that was cut.
  bool hasCutOutline_ = false;
  /// The open primitive is a strip, loop or polygon whose earlier vertices were drawn as a piece of their own: its next
  /// draw goes on from that one.
  bool continuesStrip_ = false;
  /// The vertex stream had no room for the open primitive even after the GPU had finished: the primitive's further
  /// vertices are dropped rather than each asking for room again.
  bool starved_ = false;
  DrawList finished_;
  bool fastPathsAllowed_ = true;
  /// Made on first use, one for each fast layout.
  std::array<context::DispatchTable*, 16> fastTables_{};
  context::DispatchTable* fastLayer_ = nullptr;
};

/// The value that the last vertex left, or that was set since.
const Vec4& CurrentValue(DriverContext& context, context::Attribute attribute);

template <int N, bool Normalized, class T>
Vec4 ImmediateBatch::ToValue(const T* values) {
  Vec4 value = {0, 0, 0, 1};
  for (int k = 0; k < N; ++k) value[k] = ComponentToFloat<Normalized>(values[k]);
  return value;
}

template <int N, bool Normalized, class T>
inline void ImmediateBatch::setAttribute(context::Attribute attribute, const T* values) {
  constexpr AttributeFormat kFormat = BatchFormatOf({kComponentTypeOf<T>, N, Normalized && std::is_integral_v<T>});
  if (layout_.format(attribute) != kFormat) [[unlikely]]
    return store(attribute, kFormat, ToValue<N, Normalized>(values), values);
  std::byte* const field = vertex_ + layout_.offset(attribute);
  if constexpr (kFormat.type == ComponentType::Float) {
    std::memcpy(field, ToValue<N, Normalized>(values).data(), N * sizeof(float));
  } else {
    std::memcpy(field, values, N * sizeof(T));
  }
}

template <uint32_t Stride>
inline bool ImmediateBatch::addFastVertex(const std::array<float, 3>& position) {
  std::byte* const to = next_;
  if (to == limit_) [[unlikely]]
    return false;
  next_ = to + Stride;
  constexpr uint32_t kAttributeBytes = Stride - sizeof position;
  if constexpr (kAttributeBytes != 0) std::memcpy(to, vertex_, kAttributeBytes);
  for (size_t k = 0; k < position.size(); ++k)
    std::memcpy(to + kAttributeBytes + k * sizeof(float), &position[k], sizeof(float));
  return true;
}

template <int N, bool Normalized, class T>
inline void ImmediateBatch::addVertex(const T* values) {
  const Vec4 position = ToValue<N, Normalized>(values);
  if (layout_.format(context::Attribute::Position).count != N || next_ == limit_) [[unlikely]]
    return storeVertex(N, position);
  std::byte* const to = next_;
  const size_t attributeBytes = layout_.offset(context::Attribute::Position);
  next_ += attributeBytes + N * sizeof(float);
  for (size_t done = 0; done < attributeBytes; done += kCopyUnit) std::memcpy(to + done, vertex_ + done, kCopyUnit);
  std::memcpy(to + attributeBytes, position.data(), N * sizeof(float));
}

}  // namespace vek::gl
