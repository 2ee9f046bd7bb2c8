/*
 * Reads and writes the capability record as numbered 32-bit words, and builds counter blocks with
 * generated names.
 */
#include "hw/layer_caps.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/assert.h"

namespace vek::hw {

// Overrides address fields by number, so a field added before `draw` would move it off word 36 and
// stop the build here.
static_assert(sizeof(HwCapsWords) == 4 * HwCapsWords::kWordCount);
static_assert(offsetof(HwCapsWords, draw) == 4 * 36);
static_assert(offsetof(HwCapsWords, surface.formats) == 4 * 64);
static_assert(offsetof(HwCapsWords, surface.multisample) == 4 * 162);
static_assert(offsetof(HwCapsWords, state) == 4 * 173);
static_assert(offsetof(HwCapsWords, texture) == 4 * 197);
static_assert(offsetof(HwCapsWords, vertex) == 4 * 216);

uint32_t HwCapsWords::word(uint32_t index) const {
  VEK_ASSERT(index < kWordCount);
  uint32_t value;
  // Copies raw bits, since some words are floats: word 188, `maxPointSize`, comes back as its bit
  // pattern.
  std::memcpy(&value, reinterpret_cast<const std::byte*>(this) + 4 * index, sizeof value);
  return value;
}

void HwCapsWords::setWord(uint32_t index, uint32_t value) {
  VEK_ASSERT(index < kWordCount);
  std::memcpy(reinterpret_cast<std::byte*>(this) + 4 * index, &value, sizeof value);
}

CounterBlockRecord MakeCounterBlock(uint32_t blockId, std::string_view name, uint32_t slotCount, uint32_t counters) {
  CounterBlockRecord record{blockId, std::string(name), slotCount, std::vector<CounterEntry>(counters)};
  for (uint32_t i = 0; i < counters; ++i) {
    char text[32];
    // Formats from `record.name` because a string_view need not end in a null; the result is cut
    // to 31 characters.
    std::snprintf(text, sizeof text, "%s_%03d", record.name.c_str(), static_cast<int>(i));
    record.counters[i].name = text;
  }
  return record;
}

}  // namespace vek::hw
