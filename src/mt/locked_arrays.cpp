/*
 * Splits the work on locked arrays between the thread that writes packets and the worker that runs
 * them. The writer consults only the shadow: it copies the locked elements, queues each copy ahead
 * of the draws that need it, and records in `copied` which arrays are done. Each draw packet
 * carries a mask of those arrays. On the worker, the decoders store the copies in `queue.copies`
 * and swap them into the context's descriptors around the real call. Packet order ties the two
 * sides together, so `CopyLockedArrays` must come before the functions that take its mask.
 */
#include "mt/locked_arrays.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/bits.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "gl/buffer/buffer_object.h"
#include "gl/driver_context.h"
#include "mt/client_shadow.h"
#include "mt/marshallers.h"
#include "mt/ring.h"

namespace vek::mt {

using gl::DriverContext;

namespace {

/// Hands the worker the copy of one array; the packet owns `data` until it runs.
struct CopyRecord {
  std::byte* data;
  uint32_t array;
  GLint first;
  uint32_t elementBytes;
};

void RunArrayCopy(DriverContext& context, const MtPacket& packet) {
  const CopyRecord& record = RecordOf<CopyRecord>(packet);
  // Assigning over the old entry frees the previous lock's copy. Packets run in order, so the
  // draws queued before this one have finished with it.
  context.queue->copies->arrays[record.array] = {std::unique_ptr<std::byte[]>(record.data), record.first,
                                                 record.elementBytes};
}

/// Puts the copies of `mask` in place of the application's arrays while it lives. Each copy is tightly packed and
/// placed so that element `first` of the array is its first element.
class LentCopies {
 public:
  LentCopies(DriverContext& context, uint32_t mask) : context_(context), mask_(mask), copies_(*context.queue->copies) {
    for (const unsigned array : SetBits(mask)) {
      const MtArrayCopy& copy = copies_.arrays[array];
      gl::ArrayDescriptor& lent = copies_.lent[array];
      lent = context.arrays.descriptors[array];
      // A copy made for a format other than the array's would be read wrongly: then nothing is read.
      const bool fits = copy.data && !lent.buffer && lent.format().size() == copy.elementBytes;
      // The base is moved back so that the application's indices work unchanged: with `first` 100
      // and 12 bytes an element it lies 1200 bytes before the copy, and element 100 lands on its
      // first byte.
      const uintptr_t start = reinterpret_cast<uintptr_t>(copy.data.get()) - uintptr_t(copy.first) * copy.elementBytes;
      lent.pointer = fits ? reinterpret_cast<const void*>(start) : nullptr;
      lent.stride = static_cast<GLsizei>(copy.elementBytes);
      lent.bufferName = 0;
      lent.buffer = nullptr;
      lent.lostBuffer = false;
    }
    exchange();
  }
  ~LentCopies() { exchange(); }
  LentCopies(const LentCopies&) = delete;
  LentCopies& operator=(const LentCopies&) = delete;

 private:
  // A swap is its own inverse: the constructor's call lends the copies and the destructor's puts
  // the application's descriptors back. State derived from the descriptors is invalidated both
  // times.
  void exchange() {
    for (const unsigned array : SetBits(mask_)) std::swap(context_.arrays.descriptors[array], copies_.lent[array]);
    context_.arrays.plan.lockedCopy.reset();
    context_.pendingValidation.set(gl::Validation::Arrays);
  }

