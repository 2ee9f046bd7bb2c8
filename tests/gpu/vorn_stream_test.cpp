// The Vorn command processor: register packets, the 2D engine, memory writes, calls, signals, queries and flips,
// from streams assembled here with the chip's own packet headers.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/vorn/tiling.h"
#include "hw/chip/vorn/vorn_packet_printer.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::test {
namespace {

namespace pm4 = vorn::pm4;
namespace reg = vorn::reg;

constexpr gpu::GpuAddress kBase = 0x4000'0000;
constexpr uint32_t kMemoryBytes = 1 << 20;
constexpr uint32_t kSurface = 0x1000;    ///< Where the tiled side of a copy starts, past a macro tile.
constexpr uint32_t kLinear = 0x80000;    ///< Where the linear side starts.
constexpr uint32_t kReadBack = 0xC0000;  ///< Where a copy back to linear lands.

class VornStream : public ::testing::Test {
 protected:
  VornStream() : gpu_({.chipFamily = 0, .workers = 1}, faults_) {
    gpu_.memory().map(kBase, memory_);
    gpu_.writeRegister(0x8F, static_cast<uint32_t>(kBase));
    processor_ = gpu_.createCommandProcessor(gpu::Engine::Graphics);
  }

  void write(uint32_t address, std::initializer_list<uint32_t> values) {
    stream_.push_back(pm4::RegisterHeader(address, static_cast<uint32_t>(values.size())));
    stream_.insert(stream_.end(), values);
  }
  void packet(pm4::Opcode opcode, std::initializer_list<uint32_t> data) {
    stream_.push_back(pm4::Header(opcode, static_cast<uint32_t>(data.size())));
    stream_.insert(stream_.end(), data);
  }
  /// What the layer writes for one 2D copy of elements of `bytes` (1, 2 or 4).
  void blit(uint32_t bytes, uint32_t from, uint32_t fromPitch, uint32_t fromTiling, uint32_t to, uint32_t toPitch,
            uint32_t toTiling, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
    write(reg::kTwoDControl,
          {reg::two_d::kCopyRectangle | reg::two_d::ElementSize::encode(reg::two_d::ElementSizeCode(bytes))});
    write(reg::kTwoDSourceOffset, {from, fromPitch});
    write(reg::kTwoDSourceTiling, {fromTiling});
    write(reg::kTwoDDestinationOffset, {to, toPitch});
    write(reg::kTwoDDestinationTiling, {toTiling});
    packet(pm4::Opcode::Blit, {sx << 16 | sy, dx << 16 | dy, w << 16 | h});
  }
  void run() {
    processor_->run(stream_, 0);
    stream_.clear();
  }
  std::byte* at(uint64_t offset) { return memory_.data() + offset; }
  uint32_t word(uint64_t offset) {
    uint32_t value;
    std::memcpy(&value, at(offset), 4);
    return value;
  }
  std::string faults() const {
    std::string text;
    for (const auto& line : faults_.messages()) text += line + "\n";
    return text;
  }

