#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "layer_recorder.h"

namespace vek {

/// The adapter as the kernel answers it: the memory base, and the pipe class given by bits 1-3 of `pipeConfig`.
inline hw::DeviceAdapterRecord VornAdapter(uint32_t pipeConfig = 0, uint32_t revision = 2) {
  hw::DeviceAdapterRecord adapter;
  adapter.registerValues[0] = pipeConfig;
  adapter.registerValues[3] = 0x40000000;
  adapter.memoryBusBits = 128;
  adapter.revision = revision;
  return adapter;
}

struct VornRecorder : Recorder {
  explicit VornRecorder(ChipFamily family, hw::DeviceAdapterRecord adapter = VornAdapter(), size_t dwords = 8192)
      : Recorder(family, adapter.revision, dwords, adapter) {}
};

/// Where a run of words starts, or npos.
inline size_t Find(const Words& words, std::initializer_list<uint32_t> run, size_t from = 0) {
  const auto at = std::search(words.begin() + static_cast<ptrdiff_t>(from), words.end(), run.begin(), run.end());
  return at == words.end() ? std::string::npos : static_cast<size_t>(at - words.begin());
}

}  // namespace vek
