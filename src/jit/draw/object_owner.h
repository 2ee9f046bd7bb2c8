// What owns the JIT contexts of the software vertex path, and the process-wide count of such owners.
#pragma once

#include <cstdint>

namespace vek::jit {

struct JitObjectStore;

/// Told when one of its contexts makes or gives up an object store. Only stores of kind 1 are kept; the answer is
/// always 1.
class JitObjectOwner {
 public:
  static constexpr uint32_t kKeptKind = 1;

  JitObjectOwner();
  virtual ~JitObjectOwner();
  JitObjectOwner(const JitObjectOwner&) = delete;
  JitObjectOwner& operator=(const JitObjectOwner&) = delete;

  virtual uint32_t attachObject(JitObjectStore* store, uint32_t kind) = 0;
  virtual uint32_t detachObject(JitObjectStore* store, uint32_t kind) = 0;

  /// Owners alive in the process.
  static uint32_t LiveCount();
};

}  // namespace vek::jit