  gpu::FaultList faults_;
  gpu::Gpu gpu_;
  std::vector<std::byte> memory_ = std::vector<std::byte>(kMemoryBytes);
  std::unique_ptr<gpu::CommandProcessor> processor_;
  std::vector<uint32_t> stream_;
};

struct TilingCase {
  bool macro;
  vorn::MicroMode micro;
};
constexpr TilingCase kTilings[] = {{false, vorn::MicroMode::Linear}, {false, vorn::MicroMode::Tiled},
                                   {false, vorn::MicroMode::Square}, {true, vorn::MicroMode::Linear},
                                   {true, vorn::MicroMode::Tiled},   {true, vorn::MicroMode::Square}};

/// A rectangle at an odd place goes into a tiled surface where the layer's own address function puts each element,
/// and comes back out exactly. Texels of 8 and 16 bytes go as two and four elements of 4 bytes, as the layer sends
/// them, so they only have to come back.
TEST_F(VornStream, UploadsAtOddOffsetsLandWhereTheTilingSaysAndReadBackExactly) {
  constexpr uint32_t kPitch = 128, kX = 3, kY = 5, kWidth = 7, kHeight = 9;
  for (const uint32_t texel : {1u, 2u, 4u, 8u, 16u}) {
    for (const TilingCase& c : kTilings) {
      SCOPED_TRACE(::testing::Message() << texel << " bytes, macro " << c.macro << ", micro " << int(c.micro));
      std::fill(memory_.begin(), memory_.end(), std::byte{0});
      const uint32_t b = std::min(texel, 4u), scale = texel / b;
      const uint32_t rowBytes = kWidth * texel;
      for (uint32_t i = 0; i < rowBytes * kHeight; ++i) *at(kLinear + i) = std::byte(i * 7 + 1);
      const uint32_t tiling = reg::two_d::Tiling(static_cast<uint32_t>(c.micro), c.macro);
      const auto base = static_cast<uint32_t>(kBase);
      blit(b, base + kLinear, rowBytes, 0, base + kSurface, kPitch * texel, tiling, 0, 0, kX * scale, kY,
           kWidth * scale, kHeight);
      blit(b, base + kSurface, kPitch * texel, tiling, base + kReadBack, rowBytes, 0, kX * scale, kY, 0, 0,
           kWidth * scale, kHeight);
      run();
      ASSERT_EQ(faults(), "");
      EXPECT_EQ(std::memcmp(at(kLinear), at(kReadBack), rowBytes * kHeight), 0);
      if (texel > 4) continue;
      const vorn::Tiling layout{c.macro, c.micro};
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          const uint64_t place = vorn::TiledElementAddress({.x = kX + x,
                                                            .y = kY + y,
                                                            .base = kSurface,
                                                            .elementBytes = b,
                                                            .pitch = kPitch,
                                                            .tilingWord = layout.word()});
          ASSERT_EQ(std::memcmp(at(place), at(kLinear + y * rowBytes + x * b), b), 0) << x << ", " << y;
        }
      }
    }
  }
}

/// A copy of memory goes in rows of 1024 bytes from the address rounded down, the rest as the x; the second group
/// copies what is left. Both start at odd places, so x runs past the pitch.
TEST_F(VornStream, CopiesMemoryAsTheLayerGroupsIt) {
  constexpr uint32_t kFrom = 0x10123, kTo = 0x20357, kBytes = 5000;
  for (uint32_t i = 0; i < kBytes + 64; ++i) *at(kFrom - 32 + i) = std::byte(i * 13 + 5);
  uint32_t from = static_cast<uint32_t>(kBase) + kFrom, to = static_cast<uint32_t>(kBase) + kTo;
  for (uint32_t left = kBytes; left != 0;) {
    const uint32_t width = std::min(left, 1024u), height = left <= 1024 ? 1 : left >> 10;
    packet(pm4::Opcode::SelectMask, {pm4::Select(1, 16)});
    write(reg::kTwoDControl, {reg::two_d::kCopyBytes});
    write(reg::kTwoDSourceOffset, {from & ~0x3FFu, 1024});
    write(reg::kTwoDSourceTiling, {0});
    write(reg::kTwoDDestinationOffset, {to & ~0x3FFu, 1024});
    write(reg::kTwoDDestinationTiling, {0});
    packet(pm4::Opcode::Blit, {(from & 0x3FF) << 16, (to & 0x3FF) << 16, width << 16 | height});
    from += width * height, to += width * height, left -= width * height;
  }
  run();
  EXPECT_EQ(faults(), "");
  EXPECT_EQ(std::memcmp(at(kFrom), at(kTo), kBytes), 0);
  EXPECT_EQ(*at(kTo - 1), std::byte{0});
  EXPECT_EQ(*at(kTo + kBytes), std::byte{0});
}

