#include <gtest/gtest.h>

#include <algorithm>

#include "hw/chip/vorn/packet_printer.h"
#include "hw/state_layer.h"
#include "layer_recorder.h"

namespace vek {
namespace {

constexpr ChipFamily kVornFamilies[] = {0, 1, 4, 9, 10, 11, 12, 14, 15};

/// The adapter as the kernel answers it: the memory base, and the pipe class given by bits 1-3 of `pipeConfig`.
DeviceAdapterRecord VornAdapter(uint32_t pipeConfig = 0) {
  DeviceAdapterRecord adapter;
  adapter.registerValues[0] = pipeConfig;
  adapter.registerValues[3] = 0x40000000;
  adapter.memoryBusBits = 128;
  return adapter;
}

struct VornRecorder : Recorder {
  explicit VornRecorder(ChipFamily family, DeviceAdapterRecord adapter = VornAdapter(), size_t dwords = 8192)
      : Recorder(family, 2, dwords, adapter) {}
};

size_t Find(const Words& words, std::initializer_list<uint32_t> run, size_t from = 0) {
  const auto at = std::search(words.begin() + from, words.end(), run.begin(), run.end());
  return at == words.end() ? std::string::npos : static_cast<size_t>(at - words.begin());
}

// The layer and the GPU model share their constants, so these words are spelled out.
TEST(VornLayer, EachFamilyStartsAndEndsItsStreamsWithItsOwnWords) {
  struct Case {
    ChipFamily family;
    size_t prologueDwords;  ///< The defaults and the depth unit's three writes.
    uint32_t depthUnitA;
    uint32_t fifthClosingWrite;  ///< The register of the fifth closing write, by dword.
    uint32_t stateImageBytes;
  };
  constexpr Case kCases[] = {
      {0, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},        {1, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},
      {4, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},        {9, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114},
      {10, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114}, {11, 2 * 38 + 6, 0xC3800, 0x1714 >> 2, 4 * 114},
      {12, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114}, {14, 2 * 30 + 6, 0xC3800, 0x1714 >> 2, 4 * 107},
      {15, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},
  };
  for (const Case& c : kCases) {
    VornRecorder r(c.family);
    const Words start(r.stream.begin(), r.stream.begin() + c.prologueDwords);
    EXPECT_EQ(Words(start.begin(), start.begin() + 4), (Words{0x5C8, 0x8000, 0x1006, 0x01000010})) << c.family;
    EXPECT_EQ(Words(start.end() - 6, start.end()), (Words{0x13C6, 3, 0x13C7, c.depthUnitA, 0x13C4, 0})) << c.family;
    EXPECT_EQ(r.caps.sync.stateImageBytes, c.stateImageBytes) << c.family;
    EXPECT_EQ(r.stream[c.prologueDwords], 0x1002u) << "the state image follows: 0x4008 = 7";

    r.layer.sync.detachCommandBuffer(*r.context);
    const size_t before = r.buffer.written().size();
    const CommandBufferUsage usage = r.layer.sync.closeCommandBuffer(r.buffer);
    const Words closing(r.stream.begin() + before, r.stream.begin() + usage.bytes / 4);
    EXPECT_EQ(closing,
              (Words{0x13C6, 1, 0x1393, 2, 0x13A2, 0, 0x5C8, 0x20000, c.fifthClosingWrite,
                     c.fifthClosingWrite == 0x342C >> 2 ? 1u : 0u, 0x5C8, 0x10000, 0x1180, 0, 0x12F9, 0, 0x1380, 0}))
        << c.family;
  }
}

TEST(VornLayer, FlushesWriteWhatTheirFlagsAsk) {
  VornRecorder r(0), wide(10);
  const SyncEntries& sync = r.layer.sync;
  EXPECT_TRUE(r.record(sync.emitCacheFlushSync, 0u).empty());
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x11Fu), (Words{0x1393, 10, 0x13C6, 3, 0x1040, 0, 0x5C8, 0x20000}));
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x560u)[1], 5u);
  r.layer.sync.emitScanWindow(*r.context, {0, 100, 640, 380}, 1);
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x181u),
            (Words{0x1393, 2, 0x5C8, 0x30000, 0xC6, (480u << 16) | 100 | 0x8000, 0x5C8, 0x80000002}));
  wide.layer.sync.emitScanWindow(*wide.context, {0, 100, 640, 380}, 1);
  EXPECT_EQ(wide.record(wide.layer.sync.emitCacheFlushSync, 0x1A0u),
            (Words{0x5C5, 0, 0x5C8, 0x30000, 0x1B4E, (480u << 16) | 100 | 0x80000000, 0x5C8, 0x80000002}));
  const Words drain = r.record(sync.emitCacheFlushSync, 0x40u);
  EXPECT_EQ(drain.size(), 73u);
  EXPECT_EQ(drain[0], 0x004785C0u);
}

TEST(VornLayer, SelectedWritesRunOnlyOnTheirGpus) {
  VornRecorder r(4);
  const uint32_t write[] = {0x1393, 10};
  EXPECT_EQ(r.record(r.layer.sync.emitPredicatedDwords, std::span<const uint32_t>(write)),
            (Words{0xC0002000, 0x0F000002, 0x1393, 10}));
  EXPECT_EQ(r.layer.sync.setDeviceMask(*r.context, 2u), 15u);
  EXPECT_EQ(r.record(r.layer.sync.emitPredicatedDwords, std::span<const uint32_t>(write))[1], 0x02000002u);
  const SurfaceAddressRef memory{.handle = 7, .address = 0x40100000, .offset = 0x24};
  EXPECT_EQ(r.record(r.layer.sync.emitWaitForSignal, 1u, memory),
            (Words{0xC0002000, 0x01000003, 0xC0012300, 0x40100024, 2}));
  EXPECT_EQ(r.relocations[0].kind, RelocationKind::CopyDestination);
  EXPECT_EQ(r.record(r.layer.sync.emitIndirectBufferCall, memory, 90u),
            (Words{0xC0002000, 0x02000003, 0x000101CC, 0x40100024, 90}));
}

