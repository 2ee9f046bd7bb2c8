// A Vorn command stream, as dwords, through the GPU model's command processor, over a megabyte of GPU memory that
// starts with a copy of the stream, so that its calls and copies find something.

#include <algorithm>
#include <memory>
#include <vector>

#include "fuzzer.h"
#include "gpu/gpu.h"
#include "hw/chip/vorn/vorn_packets.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  constexpr gpu::GpuAddress kBase = 0x4000'0000;
  std::vector<uint32_t> stream;
  for (fuzz::WordReader words(data, size); !words.empty();) stream.push_back(words.next());
  if (stream.empty()) return 0;

  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = static_cast<uint32_t>(size % 3 == 0 ? 10 : size % 3 == 1 ? 4 : 0), .workers = 1}, faults);
  std::vector<std::byte> memory(1 << 20);
  std::memcpy(memory.data(), stream.data(), std::min(memory.size(), stream.size() * sizeof(uint32_t)));
  gpu.memory().map(kBase, memory);
  gpu.writeRegister(0x8F, static_cast<uint32_t>(kBase));
  const auto processor = gpu.createCommandProcessor(gpu::Engine::Graphics);
  // Only the memory write by which a GPU waits for a signal may hold a stream, here where no other GPU paints one.
  const size_t reached = processor->run(stream, 0);
  fuzz::Require(reached == stream.size() || vorn::pm4::OpcodeOf(stream[reached]) == vorn::pm4::Opcode::MemoryWrite,
                "a Vorn stream was left waiting at a packet that does not wait");
  return 0;
}
