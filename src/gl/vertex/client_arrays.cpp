/*
 * Changes the client arrays and offers two ways to set them aside and bring them back. A change
 * that can affect a draw marks Validation::Arrays as pending, and one that may outdate the copy of
 * locked data drops it. LentClientArrays swaps other arrays in for its lifetime, while
 * SavedClientArrays copies the state out and puts it back at its end.
 */
#include "gl/vertex/client_arrays.h"

#include <utility>

#include "gl/buffer/buffer_back_end.h"
#include "gl/driver_context.h"
#include "gl/state/state_record.h"

namespace vek::gl {

ClientArrayBlock::ClientArrayBlock(const context::ContextLinks&) {
  using enum context::Attribute;
  ClientArrayBlock& arrays = *this;
  arrays[Normal].size = arrays[SecondaryColor].size = 3;
  arrays[FogCoord].size = arrays[ColorIndex].size = arrays[EdgeFlag].size = 1;
  arrays[Normal].normalized = arrays[Color].normalized = arrays[SecondaryColor].normalized = true;
  arrays[EdgeFlag].type = GL_UNSIGNED_BYTE;
}

ClientArrayBlock::~ClientArrayBlock() = default;

// Saved descriptors can hold buffers too, so the save is dropped along with the live references.
void ClientArrayBlock::releaseBuffers() {
  for (ArrayDescriptor& array : descriptors) array.buffer = nullptr;
  saved.reset();
}

void SetClientArrayEnabled(DriverContext& context, context::Attribute array, bool enabled) {
  uint32_t& mask = context.arrays.enabledMask;
  if (StoreIfChanged(mask, InsertBits(mask, ToUnderlying(array), 1, enabled)))
    context.pendingValidation.set(Validation::Arrays);
}

void SetArrayPointer(DriverContext& context, context::Attribute attribute, GLint size, GLenum type, bool normalized,
                     GLsizei stride, const void* pointer) {
  // Naming an array again is how an application says that locked data has changed.
  context.arrays.plan.lockedCopy.reset();
  ArrayDescriptor& array = context.arrays[attribute];
  BufferObject* const buffer = BoundBuffer(context, BufferTarget::Array);
  // Cleared ahead of the comparison, because a repeat of the same values returns early and would
  // leave the mark standing.
  if (std::exchange(array.lostBuffer, false)) context.pendingValidation.set(Validation::Arrays);
  if (array.pointer == pointer && array.buffer.get() == buffer && array.size == size && array.type == type &&
      array.stride == stride && array.normalized == normalized)
    return;
  array.pointer = pointer;
  array.size = size;
  array.type = type;
  array.stride = stride;
  array.normalized = normalized;
  array.bufferName = context.state->buffers.name(BufferTarget::Array);
  if (array.buffer.get() != buffer) array.buffer = buffer;
  context.pendingValidation.set(Validation::Arrays);
}

// The other mask starts as `arrayMask`, so during the loan exactly the lent arrays are enabled.
LentClientArrays::LentClientArrays(DriverContext& context, uint32_t arrayMask, Arrays& own)
    : context_(context), arrayMask_(arrayMask), own_(own), otherMask_(arrayMask) {
  exchange();
}

LentClientArrays::~LentClientArrays() { exchange(); }

// Swapping is its own inverse: the constructor's call lends and the destructor's gives back. Loans
// that nest must therefore end in reverse order.
void LentClientArrays::exchange() {
  ClientArrayBlock& client = context_.arrays;
  for (const unsigned array : SetBits(arrayMask_)) std::swap(client.descriptors[array], own_[array]);
  std::swap(client.enabledMask, otherMask_);
  std::swap(client.locked, otherLocked_);
  client.plan.lockedCopy.reset();
  context_.pendingValidation.set(Validation::Arrays);
}

// Only one save is kept, and a new one replaces it. Descriptors are packed in bit order: a mask of
// 0b1001 puts array 0 in place 0 and array 3 in place 1. The enabled mask is saved whole.
void SaveClientArrays(ClientArrayBlock& arrays, uint32_t arrayMask) {
  ClientArrayBlock::SavedArrays& saved = arrays.saved.emplace(ClientArrayBlock::SavedArrays{});
  saved.enabledMask = arrays.enabledMask;
  saved.arrayMask = arrayMask;
  for (const unsigned index : SetBits(arrayMask)) saved.descriptors.push_back(arrays.descriptors[index]);
}

void RestoreClientArrays(DriverContext& context, uint32_t arrayMask) {
  ClientArrayBlock& arrays = context.arrays;
  // Only the mask of the save can match the packed descriptors to their arrays again. A restore
  // uses the save up, so a second one does nothing.
  if (!arrays.saved || arrays.saved->arrayMask != arrayMask) return;
  ClientArrayBlock::SavedArrays saved = std::move(*arrays.saved);
  arrays.saved.reset();
  arrays.enabledMask = saved.enabledMask;
  auto descriptor = saved.descriptors.begin();
  for (const unsigned index : SetBits(arrayMask)) arrays.descriptors[index] = std::move(*descriptor++);
  arrays.plan.lockedCopy.reset();
  context.pendingValidation.set(Validation::Arrays);
}

// These scopes must not nest, as an inner one would replace the save of the outer.
SavedClientArrays::SavedClientArrays(DriverContext& context, uint32_t arrayMask)
    : context_(context), arrayMask_(arrayMask) {
  SaveClientArrays(context.arrays, arrayMask);
}

SavedClientArrays::~SavedClientArrays() { RestoreClientArrays(context_, arrayMask_); }

}  // namespace vek::gl