/// Memory writes, which pass at once where the word is 0 as after a signal, a register copied to memory, a scratch
/// value, a painted signal and a called buffer; a select mask that leaves this GPU out skips what it governs.
TEST_F(VornStream, WritesMemoryCallsBuffersAndPaintsSignals) {
  const auto base = static_cast<uint32_t>(kBase);
  std::vector<uint32_t> called = {pm4::Header(pm4::Opcode::MemoryWrite, 2), base + 0x300, 0x77};
  std::memcpy(at(0x400), called.data(), called.size() * 4);

  packet(pm4::Opcode::MemoryWrite, {base + 0x100, 2});
  write(reg::kScratchValue, {0x1234});
  write(reg::kCopyRegisterControl, {reg::kScratchValue, base + 0x104, pm4::kCopyRegisterToMemory});
  write(reg::kCopyRegisterControl, {base + 0x108, reg::kScratchValue, pm4::kCopyScratchToMemory});
  write(reg::kTwoDControl, {reg::two_d::kPaintSignal});
  write(reg::kTwoDDestinationOffset, {base + 0x200});
  write(reg::kTwoDFillSize, {2});
  write(reg::kSignalPaint, {1});
  write(reg::kSignalPaint, {2});
  write(reg::kIndirectCallAddress, {base + 0x400, static_cast<uint32_t>(called.size())});
  packet(pm4::Opcode::SelectMask, {pm4::Select(2, 3)});
  packet(pm4::Opcode::MemoryWrite, {base + 0x10C, 9});
  packet(pm4::Opcode::Wait, {254, 0});
  run();
  EXPECT_EQ(faults(), "");
  EXPECT_EQ(word(0x100), 2u);
  EXPECT_EQ(word(0x104), 0x1234u);
  EXPECT_EQ(word(0x108), 0x1234u);
  EXPECT_EQ(word(0x208), 1u);
  EXPECT_EQ(word(0x300), 0x77u);
  EXPECT_EQ(word(0x10C), 0u);
}

/// Each pipe that the select names stores its count; pipe 0 does all the work, so the others store 0, and a reset
/// starts the count again.
TEST_F(VornStream, OcclusionQueriesStoreTheCountForPipeZeroOnly) {
  const auto base = static_cast<uint32_t>(kBase);
  for (const uint32_t pipes : {1u, 4u}) {
    for (const uint32_t select : {reg::kPipeSelect, reg::kQueryPipeSelect}) {
      std::fill(memory_.begin(), memory_.begin() + 0x100, std::byte{0xFF});
      gpu_.counters().samplesPassed += 5;
      write(reg::kOcclusionReset, {0});
      run();
      gpu_.counters().samplesPassed += 100;  // What the draws between the two would have passed.
      for (uint32_t pipe = 0; pipe < pipes; ++pipe) {
        write(select, {1u << pipe});
        write(reg::kOcclusionStore, {base + 16 * pipe});
      }
      write(select, {(1u << pipes) - 1});
      run();
      EXPECT_EQ(faults(), "");
      for (uint32_t pipe = 0; pipe < pipes; ++pipe) EXPECT_EQ(word(16 * pipe), pipe == 0 ? 100u : 0u) << pipe;
      EXPECT_EQ(word(16 * pipes), 0xFFFFFFFFu);
    }
  }
}

/// The display registers of both register sets take an offset above the memory base, and only with the valid bit.
/// The older display registers ignore an address without its valid bit and take one with it when their control word
/// follows; the wider families' and the flip address registers take the offset alone.
TEST_F(VornStream, FlipsShowTheAddressAboveTheMemoryBase) {
  constexpr struct {
    uint32_t address;
    unsigned display;
    uint32_t control;
  } kFlips[] = {{reg::kDisplayAddress1, 0, reg::kDisplayControl1},
                {reg::kDisplayAddress2, 1, reg::kDisplayControl2},
                {reg::kWideDisplayAddress1, 0},
                {reg::kWideDisplayAddress2, 1},
                {reg::kDisplayFlipAddress1, 0},
                {reg::kDisplayFlipAddress2, 1}};
  write(reg::kWideDisplayUpdateAtOnce1, {1});
  write(reg::kWideDisplayUpdateAtOnce2, {1});
  uint32_t offset = 0x1000;
  for (const auto& flip : kFlips) {
    if (flip.control != 0) {
      write(flip.address, {offset | reg::kDisplayAddressValid});
      write(flip.address, {0x5000});
      write(flip.control, {reg::display_control::kEnable | reg::display_control::AtOnce::encode(true)});
    } else {
      write(flip.address, {offset});
    }
    run();
    EXPECT_EQ(gpu_.scanOutAddress(flip.display), kBase + offset) << std::hex << flip.address;
    offset += 0x1000;
  }
}

