#pragma once

#include <array>
#include <cstdint>

#include "device/submit/allocation_lists.h"

namespace vek::device {

/// An allocation as the kernel's description of it reads, word by word: 0-1 the size, 2 the handle, 3 the low address
/// word, 4-5 the GPU address, 8-9 the peer address, 10-13 the surface words (pitch in pixels, width, rows, layout),
/// 17 the format, 18 the placement word, 22-23 surface words 1 and 2 again, 24 the pitch word of a side buffer.
using AllocationWords = std::array<uint32_t, 26>;

/// The placement word's low byte says that the memory lies in video memory, its second byte that the processor
/// reaches it.
inline constexpr uint32_t kInVideoMemory = 0x1;
inline constexpr uint32_t kProcessorVisible = 0x100;

AllocationWords DescribeAllocationWords(const AllocationDescription& description, AllocationList list);

}  // namespace vek::device
