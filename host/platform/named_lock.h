#pragma once

#include <string_view>

namespace vek::platform {

/// A lock that every process of this machine sees under one name, as long as they share the root folder. It is held
/// until it is destroyed or its process ends, whichever comes first, so a process that crashes leaves nothing held.
/// Within one process a name is taken once: a second take of a held name fails as another process's would.
class NamedLock {
 public:
  NamedLock() = default;
  /// Takes the lock without waiting; an empty lock when another holder has it or the name is not a plain name.
  static NamedLock TryTake(std::string_view name);

  NamedLock(NamedLock&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  explicit NamedLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace vek::platform
