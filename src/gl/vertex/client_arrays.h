#pragma once

#include <array>

#include "context/fwd.h"
#include "gl/vertex/attribute.h"
#include "vek/gl.h"

namespace vek {

struct ArrayDescriptor {
  /// An offset when `bufferName` is not 0.
  const void* pointer = nullptr;
  GLint size = 4;
  GLenum type = GL_FLOAT;
  /// As the application gave it: 0 for tightly packed.
  GLsizei stride = 0;
  /// Given only by the commands of GL_EXT_vertex_array.
  GLsizei count = 0;
  GLuint bufferName = 0;
  bool normalized = false;
};

/// The vertex arrays as the application set them.
struct ClientArrayBlock {
  // PENDING(gl/vertex): the format words, the buffer objects and the emission blocks
  explicit ClientArrayBlock(const ContextLinks&) {
    (*this)[Attribute::Normal].size = (*this)[Attribute::SecondaryColor].size = 3;
    (*this)[Attribute::FogCoord].size = (*this)[Attribute::ColorIndex].size = 1;
    (*this)[Attribute::EdgeFlag] = {.size = 1, .type = GL_UNSIGNED_BYTE};
  }

  ArrayDescriptor& operator[](Attribute array) { return descriptors[ToUnderlying(array)]; }
  const ArrayDescriptor& operator[](Attribute array) const { return descriptors[ToUnderlying(array)]; }
  bool isEnabled(Attribute array) const { return enabledMask >> ToUnderlying(array) & 1; }
  /// The commands without a unit argument mean the client's active unit when they speak of texture coordinates.
  Attribute forClientUnit(Attribute array) const {
    return array == Attribute::TexCoord0 ? TexCoordAttribute(clientActiveUnit) : array;
  }

  std::array<ArrayDescriptor, kClientArrayCount> descriptors;
  /// One bit for each `Attribute`.
  uint32_t enabledMask = 0;
  int clientActiveUnit = 0;
  GLint lockFirst = 0;
  GLsizei lockCount = 0;
};

void SetClientArrayEnabled(DriverContext& context, Attribute array, bool enabled);

}  // namespace vek