TEST(VornLayer, FlipsKeepTheirAddressesAboveTheMemoryBase) {
  VornRecorder r(0), wide(9);
  SurfaceDescription surface{.memory = {.handle = 3, .address = 0x40200000}};
  surface.levels[0].tiling = {.macro = 1, .micro = 1};
  const Words flip = r.record(r.layer.sync.emitDisplayAddressA, &surface, 1u, 1u);
  const size_t address = Find(flip, {0x89, 0x80200000});
  ASSERT_NE(address, std::string::npos) << vorn::pm4::PrintStream(flip);
  EXPECT_EQ(flip[address - 6], 0xC0021000u);
  EXPECT_EQ(flip[address - 5], 0x1337F44Du);
  EXPECT_EQ(flip[address - 4], 8u) << "the marker's block is its own 4 dwords and the selected write";
  EXPECT_NE(Find(flip, {0x8A, 0x10000000 | 0x200 | 1 << 13 | 1 << 15}), std::string::npos);

  surface.memory.address = 0x40000000 + (1u << 28);
  EXPECT_EQ(Find(r.record(r.layer.sync.emitDisplayAddressA, &surface, 1u, 1u), {0x89}), std::string::npos)
      << "the registers keep 28 bits";
  const Words wideFlip = wide.record(wide.layer.sync.emitDisplayAddressA, &surface, 2u, 0u);
  EXPECT_NE(Find(wideFlip, {0x1A52, 1}), std::string::npos) << vorn::pm4::PrintStream(wideFlip);
  EXPECT_NE(Find(wideFlip, {0x1A44, 1u << 28}), std::string::npos);
}

struct MovedMemory final : StreamPatchClient {
  std::optional<uint64_t> rebaseAddress(uint64_t address) override {
    return address >> 28 == 5 ? std::optional(address + 0x100000) : std::nullopt;
  }
  void adjustScissor(ScissorRecord& record) override { record.displayBox.x += 3; }
  void adjustViewport(ViewportRecord& record) override { record.viewport.x += 3; }
  uint32_t gpuIndex() override { return gpu; }
  uint32_t gpu = 0;
};

TEST(VornStreamPatcher, MovesAddressesAndChoosesEachGpusBlocks) {
  VornRecorder r(4);
  Words stream = {
      0x00011150, 0x50000003,
      0x50000100,                             // two texture offsets with their flag bits
      0x00000832, 0x50000002,                 // a vertex array address at 0x20C8
      0x0000138A, 0x50000000 >> 16 << 5 | 7,  // a colour base, shifted on this family
      0x000013ED, 1,                          // the depth unit says that targets are shifted
      0xC0021000, 0x1337F00D,
      6,          1,
      0xC0002000, 0x0F000000,  // a target block for the second GPU
      0xC0003400, 0x00040004,  // a draw
      0xC0012300, 0x50000040,
      2,
  };
  MovedMemory moved;
  r.layer.sync.patchCommandStream(*r.context, moved, stream, patch_flags::kRelocate);
  EXPECT_EQ(stream[1], 0x50100003u);
  EXPECT_EQ(stream[2], 0x50100100u);
  EXPECT_EQ(stream[4], 0x50100002u);
  EXPECT_EQ(stream[6], 0x50100000u >> 16 << 5 | 7);
  EXPECT_EQ(stream[18], 0x50100040u);

  moved.gpu = 0;
  r.layer.sync.patchCommandStream(*r.context, moved, stream, patch_flags::kSelectGpuBlocks | patch_flags::kDropDraws);
  EXPECT_EQ(stream[9], 0xC0041000u) << "another GPU's block is swallowed";
  EXPECT_EQ(stream[15], 0xC0001000u) << "the draw is dropped";
  moved.gpu = 1;
  r.layer.sync.patchCommandStream(*r.context, moved, stream, patch_flags::kSelectGpuBlocks);
  EXPECT_EQ(stream[9], 0xC0021000u);
}

TEST(VornLayer, DevicesOfTwoFamiliesKeepTheirOwnTables) {
  VornRecorder early(4), wide(10);
  EXPECT_NE(early.caps.sync.stateImageBytes, wide.caps.sync.stateImageBytes);
  EXPECT_EQ(early.caps.surface.format(SurfaceFormat::Vek1N), 0x3C0000u);
  EXPECT_EQ(VornRecorder(0).caps.surface.format(SurfaceFormat::Vek1N), 0u);
  EXPECT_EQ(GetHwFormatCode(10, SurfaceFormat::Rgb10A2), wide.caps.surface.format(SurfaceFormat::Rgb10A2));
  EXPECT_EQ(GetRegisterReadbackTable(11).size(), 6u);
  EXPECT_EQ(GetRegisterReadbackTable(14).size(), 5u);
  EXPECT_EQ(GetRegisterReadbackTable(14).back().slot, 6u);
  EXPECT_EQ(GetRegisterReadbackTable(9).size(), 5u);
  EXPECT_EQ(GetRegisterReadbackTable(15).size(), 4u);
  EXPECT_EQ(GetRegisterReadbackTable(1)[1].index, 117u);
}

}  // namespace
}  // namespace vek
