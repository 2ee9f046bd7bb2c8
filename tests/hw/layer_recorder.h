/*
 * Builds a state layer for one chip family over a command buffer in plain memory and returns the
 * words that a single layer entry appends. Two recorders set up alike can thus be compared word
 * for word.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hw/state_layer.h"

namespace vek {

using Words = std::vector<uint32_t>;

/// A layer of any family whose stream is only looked at. A full buffer starts again in the same storage.
struct Recorder {
  explicit Recorder(ChipFamily family, uint32_t revision = 2, size_t dwords = 8192,
                    hw::DeviceAdapterRecord adapter = {}, const hw::OverrideBlock& overrides = {})
      : stream(dwords) {
    adapter.revision = revision;
    adapter.capabilityLevel = 4;
    hw::CreateHwStateLayer(family, adapter, false, layer, caps, overrides);
    context = layer.createLayerContext();
    begin();
    buffer.setAutoFlush(true);
  }

  void begin() {
    layer.sync.initCommandBuffer(buffer, {stream, relocations});
    const auto flush = [](void* self) {
      ++static_cast<Recorder*>(self)->flushes;
      static_cast<Recorder*>(self)->begin();
    };
    layer.sync.attachCommandBuffer(*context, buffer, {flush, this}, {.handle = 1, .address = 0x40000000});
  }

  // Copies what lies between the buffer's position before and after the call. The entry must fit
  // in the space that is left: a flush calls begin(), which starts again in the same storage, and
  // the two positions would no longer bound the entry's words. `flushes` tells whether that has
  // happened.
  template <class Entry, class... Args>
  Words record(const Entry& entry, Args&&... args) {
    uint32_t* const start = buffer.position();
    entry(*context, std::forward<Args>(args)...);
    return {start, buffer.position()};
  }

  // Declared ahead of the context, so that the context, which this layer creates, is destroyed
  // first.
  hw::HwStateLayer layer;
  hw::HwLayerCaps caps;
  std::unique_ptr<hw::HwLayerContext> context;
  Words stream;
  std::vector<RelocationEntry> relocations = std::vector<RelocationEntry>(600);
  hw::CommandBuffer buffer;
  unsigned flushes = 0;
};

}  // namespace vek
