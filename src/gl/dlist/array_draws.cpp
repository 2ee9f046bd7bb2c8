/*
 * Compiles draws from vertex arrays into the display list being built. Each draw entry point
 * checks its arguments in the order of the direct commands, then copies the vertices it uses out
 * of client memory or buffers, so that later changes to the arrays do not reach the list. Indices
 * are resolved while compiling, which lets an indexed draw replay as a plain array draw from
 * element 0. A single array element takes another path: it becomes one immediate-mode command per
 * enabled array, with the position last.
 */
#include "gl/dlist/array_draws.h"

#include <algorithm>
#include <bit>
#include <map>
#include <span>

#include "base/bits.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/buffer/buffer_object.h"
#include "gl/dlist/record.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/format/element_movers.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::gl {
namespace {

// Either array supplies the vertex itself; a draw with neither enabled has nothing to store.
constexpr uint32_t kPositionArrays =
    1u << ToUnderlying(context::Attribute::Position) | 1u << ToUnderlying(context::Attribute::Generic0);

/// A buffer can be mapped only once, however many arrays and indices lie in it.
class MappedBuffers {
 public:
  explicit MappedBuffers(DriverContext& context) : context_(context) {}

  // A mapping that failed is still returned, not null: it has no bytes, so the range check in
  // Elements::read turns every element away instead of taking the offset for a client address.
  const BufferMapping* of(BufferObject* buffer) {
    return buffer ? &mappings_.try_emplace(buffer, context_, *buffer, GL_READ_ONLY).first->second : nullptr;
  }

 private:
  DriverContext& context_;
  // BufferMapping can be neither copied nor moved, so it is built in place. Map entries stay where
  // they are as others are added, which keeps the pointers held by Elements valid.
  std::map<BufferObject*, BufferMapping> mappings_;
};

/// Elements in the application's memory or in a buffer.
class Elements {
 public:
  Elements(const BufferMapping* mapping, const void* pointer, size_t stride, size_t size)
      : mapping_(mapping), pointer_(pointer), stride_(stride), size_(size) {}
  Elements(MappedBuffers& buffers, const ArrayDescriptor& array)
      : Elements(buffers.of(array.buffer.get()), array.lacksMemory() ? nullptr : array.pointer, array.effectiveStride(),
                 array.format().size()) {}

  /// Leaves `to` alone for an element that lies outside its buffer.
  void read(uint64_t index, void* to) const {
    // With a mapping this is a byte offset into the buffer, otherwise an address. For offset 100,
    // stride 12 and size 12, element 3 ends at 36 + 100 + 12 = 148, so the buffer needs at least
    // 148 bytes. The checked arithmetic makes a sum that overflows fail too.
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer_);
    if (!mapping_ && pointer_) std::memcpy(to, static_cast<const std::byte*>(pointer_) + index * stride_, size_);
    if (mapping_ && (CheckedSize(index) * stride_ + start + size_).fitsIn(mapping_->bytes().size()))
      std::memcpy(to, mapping_->data() + start + index * stride_, size_);
  }

 private:
  const BufferMapping* mapping_;
  const void* pointer_;
  size_t stride_, size_;
};

struct StoredArray {
  GLenum type;
  uint8_t size;
  bool normalized;
  /// Within a vertex.
  uint16_t offset;
};

/// Interleaved vertices in their own formats, which replay as a draw from arrays of the list's own.
struct ArrayDrawNode {
  void execute(DriverContext& context, const std::byte* data) const {
    // Checked again on replay, because the list may be called between glBegin and glEnd even if it
    // was compiled outside.
    if (context.insideBeginEnd) return RecordGLError(context, GL_INVALID_OPERATION);
    LentClientArrays::Arrays own;
    const auto* stored = reinterpret_cast<const StoredArray*>(data);
    // The table has one entry per set bit of the mask, in ascending bit order, so its length
    // follows from the mask and the loop below can step through it alongside the bits.
    const std::byte* vertices = data + std::popcount(mask) * sizeof(StoredArray);
    for (int array : SetBits(mask)) {
      own[array] = {vertices + stored->offset, stored->size, stored->type, stride, 0, stored->normalized, 0, nullptr};
      ++stored;
    }
    // Has to stay alive across the draw below, which reads the arrays lent here.
    const LentClientArrays lent(context, mask, own);
    Execute<context::Slot::DrawArrays>(context, mode, 0, count);
  }

  GLenum mode;
  GLsizei count;
  GLsizei stride;
  /// One bit for each `Attribute`. The node's data holds a `StoredArray` for each bit, then the vertices.
  uint32_t mask;
};

/// The error of a draw's own arguments, in the order that the direct commands check them: a draw inside
/// glBegin/glEnd, then a negative count, then its enums.
GLenum ArgumentError(const DriverContext& context, GLenum mode, GLsizei count, bool enumsValid = true) {
  if (context.insideBeginEnd) return GL_INVALID_OPERATION;
  if (count < 0) return GL_INVALID_VALUE;
  return !IsPrimitiveMode(mode) || !enumsValid ? GLenum{GL_INVALID_ENUM} : GLenum{GL_NO_ERROR};
}

