#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vek {

using OwnedString = std::string;

template <class T>
using DynArray = std::vector<T>;

/// Leaves the elements that a container makes with no value uninitialised, where `std::allocator` would zero them: for
/// room whose every element is written before it is read.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };

  UninitialisedAllocator() = default;
  template <class U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  template <class U, class... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    if constexpr (sizeof...(Arguments) == 0)
      ::new (static_cast<void*>(at)) U;
    else
      ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

/// A vector whose `resize` leaves the new elements as they come.
template <class T>
using UninitialisedVector = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace vek
