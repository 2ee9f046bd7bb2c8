/*
 * Drives the layer's entry points through a recorder for one chip family at a time, and compares
 * the dwords they write, the layouts they compute and the values they read back with spelled-out
 * numbers. Some entries leave state in the context, such as the scan window, the device mask or
 * the clear values, and later calls on the same recorder use it, so the order of calls inside a
 * test matters. The patcher tests build a stream by hand and let a small client say how addresses
 * and windows move. Layout tests mark the bytes of each element in a map to find overlaps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hw/chip/vorn/target_layouts.h"
#include "hw/chip/vorn/tiling.h"
#include "hw/chip/vorn/vorn_packet_printer.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/packet_values.h"
#include "hw/state_layer.h"
#include "hw/vorn/core/vorn_layer_context.h"
#include "vorn_recorder.h"

namespace vek {
namespace {

// The companion surface test walks this list and expects 14 and 15 to differ from the others, so a
// family added here needs its right answer there too.
constexpr ChipFamily kVornFamilies[] = {0, 1, 4, 9, 10, 11, 12, 14, 15};

// The layer and the GPU model share their constants, so these words are spelled out.
TEST(VornLayer, EachFamilyStartsAndEndsItsStreamsWithItsOwnWords) {
  struct Case {
    ChipFamily family;
    size_t prologueDwords;  ///< The defaults and the depth unit's three writes.
    uint32_t depthUnitA;
    uint32_t fifthClosingWrite;  ///< The register of the fifth closing write, by dword.
    uint32_t stateImageBytes;
  };
  // A register write is a header and one value, so 29 defaults and the three depth writes take 2 *
  // 29 + 6 = 64 dwords. Registers are shifted right by two because headers hold them that way:
  // 0x342C becomes 0xD0B.
  constexpr Case kCases[] = {
      {0, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},        {1, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},
      {4, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},        {9, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114},
      {10, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114}, {11, 2 * 38 + 6, 0xC3800, 0x1714 >> 2, 4 * 114},
      {12, 2 * 36 + 6, 0xC3800, 0x1714 >> 2, 4 * 114}, {14, 2 * 30 + 6, 0xC3800, 0x1714 >> 2, 4 * 107},
      {15, 2 * 29 + 6, 0, 0x342C >> 2, 4 * 107},
  };
  for (const Case& c : kCases) {
    VornRecorder r(c.family);
    // The recorder has written the prologue by the time it is constructed, so it can be read
    // before any entry is called.
    const Words start(r.stream.begin(), r.stream.begin() + c.prologueDwords);
    EXPECT_EQ(Words(start.begin(), start.begin() + 4), (Words{0x5C8, 0x8000, 0x1006, 0x01000010})) << c.family;
    EXPECT_EQ(Words(start.end() - 6, start.end()), (Words{0x13C6, 3, 0x13C7, c.depthUnitA, 0x13C4, 0})) << c.family;
    EXPECT_EQ(r.caps.sync.stateImageBytes, c.stateImageBytes) << c.family;
    EXPECT_EQ(r.stream[c.prologueDwords], 0x1002u) << "the state image follows: 0x4008 = 7";

    r.layer.sync.detachCommandBuffer(*r.context);
    // Taken after the detach, so that words which the detach may write stay out of the comparison.
    // The usage counts bytes from the start of the buffer, and a quarter of it is the end of the
    // closing words in dwords.
    const size_t before = r.buffer.written().size();
    const hw::CommandBufferUsage usage = r.layer.sync.closeCommandBuffer(r.buffer);
    const Words closing(r.stream.begin() + before, r.stream.begin() + usage.bytes / 4);
    // Nine writes of two dwords each. The fifth stands at words 8 and 9, and its value is 1 where
    // its register is 0x342C (families 0, 1, 4 and 15) and 0 for the others.
    EXPECT_EQ(closing,
              (Words{0x13C6, 1, 0x1393, 2, 0x13A2, 0, 0x5C8, 0x20000, c.fifthClosingWrite,
                     c.fifthClosingWrite == 0x342C >> 2 ? 1u : 0u, 0x5C8, 0x10000, 0x1180, 0, 0x12F9, 0, 0x1380, 0}))
        << c.family;
  }
}

TEST(VornLayer, FlushesWriteWhatTheirFlagsAsk) {
  VornRecorder r(0), wide(10);
  const hw::SyncEntries& sync = r.layer.sync;
  EXPECT_TRUE(r.record(sync.emitCacheFlushSync, 0u).empty());
  // The value of the first write follows the flags: 10 for 0x11F here, 5 for 0x560 and 2 for 0x181
  // below.
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x11Fu), (Words{0x1393, 10, 0x13C6, 3, 0x1040, 0, 0x5C8, 0x20000}));
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x560u)[1], 5u);
  r.layer.sync.emitScanWindow(*r.context, {0, 100, 640, 380}, 1);
  EXPECT_EQ(r.record(sync.emitCacheFlushSync, 0x181u),
            (Words{0x1393, 2, 0x5C8, 0x30000, 0xC6, (480u << 16) | 100 | 0x8000, 0x5C8, 0x80000002}));
  wide.layer.sync.emitScanWindow(*wide.context, {0, 100, 640, 380}, 1);
  // The wide family takes the same lines through another register, 0x1B4E, and marks them with the
  // top bit where family 0 uses 0x8000.
  EXPECT_EQ(wide.record(wide.layer.sync.emitCacheFlushSync, 0x1A0u),
            (Words{0x5C5, 0, 0x5C8, 0x30000, 0x1B4E, (480u << 16) | 100 | 0x80000000, 0x5C8, 0x80000002}));
  const Words drain = r.record(sync.emitCacheFlushSync, 0x40u);
  // The header 0x004785C0 holds 0x47 = 71, the count less one, so 72 values follow it and the
  // whole packet takes 73 dwords. Its bit 0x8000 sends them all to the register at dword 0x5C0.
  EXPECT_EQ(drain.size(), 73u);
  EXPECT_EQ(drain[0], 0x004785C0u);
}

TEST(VornLayer, SelectedWritesRunOnlyOnTheirGpus) {
  VornRecorder r(4);
  const uint32_t write[] = {0x1393, 10};
  // With no mask set yet, the block goes to all four GPUs, the 0x0F in the top byte, and its low
  // bits count the two dwords of the write.
  EXPECT_EQ(r.record(r.layer.sync.emitPredicatedDwords, std::span<const uint32_t>(write)),
            (Words{0xC0002000, 0x0F000002, 0x1393, 10}));
  // The call returns the mask that it replaces, here the initial 15, so a caller can put it back
  // later.
  EXPECT_EQ(r.layer.sync.setDeviceMask(*r.context, 2u), 15u);
  EXPECT_EQ(r.record(r.layer.sync.emitPredicatedDwords, std::span<const uint32_t>(write))[1], 0x02000002u);
  const hw::SurfaceAddressRef memory{.handle = 7, .address = 0x40100000, .offset = 0x24};
  // The block is addressed to mask 1 although the device mask is 2, and the indirect call below
  // goes to mask 2 again: the wait leaves the mask that was set alone. The address is the memory's
  // plus its offset, 0x40100000 + 0x24.
  EXPECT_EQ(r.record(r.layer.sync.emitWaitForSignal, 1u, memory),
            (Words{0xC0002000, 0x01000003, 0xC0012300, 0x40100024, 2}));
  EXPECT_EQ(r.relocations[0].kind, RelocationKind::CopyDestination);
  // The header 0x000101CC writes two registers in a row, first the buffer's address and then its
  // length of 90 dwords. With the header they make the three dwords that the mask word counts.
  EXPECT_EQ(r.record(r.layer.sync.emitIndirectBufferCall, memory, 90u),
            (Words{0xC0002000, 0x02000003, 0x000101CC, 0x40100024, 90}));
}

TEST(VornLayer, FlipsKeepTheirAddressesAboveTheMemoryBase) {
  VornRecorder r(0), wide(9);
  hw::SurfaceDescription surface{.memory = {.handle = 3, .address = 0x40200000}};
  // The flip describes the tiling of level 0 to the display, so it is set by hand here, where no
  // layout has been computed.
  surface.levels[0].tiling = {.macro = 1, .micro = 1};
  const Words flip = r.record(r.layer.sync.emitDisplayAddressA, &surface, 1u, 1u);
  // The register gets the distance from the base at 0x40000000, here 0x200000, with the top bit
  // set. The checks below step back from this write: its selection takes two dwords, and the
  // marker's four lie before that.
  const size_t address = Find(flip, {0x89, 0x80200000});
  ASSERT_NE(address, std::string::npos) << vorn::pm4::PrintStream(flip);
  EXPECT_EQ(flip[address - 6], 0xC0021000u);
  EXPECT_EQ(flip[address - 5], 0x1337F44Du);
  EXPECT_EQ(flip[address - 4], 8u) << "the marker's block is its own 4 dwords and the selected write";
  EXPECT_NE(Find(flip, {0x8A, 0x10000000 | 0x200 | 1 << 13 | 1 << 15}), std::string::npos);

  // This lies 1 << 28 bytes above the base, one more than 28 bits can hold, so the flip must leave
  // the address register out instead of writing a cut value.
  surface.memory.address = 0x40000000 + (1u << 28);
  EXPECT_EQ(Find(r.record(r.layer.sync.emitDisplayAddressA, &surface, 1u, 1u), {0x89}), std::string::npos)
      << "the registers keep 28 bits";
  // Uses the address that was just raised: the wide family has no such limit here and writes the
  // full distance, 1 << 28.
  const Words wideFlip = wide.record(wide.layer.sync.emitDisplayAddressA, &surface, 2u, 0u);
  EXPECT_NE(Find(wideFlip, {0x1A52, 1}), std::string::npos) << vorn::pm4::PrintStream(wideFlip);
  EXPECT_NE(Find(wideFlip, {0x1A44, 1u << 28}), std::string::npos);
}

// The patcher's view of memory that has moved and of a window that has shifted three pixels to the
// right. The tests change `gpu` between passes to patch one stream for different GPUs.
struct MovedMemory final : hw::StreamPatchClient {
  std::optional<uint64_t> rebaseAddress(uint64_t address) override {
    // Claims the addresses from 0x50000000 to 0x5FFFFFFF and moves them up by 1 MB. For others it
    // gives nullopt, so a value that was wrongly taken for an address is not turned into another.
    return address >> 28 == 5 ? std::optional(address + 0x100000) : std::nullopt;
  }
  void adjustScissor(hw::ScissorRecord& record) override { record.displayBox.x += 3; }
  void adjustViewport(hw::ViewportRecord& record) override { record.viewport.x += 3; }
  uint32_t gpuIndex() override { return gpu; }
  uint32_t gpu = 0;
};

TEST(VornStreamPatcher, MovesAddressesAndChoosesEachGpusBlocks) {
  VornRecorder r(4);
  // A colour target with a large layout holds its address in units of 2 KB; one on no 64 KB boundary keeps its low
  // bits. The depth target has no layout and holds its plain address.
  Words stream = {
      0x00011150, 0x50000003,
      0x50000100,                    // two texture offsets with their flag bits
      0x00000832, 0x50000002,        // a vertex array address at 0x20C8
      0x0000138A, 0x50000800 >> 11,  // a colour base, shifted on this family
      0x000013B6, 0x02F05221,        // the colour unit's layout words
      0x000013C8, 0x50000020,        // a depth base
      0x000013ED, 1,                 // the depth unit's layout control bit, with no layout
      0xC0021000, 0x1337F00D,
      6,          1,
      0xC0002000, 0x0F000000,  // a target block for the second GPU
      0xC0003400, 0x00040004,  // a draw
      0xC0012300, 0x50000040,
      2,
  };
  MovedMemory moved;
  // Relocation runs alone first, so the expected addresses do not depend on which GPU's blocks are
  // kept. The shifted base shows the units: 0x50000800 >> 11 is 0xA0001, and a move of 1 MB adds
  // 0x200 to it, not 0x100000.
  r.layer.sync.patchCommandStream(*r.context, moved, stream, hw::patch_flags::kRelocate);
  EXPECT_EQ(stream[1], 0x50100003u);
  EXPECT_EQ(stream[2], 0x50100100u);
  EXPECT_EQ(stream[4], 0x50100002u);
  EXPECT_EQ(stream[6], 0x50100800u >> 11);
  EXPECT_EQ(stream[10], 0x50100020u);
  EXPECT_EQ(stream[22], 0x50100040u);

  moved.gpu = 0;
  // Patches the same stream in place a second time. The block's marker holds its length, 6, and
  // its GPU, 1, and this pass is for GPU 0.
  r.layer.sync.patchCommandStream(*r.context, moved, stream,
                                  hw::patch_flags::kSelectGpuBlocks | hw::patch_flags::kDropDraws);
  // The marker's header now counts 5 values, so it runs over the selection behind it up to the 6
  // dwords that the marker gives as its length.
  EXPECT_EQ(stream[13], 0xC0041000u) << "another GPU's block is swallowed";
  // The draw becomes a filler packet of the same length, so nothing behind it has to move.
  EXPECT_EQ(stream[19], 0xC0001000u) << "the draw is dropped";
  moved.gpu = 1;
  r.layer.sync.patchCommandStream(*r.context, moved, stream, hw::patch_flags::kSelectGpuBlocks);
  // For its own GPU the marker shrinks back to its three values and the block is live again. A
  // stream can therefore be patched for one GPU after another, as long as the marker's length word
  // stays intact.
  EXPECT_EQ(stream[13], 0xC0021000u);
}

/// Memory that starts on a 2 KB boundary only, as a target sub-allocated in a larger block does, and moves.
struct SubAllocatedMemory final : hw::StreamPatchClient {
  // The move is a whole number of units in both families, 4 units of 2 KB or 128 of 64 bytes, so
  // the shifted result has no remainder.
  static constexpr uint64_t kStart = 0x50000800, kBytes = 0x10000, kMove = 0x2000;
  std::optional<uint64_t> rebaseAddress(uint64_t address) override {
    // One unsigned comparison covers both ends, as an address below the start wraps to a huge
    // distance. An address rounded down to the 64 KB boundary, 0x50000000, is refused, which shows
    // a patcher that has lost the low bits.
    return address - kStart < kBytes ? std::optional(address + kMove) : std::nullopt;
  }
  void adjustScissor(hw::ScissorRecord&) override {}
  void adjustViewport(hw::ViewportRecord&) override {}
  uint32_t gpuIndex() override { return 0; }
};

TEST(VornStreamPatcher, MovesShiftedTargetsThatLieOffTheBoundaryOfTheirUnits) {
  for (const ChipFamily family : {4u, 10u}) {
    VornRecorder r(family);
    const uint32_t shift = family == 4 ? 11 : 6;
    const uint32_t layout = family == 4 ? 0x000013B6 : 0x000011B2;  // the colour unit's first or second form
    // The base comes before the layout words that tell how to read it, so it can't be judged
    // alone. For family 4 the value is 0xA0001 in units of 2 KB, for family 10 it is 0x1400020 in
    // units of 64 bytes.
    Words stream = {0x0000138A, static_cast<uint32_t>(SubAllocatedMemory::kStart >> shift),
                    layout,     0x02F05220,
                    0xC0003400, 0x00040004};
    SubAllocatedMemory moved;
    r.layer.sync.patchCommandStream(*r.context, moved, stream, hw::patch_flags::kRelocate);
    // A move of 0x2000 adds 4 for family 4 and 0x80 for family 10.
    EXPECT_EQ(stream[1], (SubAllocatedMemory::kStart + SubAllocatedMemory::kMove) >> shift) << family;
  }
}

TEST(VornLayer, DevicesOfTwoFamiliesKeepTheirOwnTables) {
  // Both devices must be alive at once: tables shared between them would show the values of the
  // one made last.
  VornRecorder early(4), wide(10);
  EXPECT_NE(early.caps.sync.stateImageBytes, wide.caps.sync.stateImageBytes);
  EXPECT_EQ(early.caps.surface.format(SurfaceFormat::Vek1N), 0x3C0000u);
  EXPECT_EQ(VornRecorder(0).caps.surface.format(SurfaceFormat::Vek1N), 0u);
  // The free function has to agree with the device's own table, as callers may ask either.
  EXPECT_EQ(hw::GetHwFormatCode(10, SurfaceFormat::Rgb10A2), wide.caps.surface.format(SurfaceFormat::Rgb10A2));
  EXPECT_EQ(hw::GetRegisterReadbackTable(11).size(), 6u);
  EXPECT_EQ(hw::GetRegisterReadbackTable(14).size(), 5u);
  // A slot is not the entry's position in the table: the last of these five entries is at position
  // 4 but names slot 6.
  EXPECT_EQ(hw::GetRegisterReadbackTable(14).back().slot, 6u);
  EXPECT_EQ(hw::GetRegisterReadbackTable(9).size(), 5u);
  EXPECT_EQ(hw::GetRegisterReadbackTable(15).size(), 4u);
  EXPECT_EQ(hw::GetRegisterReadbackTable(1)[1].index, 117u);
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

using vorn::TiledElementAddress;

/// The layer's own view of a laid-out level: every element that the layout holds, each at its own place inside it.
struct LayoutCheck {
  // Both start true and are cleared by the first element that breaks them; nothing sets them
  // again.
  bool oneToOne = true;
  bool inside = true;
};

// Places the elements of level 0 one by one and marks their bytes in a map of the layout's size. A
// null block means the plain tilings; with a block, its words describe the placement and each
// sample is checked too. Bytes that no element takes are not reported, as padding is allowed.
LayoutCheck CheckLayout(const hw::SurfaceLayoutRequest& request, const hw::SurfaceLayoutResult& result,
                        const hw::SurfaceLevelRecord& level, const hw::FormatBlock* block) {
  const uint32_t b = GetSurfaceFormatInfo(request.format).bytesPerElement();
  vorn::AddressDescriptor descriptor{};
  if (block != nullptr) std::copy(block->words.begin(), block->words.end(), descriptor.begin());
  // Pitch and tiling come from the level, not from the request, because the layout may widen the
  // one and drop the other, as small levels do.
  vorn::ElementPlace place{.elementBytes = b,
                           .pitch = level.pitch,
                           .tilingWord = level.tiling.packed(),
                           .samples = request.samples,
                           .descriptor = block != nullptr ? &descriptor : nullptr,
                           .multisampleFlag = block != nullptr && request.samples > 1 ? 4u : 0u};
  std::vector<bool> used(result.size, false);
  LayoutCheck check;
  const uint32_t bytes = b;
  // The row loop stops on the first fault, but the row in which it is found still runs to its end,
  // so a result can report both faults together.
  for (uint32_t y = 0; y < request.height && check.oneToOne && check.inside; ++y) {
    for (uint32_t x = 0; x < request.width; ++x) {
      place.x = x;
      place.y = y;
      // The large layouts' other samples lie in the bits that a pixel's address leaves free.
      const uint32_t samples = block != nullptr ? request.samples : 1;
      for (uint32_t s = 0; s < samples; ++s) {
        // For sample 0 the added stride is zero, so plain layouts use the element's address as it
        // is.
        const uint64_t address = TiledElementAddress(place) + s * vorn::LargeLayoutSampleStride(b);
        // The end is tested before the map is touched, so a bad address can't index past it.
        if (address + bytes > result.size) {
          check.inside = false;
          break;
        }
        for (uint32_t i = 0; i < bytes; ++i) {
          if (used[address + i]) check.oneToOne = false;
          used[address + i] = true;
        }
      }
    }
  }
  return check;
}

TEST(VornSurfaces, EveryLayoutHoldsEachElementOnceInsideItsSize) {
  constexpr SurfaceFormat kFormats[] = {SurfaceFormat::Luminance8, SurfaceFormat::B5G6R5, SurfaceFormat::Rgba8,
                                        SurfaceFormat::Rgba16, SurfaceFormat::Rgba32F};
  for (ChipFamily family : {0u, 10u}) {
    VornRecorder r(family);
    for (SurfaceFormat format : kFormats) {
      for (uint32_t tiling = 0; tiling < 6; ++tiling) {
        for (uint32_t samples : {1u, 2u, 4u, 6u}) {
          // The six tilings split into macro = tiling / 3 and micro = tiling % 3, so 5 is a macro
          // layout with micro mode 2.
          hw::SurfaceLayoutRequest request{
              .format = format,
              .usage = samples > 1 ? hw::SurfaceUsage::ColorTarget : hw::SurfaceUsage::Texture,
              .width = 300,
              .height = 70,
              .samples = samples,
              .tiling = {.macro = static_cast<uint8_t>(tiling / 3), .micro = static_cast<uint8_t>(tiling % 3)}};
          hw::SurfaceLevels levels{};
          const hw::SurfaceLayoutResult result = r.layer.surface.computeSurfaceLayout(*r.context, request, levels);
          // A size of 0 means a refused layout, as for the cube with 8 samples below, and stops
          // the test before the map is built.
          ASSERT_NE(result.size, 0u);
          const LayoutCheck check = CheckLayout(request, result, levels[0], nullptr);
          EXPECT_TRUE(check.oneToOne && check.inside)
              << family << ' ' << static_cast<int>(format) << " tiling " << tiling << " samples " << samples
              << (check.inside ? " overlaps" : " leaves its size");
        }
      }
    }
  }
}

TEST(VornSurfaces, SmallLevelsDropMacroTilesAndCubesKeepTheirFaces) {
  VornRecorder r(0);
  hw::SurfaceLevels levels{};
  hw::SurfaceLayoutRequest request{.format = SurfaceFormat::Rgba8,
                                   .usage = hw::SurfaceUsage::Texture,
                                   .width = 8,
                                   .height = 8,
                                   .levelCount = 2,
                                   .tiling = {.macro = 1, .micro = 0}};
  // Macro tiles are asked for, but a level of 8 x 8 is too small for them, so the layout writes
  // back the tiling that it really used. Whoever addresses the level must read it from there.
  r.layer.surface.computeSurfaceLayout(*r.context, request, levels);
  EXPECT_EQ(levels[0].tiling.macro, 0);
  EXPECT_EQ(levels[1].tiling.macro, 0);
  EXPECT_EQ(levels[1].offset, levels[0].sliceBytes);

  request = {.format = SurfaceFormat::Rgba8,
             .shape = hw::SurfaceShape::Cube,
             .width = 64,
             .height = 64,
             .depth = 6,
             .levelCount = 2};
  const uint64_t size = r.layer.surface.computeSurfaceLayout(*r.context, request, levels).size;
  // The six faces of a level lie together, so level 1 starts after six slices of level 0 and the
  // size ends after six slices of level 1.
  EXPECT_EQ(levels[1].offset, 6ull * levels[0].sliceBytes);
  EXPECT_EQ(size, levels[1].offset + 6ull * levels[1].sliceBytes);
  request.samples = 8;
  // Eight samples are not supported, and the refusal shows as a size of 0.
  EXPECT_EQ(r.layer.surface.computeSurfaceLayout(*r.context, request, levels).size, 0u);
}

TEST(VornSurfaces, CopiesGoInGroupsOfTheirOwn) {
  VornRecorder r(0);
  const hw::SurfaceAddressRef from{.handle = 2, .address = 0x40100000}, to{.handle = 3, .address = 0x40300010};
  const Words copy = r.record(r.layer.surface.copyMemoryCp, 5000, from, to);
  // The copy is drawn as rectangles of bytes, 1024 to a row. The first blit takes 0x0400 x 4 =
  // 4096 bytes, the second the remaining 904 = 0x388 in one row, with both addresses moved on by
  // 0x1000. The destination's low bits, 0x10, are not in its offset but in the blit's position,
  // 0x100000, that is x = 16.
  EXPECT_EQ(copy,
            (Words{0xC0002000, 0x0F000010, 0x051B, 0x52CC32F3, 0x0001056B, 0x40100000, 1024, 0x05C1,   0,
                   0x00010501, 0x40300000, 1024,   0x05C0,     0,          0xC0021B00, 0,    0x100000, 0x04000004,
                   0xC0002000, 0x0F000010, 0x051B, 0x52CC32F3, 0x0001056B, 0x40101000, 1024, 0x05C1,   0,
                   0x00010501, 0x40301000, 1024,   0x05C0,     0,          0xC0021B00, 0,    0x100000, 0x03880001}));
  EXPECT_EQ(r.relocations[0].kind, RelocationKind::CopySource);
  // Source and destination are recorded in the order of their address words in the group, and the
  // destination is marked as written.
  EXPECT_EQ(r.relocations[1].kind, RelocationKind::CopyDestination);
  EXPECT_EQ(r.relocations[1].written, 1u);

  // A recorder with little room and a copy of a gigabyte: the packets can't fit, so the copy must
  // flush again and again on its way.
  VornRecorder small(0, VornAdapter(), 2000);
  small.layer.surface.copyMemoryCp(*small.context, uint64_t{1} << 30, from, to);
  EXPECT_GE(small.flushes, 20u) << "each megabyte checks its room first";
}

TEST(VornSurfaces, ClearValuesArePackedForTheirFormat) {
  VornRecorder r(0), wide(10);
  // Alpha is the top byte for this format, then red, green and blue. Half of 255 is 127.5 and is
  // cut to 0x7F, not rounded up.
  EXPECT_EQ(r.record(r.layer.surface.setColorClearValue, SurfaceFormat::Bgra8, hw::HwVector{1, 0.5f, 0, 1}),
            (Words{0x1385, 0xFFFF7F00}));
  // Red and blue change places against Bgra8. A NaN becomes 0, and the 2 in alpha is clamped to 1,
  // so it packs as 0xFF.
  EXPECT_EQ(r.record(r.layer.surface.setColorClearValue, SurfaceFormat::Rgba8, hw::HwVector{1, 0.5f, NAN, 2}),
            (Words{0x1385, 0xFF007FFF}));
  // Red fills the low ten bits, 0x3FF, and alpha the top two, 0xC0000000.
  EXPECT_EQ(wide.record(wide.layer.surface.setColorClearValue, SurfaceFormat::Rgb10A2, hw::HwVector{1, 0, 0, 1})[1],
            0xC00003FFu);
  // This format has no packed clear value, so nothing may be written for it.
  EXPECT_TRUE(r.record(r.layer.surface.setColorClearValue, SurfaceFormat::Rgba16F, hw::HwVector{}).empty());

  struct Case {
    SurfaceFormat format;
    float depth;
    uint8_t stencil;
    uint32_t value;
  };
  // Depth takes the upper 24 bits and stencil the low byte: 1.0 and 7 give 0xFFFFFF07. The 16-bit
  // formats repeat their value in both halves, so 0.5 as a half float, 0x3800, becomes 0x38003800.
  constexpr Case kCases[] = {{SurfaceFormat::Depth24Stencil8, 1.0f, 7, 0xFFFFFF07},
                             {SurfaceFormat::Depth24X8, 0.5f, 0, 0x80000000},
                             {SurfaceFormat::Depth16, 1.0f, 0, 0xFFFFFFFF},
                             {SurfaceFormat::Depth16F, 0.5f, 0, 0x38003800}};
  for (const Case& c : kCases)
    EXPECT_EQ(r.record(r.layer.surface.setDepthTileClearValues, c.format, c.depth, c.stencil),
              (Words{0x13CA, c.value}));

  const hw::CompanionBlock hierarchy{
      .kind = hw::CompanionKind::HierarchicalDepth, .memory = {.address = 0x40400000}, .storageSize = 4096};
  // The clear depth must be set before the fill, which takes its value from the context: 1.0 fills
  // with ones here and 0.0 with zeros below. The words of the set itself are not recorded for
  // comparison.
  r.layer.surface.setDepthTileClearValues(*r.context, SurfaceFormat::Depth24X8, 1.0f, 0);
  // The size goes in as dwords, 4096 / 4 = 1024. The fill waits behind two writes that stand
  // outside the selected block.
  EXPECT_EQ(r.record(r.layer.surface.fillAuxSurface, hierarchy, std::span<std::byte>(), true, false),
            (Words{0x13C6, 3, 0x5C8, 0x20000, 0xC0002000, 0x0F000004, 0xC0023700, 0x40400000, 1024, 0xFFFFFFFF}));
  r.layer.surface.setDepthTileClearValues(*r.context, SurfaceFormat::Depth24X8, 0.0f, 0);
  EXPECT_EQ(r.record(r.layer.surface.fillAuxSurface, hierarchy, std::span<std::byte>(), true, false).back(), 0u);
  EXPECT_TRUE(r.record(r.layer.surface.fillAuxSurface, hierarchy, std::span<std::byte>(), false, false).empty());
  const hw::CompanionBlock tiles{
      .kind = hw::CompanionKind::ColorTile, .memory = {.address = 0x40500000}, .storageSize = 64};
  // Color tiles are cleared to 0 whatever the depth clear value is, and 64 bytes count as 16
  // dwords.
  EXPECT_EQ(r.record(r.layer.surface.fillAuxSurface, tiles, std::span<std::byte>(), true, false),
            (Words{0x1393, 10, 0xC0023800, 0x40500000, 16, 0}));
}

TEST(VornSurfaces, FamiliesWithoutThemHaveNoHierarchyOrColorTiles) {
  const hw::SurfaceDescription target{.width = 100, .height = 60};
  for (ChipFamily family : kVornFamilies) {
    VornRecorder r(family);
    for (hw::CompanionKind kind :
         {hw::CompanionKind::DepthTile, hw::CompanionKind::HierarchicalDepth, hw::CompanionKind::ColorTile}) {
      hw::SurfaceDescription described;
      const hw::AuxSurfaceLayout layout =
          r.layer.surface.computeAuxSurfaceLayout(*r.context, {.kind = kind, .target = &target}, described);
      // Depth tiles exist in each of these families, while 14 and 15 answer the other two kinds
      // with a size of 0. Callers have to take that as "not available" and not as an error.
      const bool none = (family == 14 || family == 15) && kind != hw::CompanionKind::DepthTile;
      EXPECT_EQ(layout.size == 0, none) << family << ' ' << static_cast<int>(kind);
    }
  }
  VornRecorder r(0);
  hw::SurfaceDescription described;
  EXPECT_EQ(r.layer.surface.computeAuxSurfaceLayout(*r.context, {.target = &target}, described).size, 16u * 28 / 4)
      << "100 x 60 pixels take 112 x 64 in tiles of 16, and each 4 x 4 pixels a byte of four bits";
}

/// Also where the write says that its bytes lie, as only those go back from a staging copy.
TEST(VornSurfaces, TiledPixelsReadBackWhereTheyWereWritten) {
  VornRecorder r(4);
  hw::SurfaceLayoutRequest request{.format = SurfaceFormat::Rgba16,
                                   .usage = hw::SurfaceUsage::Texture,
                                   .width = 100,
                                   .height = 40,
                                   .tiling = {.macro = 1, .micro = 1}};
  hw::SurfaceDescription surface;
  // The pixel access works from the description alone, so it needs both the shape from the request
  // and the levels that the layout call fills in next.
  hw::TakeRequestedShape(surface, request);
  const uint64_t size = r.layer.surface.computeSurfaceLayout(*r.context, request, surface.levels).size;
  std::vector<std::byte> memory(size);
  std::vector<uint64_t> pixels(30 * 20), back(30 * 20);
  // The factor gives each of the 600 pixels a value of its own, so two swapped pixels show in the
  // comparison.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i * 0x0101010101ull;
  hw::WrittenBytes written;
  hw::MappedPixelAccess access{.direction = hw::PixelDirection::Write,
                               .surface = &surface,
                               .mapped = memory.data(),
                               .pixels = reinterpret_cast<std::byte*>(pixels.data()),
                               .rect = {7, 3, 30, 20},
                               .written = &written};
  r.layer.surface.accessDepthStencilPixels(*r.context, access);
  // A byte outside the reported range must still be the zero that it started as; a change there
  // would be lost when only the range is copied back. The range may hold bytes of pixels that were
  // not written, so zeros inside it are no fault.
  for (size_t i = 0; i < memory.size(); ++i) {
    const bool inside = i >= written.first && i < written.end;
    EXPECT_TRUE(inside || memory[i] == std::byte{0}) << "byte " << i;
  }
  // The same access is turned round for the read, which writes nothing into the surface and so has
  // no range to report.
  access.written = nullptr;
  access.direction = hw::PixelDirection::Read;
  access.pixels = reinterpret_cast<std::byte*>(back.data());
  r.layer.surface.accessDepthStencilPixels(*r.context, access);
  EXPECT_EQ(back, pixels);
  uint64_t first;
  std::memcpy(&first,
              memory.data() + vorn::TiledElementAddressSwizzled(7, 3, 0, 8, surface.levels[0].pitch,
                                                                {true, vorn::MicroMode::Tiled}),
              8);
  EXPECT_EQ(first, 0u);
  // At 8 bytes an element, 16 x 16 elements make 2048 bytes.
  EXPECT_EQ(r.layer.surface.getMacroTileWidth(*r.context, surface, 0), 16u);
  EXPECT_EQ(r.layer.surface.getMacroTileHeight(*r.context, surface, 0), 16u);
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// Turns pairs of block and counter into the flat selection that the entries take. Each block owns
// a run of kCounterSelectionSlots places, filled in the order of the pairs, and the others hold
// kNoCounter. Blocks must be below 12, and a block must not get more pairs than it has places, or
// the next one would land in the following block.
hw::HwCounterSelection Select(std::initializer_list<std::pair<uint32_t, uint32_t>> blockCounters) {
  hw::HwCounterSelection selection;
  selection.fill(hw::kNoCounter);
  std::array<uint32_t, 12> next{};
  for (const auto& [block, counter] : blockCounters)
    selection[block * hw::kCounterSelectionSlots + next[block]++] = counter;
  return selection;
}

TEST(VornCounters, BlocksAreNamedAndSizedByClass) {
  // Family 11 takes its pipes from the adapter, so its record is changed in a lambda before the
  // recorder is built from it.
  const VornRecorder early(0), middle(4), wide(10), eleven(11, [] {
    hw::DeviceAdapterRecord adapter = VornAdapter(7 << 1);
    adapter.registerValues[5] = 0b1011;
    return adapter;
  }());
  ASSERT_EQ(early.caps.counterBlocks.size(), 12u);
  EXPECT_EQ(early.caps.counterBlocks[6].counters.size(), 23u);
  EXPECT_EQ(middle.caps.counterBlocks[6].counters.size(), 67u);
  EXPECT_EQ(wide.caps.counterBlocks[10].counters.back().name, "RB3D_063");
  // A block without counters keeps its place in the list, so block 10 is still found by its index.
  EXPECT_TRUE(wide.caps.counterBlocks[7].counters.empty()) << "family 10 counts nothing in its shader unit";
  EXPECT_EQ(eleven.caps.counterBlocks[7].counters.size(), 39u);
  const hw::CounterBlockRecord& constants = eleven.caps.counterBlocks.back();
  EXPECT_EQ(constants.blockId, 127u);
  EXPECT_EQ((std::array{constants.counters[0].value, constants.counters[1].value, constants.counters[2].value}),
            (std::array{11u, 4u, 3u}));
}

TEST(VornCounters, SelectionsShareSlotsAndKeepTheirLimits) {
  VornRecorder r(0);
  std::vector<std::byte> memory(4096);
  const hw::ResultMemory results{{.handle = 5, .address = 0x40600000}, memory.data()};
  const hw::CounterEntries& counters = r.layer.counters;

  auto set = counters.createPerfMonitor(*r.context, Select({{4, 7}, {4, 7}, {8, 2}}), results);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->registerCount, 2u) << "the same scan-converter counter twice takes one slot";
  // A refusal gives back no set, and the one made above stays usable, as the calls below go on
  // with it.
  EXPECT_FALSE(counters.createPerfMonitor(*r.context, Select({{2, 1}, {2, 2}, {2, 3}, {2, 4}}), results));
  EXPECT_TRUE(counters.reselectCounters(*r.context, *set, Select({{2, 1}, {2, 2}, {2, 3}, {2, 4}})));
  // No block has more than two counters here, yet the selection as a whole is refused.
  EXPECT_FALSE(counters.reselectCounters(*r.context, *set, Select({{4, 1}, {5, 2}, {6, 3}, {7, 4}, {7, 5}})));

  // Selecting again after a refusal must work. The two counters left, 9 of block 2 and 3 of block
  // 8, are the ones that the rest of the test follows.
  ASSERT_TRUE(counters.reselectCounters(*r.context, *set, Select({{2, 9}, {8, 3}})));
  // The offsets must be given out before the start and the sample, which write the result
  // addresses into the stream.
  counters.assignResultOffsets(*r.context, *set);
  const Words start = r.record(counters.emitCounterStart, *set);
  // The selected counter sits in the low bits over 0xC0: counter 9 gives 0xC9, and counter 3 of
  // the other block gives 0xC3.
  EXPECT_NE(Find(start, {0x109B, 0xC9}), std::string::npos) << vorn::pm4::PrintStream(start);
  EXPECT_NE(Find(start, {0x13D9, 0xC3}), std::string::npos);
  const Words sample = r.record(counters.emitCounterSample, *set);
  EXPECT_NE(Find(sample, {0x201C8, 0x4240, 0x40600000, 0x84000004}), std::string::npos)
      << "the assembly counters are read first";
  // Each block's registers are copied four dwords at a time, so the second block's results begin
  // 16 bytes after the first's.
  EXPECT_NE(Find(sample, {0x201C8, 0x4F68, 0x40600010, 0x84000004}), std::string::npos);
  EXPECT_EQ(Words(sample.end() - 3, sample.end()), (Words{0xC0012200, 254, 0}));

  // Stands in for the GPU's copy: dword 0 is the first counter of block 2, and dword 4, at byte
  // 16, the first of block 8.
  const uint32_t counted[] = {41, 0, 0, 0, 17};
  std::memcpy(memory.data(), counted, sizeof counted);
  hw::CounterResults values;
  counters.readCounterResults(*r.context, *set, values);
  // Results come back at the places of the selection, not in the order of memory, so a caller can
  // read them with the index it selected by.
  EXPECT_EQ(values[2 * hw::kCounterSelectionSlots], 41u);
  EXPECT_EQ(values[8 * hw::kCounterSelectionSlots], 17u);
}

TEST(VornQueries, EachPipeStoresItsCount) {
  struct Case {
    uint32_t pipeConfig, pipeMask;
    uint32_t select;  ///< The register that picks the pipe, by dword.
    uint32_t pipes;
  };
  // Without a mask the pipe config decides, and 7 << 1 means four pipes. A mask that is not zero
  // wins over it and is picked through another register: 0b111 leaves three.
  constexpr Case kCases[] = {{0, 0, 0x42C8 >> 2, 1}, {7 << 1, 0, 0x42C8 >> 2, 4}, {7 << 1, 0b111, 0x4BE8 >> 2, 3}};
  for (const Case& c : kCases) {
    hw::DeviceAdapterRecord adapter = VornAdapter(c.pipeConfig);
    adapter.registerValues[5] = c.pipeMask;
    VornRecorder r(11, adapter);
    std::vector<std::byte> memory(r.layer.query.getQueryMemorySize(*r.context, 2).size);
    // Two results of 16 bytes for each pipe: 32 bytes for one pipe and 128 for four.
    EXPECT_EQ(memory.size(), 32u * c.pipes);
    hw::LayerOcclusionQuery query{.memory = {{.handle = 4, .address = 0x40700000}, memory.data()}};
    // The index, 1, is given at the start only; the end below stores to the second result without
    // being told again, so a begin has to come first.
    EXPECT_EQ(r.record(r.layer.query.beginOcclusionQuery, query, 1u, std::span<hw::TargetBlockSet>()),
              (Words{0x13D6, 0}));
    const Words end = r.record(r.layer.query.endOcclusionQuery, query, std::span<hw::TargetBlockSet>());
    // The pipe is picked by a bit, 1 for the first, and its address is written next. The second
    // result starts behind the first one's pipes, at 16 * pipes.
    const size_t first = Find(end, {c.select, 1, 0x13D7, 0x40700000 + 16 * c.pipes});
    ASSERT_NE(first, std::string::npos) << c.pipes << '\n' << vorn::pm4::PrintStream(end);
    // Picking a pipe and giving its address are two writes of two dwords, so the block counts 4
    // dwords for each pipe.
    EXPECT_EQ(end[first - 1], 0x0F000000u | 4 * c.pipes);
    for (uint32_t pipe = 0; pipe < c.pipes; ++pipe) {
      const uint32_t count = 10 * (pipe + 1);
      // Written at 16-byte steps from the start of the second result, as each pipe would store its
      // own count.
      std::memcpy(memory.data() + 16 * (c.pipes + pipe), &count, 4);
    }
    // The sum of 10, 20 and so on over n pipes is 5 * n * (n + 1): 10 for one pipe, 60 for three
    // and 100 for four.
    EXPECT_EQ(r.layer.query.getOcclusionResult(*r.context, query, 1u), 5u * c.pipes * (c.pipes + 1));
    EXPECT_EQ(r.buffer.relocations().back().kind, RelocationKind::OcclusionResult);
  }
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

/// Large multisampled targets follow the adapter's banks and channels, as the kernel reports them.
TEST(VornSurfaces, LargeLayoutsHoldEachPixelOnceInsideTheirSize) {
  struct Case {
    ChipFamily family;
    uint32_t pipeConfig;
    uint32_t memoryA, memoryB;
    uint32_t busBits;
    uint32_t samples;
  };
  // Banks at bits 16 and 12 with a channel at 8 interleave; four channels give each bit to x or y.
  constexpr Case kCases[] = {
      {4, 3 << 1, 11 << 12 | 7 << 16 | 3, 0, 128, 2},
      {4, 3 << 1, 11 << 12 | 7 << 16 | 3, 0, 128, 4},
      {14, 3 << 1, 11 << 12 | 7 << 16 | 3, 0, 128, 4},
      {4, 0, 4 << 12 | 5 << 16 | 6 | 7 << 4, 0, 256, 2},
      {4, 0, 4 << 12 | 5 << 16 | 6 | 7 << 4, 0, 256, 4},
      {10, 0, 3 << 24 | 1 << 8 | 2 << 13 | 3 << 18, 1 | 2 << 5, 0, 2},
      {10, 0, 2 << 24 | 1 << 8 | 2 << 13, 1 | 2 << 5 | 1 << 15 | 3 << 10, 0, 4},
  };
  for (const Case& c : kCases) {
    hw::DeviceAdapterRecord adapter = VornAdapter(c.pipeConfig);
    // The layout is chosen from the memory registers as the adapter reports them, so they must be
    // set before the recorder builds its device.
    adapter.registerValues[1] = c.memoryA;
    adapter.registerValues[2] = c.memoryB;
    adapter.memoryBusBits = c.busBits;
    VornRecorder r(c.family, adapter);
    hw::FormatBlock block;
    hw::SurfaceLayoutRequest request{.format = SurfaceFormat::Rgba8,
                                     .usage = hw::SurfaceUsage::ColorTarget,
                                     .width = 200,
                                     .height = 150,
                                     .samples = c.samples,
                                     .tiling = {.macro = 1, .micro = 1},
                                     .formatBlock = &block};
    hw::SurfaceLevels levels{};
    const hw::SurfaceLayoutResult result = r.layer.surface.computeSurfaceLayout(*r.context, request, levels);
    ASSERT_NE(result.size, 0u);
    // Checked first, because a layout that fell back to the plain form would make the placement
    // check below test something else.
    EXPECT_NE(block.words[11] | block.words[12], 0u) << c.family << " makes no large layout";
    // These are the shifts that the patcher test uses for the same families: 64-byte units for
    // family 10 and 2 KB units for the others.
    EXPECT_EQ(block.words[10], c.family == 10 ? 6u : 11u) << "the block carries the target shift";
    // Passing the block makes the check read the placement from its words and go through the
    // samples one by one.
    const LayoutCheck check = CheckLayout(request, result, levels[0], &block);
    EXPECT_TRUE(check.oneToOne && check.inside)
        << c.family << ' ' << c.samples << (check.inside ? " overlaps" : " leaves its size");
  }

  VornRecorder plain(4);
  hw::FormatBlock block;
  // Filled with a value that isn't zero, so a call that left the block untouched would fail the
  // comparison below.
  block.words.fill(7);
  hw::SurfaceLevels levels{};
  plain.layer.surface.computeSurfaceLayout(*plain.context,
                                           {.format = SurfaceFormat::Rgba8,
                                            .usage = hw::SurfaceUsage::ColorTarget,
                                            .width = 64,
                                            .height = 64,
                                            .samples = 2,
                                            .formatBlock = &block},
                                           levels);
  EXPECT_EQ(block.words, hw::FormatBlock().words) << "without a large layout the block stays clear, its shift too";
}

TEST(VornLayer, ContextsKeepTheirOwnImageAndSamplePatterns) {
  VornRecorder r(0);
  // The second set's two samples lie at (7, 1) and (4, 10): one twelfth from the border.
  const uint32_t distance = vorn::SampleBorderDistance(std::array<uint8_t, 12>{7, 1, 4, 10}, 2);
  EXPECT_EQ(distance, 1u);
  auto& context = static_cast<vorn::LayerContext&>(*r.context);
  context.image(0x1234) = 0xABCDEF;  // a register that the image does not hold
  // Headers hold this register as 0x4278 / 4 = 0x109E, which is how it is looked for in the image
  // below.
  context.image(0x4278) = 0x777;
  const Words image =
      r.record(r.layer.sync.attachCommandBuffer, r.buffer, hw::FlushCallback{}, hw::SurfaceAddressRef{});
  // Attaching sends the whole image and nothing else, so the length must be exact; the reported
  // size is in bytes.
  EXPECT_EQ(image.size(), r.caps.sync.stateImageBytes / 4);
  EXPECT_EQ(std::ranges::count(image, 0xABCDEFu), 0);
  EXPECT_NE(Find(image, {0x109E, 0x777}), std::string::npos);
  // Both headers start at register 0x4200, this one with two values and the next with four. The
  // image must hold the longer write and not the shorter.
  EXPECT_EQ(Find(image, {0x00011080, 0, hw::FloatBits(1.0f)}), std::string::npos);
  EXPECT_NE(Find(image, {0x00031080, 0, 0, hw::FloatBits(1.0f), hw::FloatBits(1.0f)}), std::string::npos);
  VornRecorder fifteen(15);
  const Words bypassed = fifteen.record(fifteen.layer.sync.attachCommandBuffer, fifteen.buffer, hw::FlushCallback{},
                                        hw::SurfaceAddressRef{});
  EXPECT_NE(Find(bypassed, {0x850, 0x100}), std::string::npos) << "family 15 bypasses the vertex program";
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

TEST(VornStreamPatcher, FollowsTheWindowFromTheRecordsInItsBlocks) {
  VornRecorder r(0);
  Words stream;
  const hw::ScissorRecord scissor{.displayBox = {10, 20, 30, 40}};
  const hw::ViewportRecord viewport{.viewport = {.x = 0, .y = 0, .width = 100, .height = 50}};
  // Adds a record as the layer leaves it in a stream: a filler packet with the tag, the block's
  // length, a zero and then the record's raw bytes. The packet takes 4 dwords and the record; the
  // length adds 3 more, which for the scissor are the header and the two values of the write
  // behind it.
  const auto stash = [&](uint32_t tag, const auto& record) {
    const size_t dwords = sizeof record / 4;
    stream.insert(stream.end(), {vorn::pm4::Header(vorn::pm4::Opcode::Nop, 3 + static_cast<uint32_t>(dwords)), tag,
                                 static_cast<uint32_t>(4 + dwords + 3), 0});
    // Kept as an index, since the resize may move the stream's storage; the pointer for the copy
    // is taken after it.
    const size_t at = stream.size();
    stream.resize(at + dwords);
    std::memcpy(&stream[at], &record, sizeof record);
  };
  stash(0x1337F11D, scissor);
  // The values start as zeros, so what is found there later was worked out from the record and not
  // adjusted from an old value.
  stream.insert(stream.end(), {vorn::pm4::RegisterHeader(0x43E0, 2), 0, 0});
  stash(0x1337F22D, viewport);
  stream.insert(stream.end(), {vorn::pm4::RegisterHeader(0x1D98, 6), 0, 0, 0, 0, 0, 0});
  stream.insert(stream.end(), {0xC0003400, 0x00040004});
  MovedMemory moved;
  r.layer.sync.patchCommandStream(*r.context, moved, stream, hw::patch_flags::kWindowState);
  const size_t scissorValues = 4 + sizeof scissor / 4 + 1;
  // The left edge moves from 10 to 13 and the top stays at 20, with y packed above x from bit 13.
  EXPECT_EQ(stream[scissorValues], 20u << 13 | 13);
  // The far corner is inclusive: 20 + 40 - 1 = 59 and 13 + 30 - 1 = 42.
  EXPECT_EQ(stream[scissorValues + 1], 59u << 13 | 42);
  // Steps over the two scissor values, the next marker's four dwords, its record and the header of
  // the viewport write.
  const size_t viewportValues = scissorValues + 2 + 4 + sizeof viewport / 4 + 1;
  // The second value is the centre in x: the moved left edge 3 and half the width, 50, make 53.
  EXPECT_EQ(stream[viewportValues + 1], hw::FloatBits(53.0f)) << "the x offset follows the window";
}

}  // namespace
}  // namespace vek