/// Records `error`. False when nothing is to be stored.
bool CheckDraw(DriverContext& context, GLenum error, GLenum mode, GLsizei count) {
  RecordGLError(context, error);
  // Count 0 or a missing position array is no error: the draw is dropped silently and adds no
  // node.
  return error == GL_NO_ERROR && count > 0 && UsableVertexCount(mode, count) != 0 &&
         (context.arrays.enabledMask & kPositionArrays);
}

template <class IndexOf>
void RecordDraw(DriverContext& context, MappedBuffers& buffers, GLenum mode, GLsizei count, IndexOf indexOf) {
  const ClientArrayBlock& client = context.arrays;
  std::vector<StoredArray> arrays;
  std::vector<Elements> sources;
  uint16_t stride = 0;
  for (int index : SetBits(client.enabledMask)) {
    const ArrayDescriptor& array = client.descriptors[index];
    arrays.push_back({array.type, static_cast<uint8_t>(array.size), array.normalized, stride});
    sources.emplace_back(buffers, array);
    // Rounds each element up to 4 bytes, so 3 unsigned bytes take 4 and 3 shorts take 8. A
    // position of 3 floats followed by a color of 4 bytes gets offsets 0 and 12 and a stride of
    // 16.
    stride += static_cast<uint16_t>((array.format().size() + 3) & ~3u);
  }

  DisplayList& list = *context.lists->compiling;
  const size_t tableBytes = arrays.size() * sizeof(StoredArray);
  // The size is computed in 64 bits, since stride times count can pass 32: 64 bytes for
  // 100,000,000 vertices make 6,400,000,000. The count is positive here, as CheckDraw has let it
  // through.
  const auto node = list.append(context::Slot::DrawArrays, ArrayDrawNode{mode, count, stride, client.enabledMask},
                                tableBytes + uint64_t{stride} * count);
  list.holdsGeometry = true;
  context.lists->arrayGroups |= client.enabledMask;
  std::memcpy(node.data, arrays.data(), tableBytes);
  std::byte* vertex = node.data + tableBytes;
  // Vertices are laid down in draw order, so one that several indices share is stored once for
  // each use: two triangles over 4 corners store 6 vertices.
  for (GLsizei n = 0; n < count; ++n, vertex += stride) {
    const uint64_t index = indexOf(n);
    for (size_t a = 0; a < arrays.size(); ++a) sources[a].read(index, vertex + arrays[a].offset);
  }
}

/// Reads a buffer from the copy that the elements of the list share, since a list of a model is compiled element by
/// element and a mapping of the buffer for each would copy all of it each time.
Vec4 ReadAsFloats(DriverContext& context, const ArrayDescriptor& array, uint32_t index) {
  // Components that the array does not supply keep these values, so an array of two gives (x, y,
  // 0, 1).
  Vec4 value = {0, 0, 0, 1};
  if (array.lacksMemory()) return value;
  const AttributeFormat format = array.format();
  const ArrayReader reader(context, array, context.batch.elementCopies());
  SelectElementMover(format, {ComponentType::Float, format.count, false})(reinterpret_cast<std::byte*>(value.data()), 0,
                                                                          reader.element(index), 0, 1);
  return value;
}

void RecordValue(DriverContext& context, context::Attribute attribute, const Vec4& value) {
  using enum context::Slot;
  const float* v = value.data();
  switch (attribute) {
    case context::Attribute::Position:
    // Recorded as a vertex command because generic attribute 0, like the position, completes a
    // vertex.
    case context::Attribute::Generic0: return RecordCommand<Vertex4fv>(context, 4, v);
    case context::Attribute::Normal: return RecordCommand<Normal3fv>(context, 3, v);
    case context::Attribute::Color: return RecordCommand<Color4fv>(context, 4, v);
    case context::Attribute::SecondaryColor: return RecordCommand<SecondaryColor3fv>(context, 3, v);
    case context::Attribute::FogCoord: return RecordCommand<FogCoordfv>(context, 1, v);
    case context::Attribute::ColorIndex: return RecordCommand<Indexfv>(context, 1, v);
    case context::Attribute::EdgeFlag: return RecordCommand<EdgeFlag>(context, 0, GLboolean{*v != 0});
    default: break;
  }
  // What the switch leaves is a higher generic attribute or a texture coordinate, told apart by
  // enum order. Generic0 + 3 becomes generic attribute 3, and TexCoord0 + 2 becomes GL_TEXTURE0 +
  // 2.
  const GLuint number = ToUnderlying(attribute);
  if (attribute > context::Attribute::Generic0)
    return RecordCommand<VertexAttrib4fv>(context, 4, number - ToUnderlying(context::Attribute::Generic0), v);
  RecordCommand<MultiTexCoord4fv>(context, 4,
                                  GLenum{GL_TEXTURE0 + number - ToUnderlying(context::Attribute::TexCoord0)}, v);
}

