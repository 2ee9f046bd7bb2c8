#pragma once

namespace vek::platform {

/// The one `T` of the process, which is never destroyed: libraries still call the system while the process exits.
template <class T>
T& Lasting() {
  static T* const instance = new T;
  return *instance;
}

}  // namespace vek::platform
