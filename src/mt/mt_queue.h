#pragma once

namespace vek {

/// The ring through which calls travel to the worker thread.
struct MtQueue {
  // PENDING(mt): the whole record
};

}  // namespace vek