void StoreArrayDraw(DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  MappedBuffers buffers(context);
  // Starting from a 64-bit zero widens the sum before it is made, so a first near the top of GLint
  // cannot overflow. It must not be negative, which the callers have checked.
  RecordDraw(context, buffers, mode, count, [&](GLsizei n) { return uint64_t{0} + first + n; });
}

void StoreElementDraw(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const size_t size = IndexTypeSize(type);
  MappedBuffers buffers(context);
  // The index list is read like a tightly packed array. It shares the buffers object with the
  // vertex arrays, because a buffer holding both could not be mapped a second time.
  const Elements source(buffers.of(BoundBuffer(context, BufferTarget::ElementArray)), indices, size, size);
  RecordDraw(context, buffers, mode, count, [&](GLsizei n) {
    // Narrow index types overwrite only the low bytes on a little-endian processor, so the rest
    // must already be zero. An index that lies outside its buffer is left at 0 and selects element
    // 0.
    uint32_t index = 0;
    source.read(n, &index);
    return index;
  });
}

bool IsIndexType(GLenum type) { return IndexTypeSize(type) != 0; }

}  // namespace

void RecordDrawArrays(DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  // A negative first is reported ahead of a bad count or mode, but inside glBegin/glEnd
  // GL_INVALID_OPERATION still wins.
  const GLenum error =
      !context.insideBeginEnd && first < 0 ? GLenum{GL_INVALID_VALUE} : ArgumentError(context, mode, count);
  if (CheckDraw(context, error, mode, count)) StoreArrayDraw(context, mode, first, count);
}

void RecordDrawElements(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  // The type is checked also where nothing would be drawn, as the direct command does.
  if (CheckDraw(context, ArgumentError(context, mode, count, IsIndexType(type)), mode, count))
    StoreElementDraw(context, mode, count, type, indices);
}

void RecordDrawRangeElements(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                             const void* indices) {
  // The range serves only for this check and is not stored: 5 to 3 is refused, while an index
  // outside a valid range is copied like any other.
  const GLenum error = !context.insideBeginEnd && end < start ? GLenum{GL_INVALID_VALUE}
                                                              : ArgumentError(context, mode, count, IsIndexType(type));
  if (CheckDraw(context, error, mode, count)) StoreElementDraw(context, mode, count, type, indices);
}

void RecordMultiDrawArrays(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                           GLsizei drawCount) {
  GLenum error = ArgumentError(context, mode, drawCount);
  // All the starts are examined before the loop, so an error here leaves none of the draws in the
  // list.
  if (error == GL_NO_ERROR && StartsBeforeTheArrays(std::span(firsts, std::max(drawCount, 0))))
    error = GL_INVALID_VALUE;
  RecordGLError(context, error);
  if (error != GL_NO_ERROR) return;
  // Each draw gets a node of its own. One without a positive count is skipped, and those after it
  // are still stored.
  for (GLsizei i = 0; i < drawCount; ++i)
    if (CheckDraw(context, GL_NO_ERROR, mode, counts[i])) StoreArrayDraw(context, mode, firsts[i], counts[i]);
}

void RecordMultiDrawElements(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                             const void* const* indices, GLsizei drawCount) {
  const GLenum error = ArgumentError(context, mode, drawCount, IsIndexType(type));
  RecordGLError(context, error);
  if (error != GL_NO_ERROR) return;
  // The type has been checked once for all draws; each entry of indices is an address, or an
  // offset when an element array buffer is bound.
  for (GLsizei i = 0; i < drawCount; ++i)
    if (CheckDraw(context, GL_NO_ERROR, mode, counts[i])) StoreElementDraw(context, mode, counts[i], type, indices[i]);
}

void RecordArrayElement(DriverContext& context, GLint index) {
  // Being inside glBegin/glEnd is no error here, unlike for the draws, since that is where the
  // command is normally used.
  if (index < 0) return RecordGLError(context, GL_INVALID_VALUE);
  const ClientArrayBlock& client = context.arrays;
  const auto record = [&](context::Attribute array) {
    RecordValue(context, array, ReadAsFloats(context, client[array], index));
  };
  // The other attributes go first because the position command emits the vertex with the values
  // current at that moment; recorded earlier, it would take those of the element before.
  for (int array : SetBits(client.enabledMask & ~kPositionArrays)) record(static_cast<context::Attribute>(array));
  // One position at most is recorded, as each would emit a vertex. With neither array enabled, the
  // element only changes current values.
  if (client.enabledMask & kPositionArrays)
    record(client.isEnabled(context::Attribute::Position) ? context::Attribute::Position
                                                          : context::Attribute::Generic0);
}

}  // namespace vek::gl