/// A display told to flip at the blank shows its former picture until then, on the older displays as on the wider
/// ones; a wait for the blank or for the flip holds the stream until then.
TEST_F(VornStream, AFlipAtTheBlankWaitsForItAndSoDoesTheStream) {
  using namespace reg::display_control;
  write(reg::kWideDisplayUpdateAtOnce1, {1});
  write(reg::kWideDisplayAddress1, {0x1000});
  write(reg::kWideDisplayUpdateAtOnce1, {0});
  write(reg::kWideDisplayAddress1, {0x2000});
  write(reg::kDisplayAddress2, {0x3000 | reg::kDisplayAddressValid});
  write(reg::kDisplayControl2, {kEnable | AtOnce::encode(true)});
  write(reg::kDisplayAddress2, {0x4000 | reg::kDisplayAddressValid});
  write(reg::kDisplayControl2, {kEnable | AtBlank::encode(true)});
  run();
  EXPECT_TRUE(gpu_.flipPending());
  EXPECT_EQ(gpu_.scanOutAddress(0), kBase + 0x1000);
  EXPECT_EQ(gpu_.scanOutAddress(1), kBase + 0x3000);
  const uint32_t blanks = gpu_.blankCount();
  write(reg::kWaitUntil, {reg::wait_until::kFlipDone});
  run();
  EXPECT_FALSE(gpu_.flipPending());
  EXPECT_EQ(gpu_.scanOutAddress(0), kBase + 0x2000);
  EXPECT_EQ(gpu_.scanOutAddress(1), kBase + 0x4000);
  EXPECT_EQ(gpu_.blankCount() - blanks, 1u);
  write(reg::kWaitUntil, {reg::wait_until::kDisplayBlank | reg::wait_until::kScanWindow});
  write(reg::kWaitUntil, {reg::wait_until::kFlipDone | reg::wait_until::kThreeDIdle});
  run();
  EXPECT_EQ(gpu_.blankCount() - blanks, 2u) << "a blank wait waits for one blank, a done flip for none";
}

TEST_F(VornStream, AnUnknownPacketGivesOneFaultLineAndEndsTheStream) {
  stream_ = {pm4::Header(static_cast<pm4::Opcode>(0x99), 2),
             1,
             2,
             pm4::Header(pm4::Opcode::MemoryWrite, 2),
             static_cast<uint32_t>(kBase),
             7};
  run();
  ASSERT_EQ(faults_.messages().size(), 1u) << faults();
  EXPECT_NE(faults_.messages()[0].find("unknown"), std::string::npos) << faults();
  EXPECT_EQ(word(0), 0u);
}

/// Streams with random words changed end in a fault or run to their end, and never touch memory outside the GPU's.
TEST_F(VornStream, MutatedStreamsEndInAFaultOrRunThrough) {
  const auto base = static_cast<uint32_t>(kBase);
  blit(4, base + kLinear, 256, 0, base + kSurface, 256, 0, 0, 0, 3, 3, 16, 16);
  packet(pm4::Opcode::MemoryWrite, {base + 0x100, 2});
  packet(pm4::Opcode::FillDepthTiles, {base + 0x2000, 64, 0});
  write(reg::kCopyRegisterControl, {reg::kScratchValue, base + 0x104, pm4::kCopyRegisterToMemory});
  write(reg::kIndirectCallAddress, {base + 0x400, 4});
  write(reg::kOcclusionStore, {base + 0x108});
  const std::vector<uint32_t> original = stream_;
  std::mt19937 random(27);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint32_t> mutated = original;
    for (int i = 0; i < 3; ++i) {
      uint32_t& target = mutated[random() % mutated.size()];
      target = random() % 2 ? static_cast<uint32_t>(random()) : target ^ (1u << random() % 32);
    }
    processor_->run(mutated, 0);
  }
  SUCCEED() << faults_.count() << " faults";
}

}  // namespace
}  // namespace vek::test
