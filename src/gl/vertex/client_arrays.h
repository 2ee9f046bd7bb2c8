#pragma once

#include <array>
#include <optional>
#include <vector>

#include "base/ref.h"
#include "context/fwd.h"
#include "context/state/attribute.h"
#include "gl/vertex/arrays/array_plan.h"
#include "vek/gl.h"

namespace vek::gl {

class BufferObject;

/// Copying one needs gl/buffer/buffer_object.h.
struct ArrayDescriptor {
  AttributeFormat format() const {
    return {ComponentTypeOf(type), static_cast<uint8_t>(size), normalized && type < GL_FLOAT};
  }
  uint32_t effectiveStride() const { return stride != 0 ? stride : format().size(); }

  /// An offset when there is a buffer.
  const void* pointer = nullptr;
  GLint size = 4;
  GLenum type = GL_FLOAT;
  /// As the application gave it: 0 for tightly packed.
  GLsizei stride = 0;
  /// Given only by the commands of GL_EXT_vertex_array.
  GLsizei count = 0;
  bool normalized = false;
  GLuint bufferName = 0;
  Ref<BufferObject> buffer;
  /// The buffer was deleted, which leaves `pointer` an offset into nothing until the array is named again.
  bool lostBuffer = false;

  /// Whether the array has nothing that it could be read from: then no draw may read it.
  bool lacksMemory() const { return !buffer && (pointer == nullptr || lostBuffer); }
};

/// The vertex arrays as the application set them. Whoever changes one asks for `Validation::Arrays`.
struct ClientArrayBlock {
  explicit ClientArrayBlock(const context::ContextLinks&);
  ~ClientArrayBlock();
  void releaseBuffers();

  ArrayDescriptor& operator[](context::Attribute array) { return descriptors[ToUnderlying(array)]; }
  const ArrayDescriptor& operator[](context::Attribute array) const { return descriptors[ToUnderlying(array)]; }
  bool isEnabled(context::Attribute array) const { return enabledMask >> ToUnderlying(array) & 1; }
  /// The commands without a unit argument mean the client's active unit when they speak of texture coordinates.
  context::Attribute forClientUnit(context::Attribute array) const {
    return array == context::Attribute::TexCoord0 ? context::TexCoordAttribute(clientActiveUnit) : array;
  }

  std::array<ArrayDescriptor, context::kClientArrayCount> descriptors;
  /// One bit for each `Attribute`.
  uint32_t enabledMask = 0;
  int clientActiveUnit = 0;

  bool locked = false;
  GLint lockFirst = 0;
  GLsizei lockCount = 0;
  /// For applications that draw from a buffer which they keep mapped.
  bool drawsFromMappedBuffers = false;

  ArrayPlan plan;
  /// The pieces that a command's draws from a buffer of indices collect, lent to each such command and given back
  /// empty, so that a steady draw takes no memory for them.
  std::vector<uint32_t> bufferDrawCounts, bufferDrawOffsets;

  /// What `SaveClientArrays` took, until `RestoreClientArrays` puts it back.
  struct SavedArrays {
    uint32_t enabledMask = 0;
    uint32_t arrayMask = 0;
    /// Those of `arrayMask`, lowest first.
    std::vector<ArrayDescriptor> descriptors;
  };
  std::optional<SavedArrays> saved;
};

void SetClientArrayEnabled(DriverContext& context, context::Attribute array, bool enabled);

/// What every pointer command comes to. The array reads the buffer that is bound to GL_ARRAY_BUFFER now, if any.
void SetArrayPointer(DriverContext& context, context::Attribute array, GLint size, GLenum type, bool normalized,
                     GLsizei stride, const void* pointer);

/// Keeps the enables and the arrays of `arrayMask` (one bit for each `Attribute`), so that whoever runs commands on the
/// application's behalf can give them back afterwards. One save is kept at a time.
void SaveClientArrays(ClientArrayBlock& arrays, uint32_t arrayMask);
/// Gives back every enable and the arrays that the last save of `arrayMask` took, with the buffers that they read then.
void RestoreClientArrays(DriverContext& context, uint32_t arrayMask);

/// Puts arrays of the driver's own in place of the application's while it lives: those of `arrayMask` from `own`, all
/// others off, and no lock. The application's arrays, enables and lock come back when it goes.
class LentClientArrays {
 public:
  using Arrays = std::array<ArrayDescriptor, context::kClientArrayCount>;

  LentClientArrays(DriverContext& context, uint32_t arrayMask, Arrays& own);
  ~LentClientArrays();
  LentClientArrays(const LentClientArrays&) = delete;
  LentClientArrays& operator=(const LentClientArrays&) = delete;

 private:
  void exchange();

  DriverContext& context_;
  uint32_t arrayMask_;
  Arrays& own_;
  uint32_t otherMask_;
  bool otherLocked_ = false;
};

/// Saves the arrays of `arrayMask` while it lives and gives them back when it goes.
class SavedClientArrays {
 public:
  SavedClientArrays(DriverContext& context, uint32_t arrayMask);
  ~SavedClientArrays();
  SavedClientArrays(const SavedClientArrays&) = delete;
  SavedClientArrays& operator=(const SavedClientArrays&) = delete;

 private:
  DriverContext& context_;
  uint32_t arrayMask_;
};

}  // namespace vek::gl
