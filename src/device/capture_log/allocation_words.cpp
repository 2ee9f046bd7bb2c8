/*
 * Lays an allocation's description out as the fixed array of words that the log's records are
 * built from; words without a source stay zero.
 */
#include "device/capture_log/allocation_words.h"

namespace vek::device {
namespace {

// Low half first: 0x123456789 becomes 0x23456789, then 0x1.
void Put64(AllocationWords& words, size_t first, uint64_t value) {
  words[first] = static_cast<uint32_t>(value);
  words[first + 1] = static_cast<uint32_t>(value >> 32);
}

bool InVideoMemory(AllocationList list) {
  return list == AllocationList::Video || list == AllocationList::VisibleVideo;
}

}  // namespace

AllocationWords DescribeAllocationWords(const AllocationDescription& description, AllocationList list) {
  AllocationWords words{};
  Put64(words, 0, description.size);
  words[2] = description.handle;
  words[3] = static_cast<uint32_t>(description.gpuAddress);
  Put64(words, 4, description.gpuAddress);
  Put64(words, 8, description.peerAddress);
  // The description keeps no width apart from the pitch, which a display's buffer fills.
  words[10] = description.pitch;
  words[11] = description.pitch;
  words[12] = description.rows;
  words[13] = description.tiling.packed();
  words[17] = static_cast<uint32_t>(description.format);
  // Visible video memory with a processor address gives 0x101, system memory with one 0x100.
  words[18] = (InVideoMemory(list) ? kInVideoMemory : 0) | (description.cpuAddress ? kProcessorVisible : 0);
  // Copies of words 11 and 12, so they must come after those are filled.
  words[22] = words[11];
  words[23] = words[12];
  words[24] = description.sidePitch;
  return words;
}

}  // namespace vek::device
