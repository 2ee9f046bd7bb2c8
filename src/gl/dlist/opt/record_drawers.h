#pragma once

#include <cstdint>

#include "context/fwd.h"

namespace vek::gl {

struct OptimisedListRecord;

// The draws of the records that the optimiser makes. Each does what the commands that it stands for would do, with
// the state as it is at the call.

/// By where the record's buffers are: from GPU memory, with the draw's commands kept while the list's state asks for
/// it, or from the copies in the list's pool when the upload found no GPU memory.
void DrawOptimisedRecord(DriverContext& context, OptimisedListRecord& record);

void DrawOptimisedList(DriverContext& context, OptimisedListRecord& record);
/// Keeps the commands of the draw in the record, and later only runs them again.
void DrawOptimisedListBuffered(DriverContext& context, OptimisedListRecord& record);
/// Through the client-array draw, from arrays of the record's own; the application's arrays stay as they were.
void DrawOptimisedListClientArrays(DriverContext& context, OptimisedListRecord& record);
/// Primitives `first` to `first + count - 1` of a record in GPU memory, for whoever has flushed and validated the
/// state already.
void DrawOptimisedRecordRange(DriverContext& context, OptimisedListRecord& record, uint32_t first, uint32_t count);

}  // namespace vek::gl
