#pragma once

// The locked client arrays of the profiles that queue draws from them: their locked elements are copied once per lock
// into memory of the queue's own, and the worker lends those copies to the draws in place of the application's memory.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "context/fwd.h"
#include "gl/vertex/client_arrays.h"
#include "vek/gl.h"

namespace vek::mt {

struct MtQueue;

/// The locked elements of an array of client memory, copied when a draw was queued. Only the worker touches them
/// while it runs; they go when the array's next copy arrives or the worker stops.
struct MtArrayCopy {
  std::unique_ptr<std::byte[]> data;
  GLint first = 0;
  uint32_t elementBytes = 0;
};

struct MtArrayCopies {
  MtArrayCopies();
  ~MtArrayCopies();

  std::array<MtArrayCopy, context::kClientArrayCount> arrays;
  /// What the context's arrays held while the copies are lent to a draw.
  std::array<gl::ArrayDescriptor, context::kClientArrayCount> lent;
};

/// Copies the locked elements of every enabled array of client memory that has no copy yet, while the arrays are
/// locked. Then says which copies a draw reads, or none when it would still read the application's memory. Asks for a
/// fresh shadow.
std::optional<uint32_t> CopyLockedArrays(gl::DriverContext& context);

/// Queues a glDrawElements whose client indices and the arrays of `lent` travel as copies. False when it cannot: the
/// indices reach past the locked range or do not fit a packet, and the call must run at once.
bool QueueElementsFromCopies(gl::DriverContext& context, uint32_t lent, GLenum mode, GLsizei count, GLenum type,
                             const void* indices);

/// Queues a glArrayElement that reads the copies of `lent`. False when the element lies outside the locked range.
bool QueueArrayElementFromCopies(gl::DriverContext& context, uint32_t lent, GLint index);

/// Frees the copies once no worker runs.
void DropArrayCopies(MtQueue& queue);

}  // namespace vek::mt