  DriverContext& context_;
  uint32_t mask_;
  MtArrayCopies& copies_;
};

struct ElementsRecord {
  GLenum mode;
  GLsizei count;
  GLenum type;
  uint32_t lent;
};
constexpr size_t kElementsRecordBytes = RoundToPacket(sizeof(ElementsRecord));

void RunElementsFromCopies(DriverContext& context, const MtPacket& packet) {
  const ElementsRecord& record = RecordOf<ElementsRecord>(packet);
  // Must outlive the call below, since its destructor restores the arrays.
  const LentCopies lent(context, record.lent);
  context::Call<context::Slot::DrawElements>(context.dispatch.currentEntries(), record.mode, record.count, record.type,
                                             static_cast<const void*>(packet.body() + kElementsRecordBytes));
}

struct ElementRecord {
  GLint index;
  uint32_t lent;
};

/// The element becomes a vertex while the copies are lent, where glEnd would otherwise read the arrays later.
void RunElementFromCopies(DriverContext& context, const MtPacket& packet) {
  const ElementRecord& record = RecordOf<ElementRecord>(packet);
  const LentCopies lent(context, record.lent);
  context::Call<context::Slot::ArrayElement>(context.dispatch.currentEntries(), record.index);
  context.batch.replayElements();
}

// On failure the array's bit in `copied` stays clear, so no draw is told that it has a copy.
bool CopyArray(MtQueue& queue, MtClientShadow& shadow, unsigned array) {
  const MtArrayRecord& record = shadow.records[array];
  if (!record.pointer) return false;
  const uint32_t element = record.elementBytes();
  const size_t stride = record.stride ? static_cast<size_t>(record.stride) : element;
  const size_t count = static_cast<size_t>(shadow.lockCount);
  std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[count * element]);
  if (!data) return false;
  // With `lockFirst` 2, `lockCount` 3, a stride of 16 and elements of 12 bytes, this reads from
  // offsets 32, 48 and 64 and packs to 0, 12 and 24.
  const auto* from = static_cast<const std::byte*>(record.pointer) + static_cast<size_t>(shadow.lockFirst) * stride;
  if (stride == element) {
    std::memcpy(data.get(), from, count * element);
  } else {
    for (size_t k = 0; k < count; ++k) std::memcpy(data.get() + k * element, from + k * stride, element);
  }
  // A packet that is dropped never runs, and the copy goes with it.
  if (!QueueControlPacket<CopyRecord>(queue, &RunArrayCopy, data.get(), uint32_t{array}, shadow.lockFirst, element))
    return false;
  // The queued packet owns the memory from here; keeping it as well would free it twice.
  data.release();
  shadow.copied |= 1u << array;
  return true;
}

template <class Index>
bool IndicesInRange(const MtClientShadow& shadow, const void* indices, size_t count) {
  const auto* bytes = static_cast<const std::byte*>(indices);
  for (size_t k = 0; k < count; ++k) {
    Index index;
    // Copied out bytewise, since the caller's indices need not be aligned for their type.
    std::memcpy(&index, bytes + k * sizeof(Index), sizeof(Index));
    if (!shadow.inLockedRange(index)) return false;
  }
  return true;
}

bool IndicesInLockedRange(const MtClientShadow& shadow, GLenum type, const void* indices, size_t count) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return IndicesInRange<GLubyte>(shadow, indices, count);
    case GL_UNSIGNED_SHORT: return IndicesInRange<GLushort>(shadow, indices, count);
    // The caller has already refused types without an index size, which leaves GL_UNSIGNED_INT.
    default: return IndicesInRange<GLuint>(shadow, indices, count);
  }
}

}  // namespace

MtArrayCopies::MtArrayCopies() = default;
MtArrayCopies::~MtArrayCopies() = default;

std::optional<uint32_t> CopyLockedArrays(DriverContext& context) {
  MtQueue& queue = *context.queue;
  MtClientShadow& shadow = *queue.shadow;
  if (!shadow.stale && shadow.locked && queue.copies) {
    for (const unsigned array : SetBits(shadow.pending()))
      if (!CopyArray(queue, shadow, array)) break;
  }
  if (shadow.stale || shadow.pending() != 0) return std::nullopt;
  // An array disabled since it was copied is left out: enabled 0b101 and copied 0b011 give 0b001.
  // Zero means that no copy is needed, unlike the empty result above.
  return shadow.enabled & shadow.copied;
}

bool QueueElementsFromCopies(DriverContext& context, uint32_t lent, GLenum mode, GLsizei count, GLenum type,
                             const void* indices) {
  MtQueue& queue = *context.queue;
  const size_t indexBytes = IndexBytes(type);
  if (count <= 0 || indexBytes == 0 || !indices) return false;
  const size_t bytes = static_cast<size_t>(count) * indexBytes;
  if (!FitsOnePacket(queue, sizeof(ElementsRecord), static_cast<int64_t>(bytes))) return false;
  // The last of the checks, all made before `BeginPacket`, so a refusal leaves nothing half
  // written in the ring.
  if (!IndicesInLockedRange(*queue.shadow, type, indices, static_cast<size_t>(count))) return false;
  // Record and indices are rounded separately, so ten bytes of indices take sixteen. The decoder
  // finds them at the same `kElementsRecordBytes`.
  const size_t total = sizeof(MtPacket) + kElementsRecordBytes + RoundToPacket(bytes);
  std::byte* body = WriteHeader(BeginPacket(queue, total), &RunElementsFromCopies, total);
  new (body) ElementsRecord{mode, count, type, lent};
  std::memcpy(body + kElementsRecordBytes, indices, bytes);
  PublishPacket(queue, total);
  return true;
}

bool QueueArrayElementFromCopies(DriverContext& context, uint32_t lent, GLint index) {
  MtQueue& queue = *context.queue;
  if (!queue.shadow->inLockedRange(index)) return false;
  QueueControlPacket<ElementRecord>(queue, &RunElementFromCopies, index, lent);
  return true;
}

void DropArrayCopies(MtQueue& queue) {
  if (queue.copies)
    for (MtArrayCopy& copy : queue.copies->arrays) copy = {};
  // Otherwise later draws would be given a mask of copies that are gone.
  if (queue.shadow) queue.shadow->copied = 0;
}

}  // namespace vek::mt
