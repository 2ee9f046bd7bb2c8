#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gpu {

/// What one coordinate contributes to an element's address: offsets add up, and swizzles combine by exclusive or.
struct AddressTerm {
  uint32_t offset = 0;
  uint32_t swizzle = 0;

  friend AddressTerm operator+(AddressTerm a, AddressTerm b) { return {a.offset + b.offset, a.swizzle ^ b.swizzle}; }
};

/// Every tiling is separable: an address is made of one term for each of x, y, the slice and the sample. The offset
/// counts the bytes of one memory channel; the channels take turns group by group, and the swizzle picks one.
struct AddressTables {
  std::vector<AddressTerm> xs, ys, slices, samples;
  uint32_t groupMask = 0;
  uint32_t channelShift = 0;
  uint64_t reach = 0;  ///< No element ends beyond this many bytes.

  size_t address(AddressTerm term) const {
    return size_t{term.offset & ~groupMask} << channelShift | (term.offset & groupMask) | term.swizzle;
  }
};

/// A surface in host memory. Whoever makes one has checked that the coordinates to be used lie in the memory.
struct SurfaceView {
  std::byte* base = nullptr;
  std::shared_ptr<const AddressTables> tables;

  explicit operator bool() const { return base != nullptr; }

  AddressTerm term(uint32_t x, uint32_t y, uint32_t slice) const {
    return tables->xs[x] + tables->ys[y] + tables->slices[slice];
  }
  std::byte* at(AddressTerm term) const { return base + tables->address(term); }
  std::byte* at(AddressTerm pixel, uint32_t sample, uint32_t byte = 0) const {
    return at(pixel + tables->samples[sample] + AddressTerm{byte, 0});
  }
};

}  // namespace vek::gpu
