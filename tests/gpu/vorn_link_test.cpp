// Two linked Vorn GPUs over one memory, each running its own streams, told to the watch of the link as the kernel
// tells it: a GPU that reads what the other wrote must have heard of the write first.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bits.h"
#include "gpu/gpu.h"
#include "gpu/link_watch.h"
#include "hw/chip/packets.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::test {
namespace {

namespace pm4 = vorn::pm4;
namespace reg = vorn::reg;

constexpr uint32_t kBase = 0x4000'0000;
/// Each on a page of its own: what one GPU writes and the other reads, where the reader's copy lands, and the place
/// of the signal, which holds 2 until it is painted.
constexpr uint32_t kData = 0x1000, kCopy = 0x3000, kSignal = 0x5000;
constexpr uint32_t kWritten = 0xBEEF;
constexpr uint32_t kUnsignalled = 2;

/// The words of one stream, as the hardware layer writes them.
struct Stream {
  std::vector<uint32_t> words;

  Stream& write(uint32_t address, std::initializer_list<uint32_t> values) {
    words.push_back(pm4::RegisterHeader(address, static_cast<uint32_t>(values.size())));
    words.insert(words.end(), values);
    return *this;
  }
  Stream& packet(pm4::Opcode opcode, std::initializer_list<uint32_t> data) {
    words.push_back(pm4::Header(opcode, static_cast<uint32_t>(data.size())));
    words.insert(words.end(), data);
    return *this;
  }
  /// The scratch register's value, copied to memory.
  Stream& store(uint32_t offset, uint32_t value) {
    write(reg::kScratchValue, {value});
    return write(reg::kCopyRegisterControl, {reg::kScratchValue, kBase + offset, pm4::kCopyRegisterToMemory});
  }
  /// A 2D copy of one element from `from` to `to`.
  Stream& copy(uint32_t from, uint32_t to) {
    write(reg::kTwoDControl,
          {reg::two_d::kCopyRectangle | reg::two_d::ElementSize::encode(reg::two_d::ElementSizeCode(4))});
    write(reg::kTwoDSourceOffset, {kBase + from, 64});
    write(reg::kTwoDSourceTiling, {0});
    write(reg::kTwoDDestinationOffset, {kBase + to, 64});
    write(reg::kTwoDDestinationTiling, {0});
    return packet(pm4::Opcode::Blit, {0, 0, 1 << 16 | 1});
  }
  /// The end-of-pipe signal: the 2D engine paints 0 at the place once the work before it is done.
  Stream& signal() {
    write(reg::kTwoDControl, {reg::two_d::kPaintSignal});
    write(reg::kTwoDDestinationOffset, {kBase + kSignal});
    write(reg::kTwoDFillSize, {0});
    write(reg::kSignalPaint, {0});
    return write(reg::kSignalPaint, {2});
  }
  /// The memory write by which a GPU waits for the signal.
  Stream& wait() { return packet(pm4::Opcode::MemoryWrite, {kBase + kSignal, kUnsignalled}); }
  Stream& transferMark(uint32_t source, uint32_t destination) {
    return packet(pm4::Opcode::Nop, {vek::pm4::kPeerTransferTag, vek::pm4::PeerTransferWord(source, destination, 1)});
  }
};

class VornLink : public ::testing::Test {
 protected:
  VornLink() {
    for (unsigned gpu = 0; gpu < gpu::LinkWatch::kGpuCount; ++gpu) {
      gpus_[gpu] = std::make_unique<gpu::Gpu>(gpu::GpuConfig{.chipFamily = 0, .index = gpu, .workers = 1}, faults_);
      gpus_[gpu]->watchLink(&watch_);
      gpus_[gpu]->memory().map(kBase, memory_);
      processors_[gpu] = gpus_[gpu]->createCommandProcessor(gpu::Engine::Graphics);
    }
    std::memcpy(memory_.data() + kSignal, &kUnsignalled, 4);
  }
  ~VornLink() override {
    for (auto& gpu : gpus_) gpu->memory().unmap(kBase);
  }

  /// Runs the next stream of the board on `gpu` from `position`, submitted before the processor heard of any fence,
  /// and returns where it stopped.
  size_t run(unsigned gpu, const Stream& stream, size_t position = 0) {
    watch_.beginStream(++fence_, 0);
    return processors_[gpu]->run(stream.words, position);
  }
  uint32_t word(uint32_t offset) const { return LoadUnaligned<uint32_t>(memory_.data() + offset); }
  std::vector<std::string> faults() const { return {faults_.messages().begin(), faults_.messages().end()}; }

  gpu::FaultList faults_;
  gpu::LinkWatch watch_{faults_};
  std::vector<std::byte> memory_ = std::vector<std::byte>(0x8000);
  std::array<std::unique_ptr<gpu::Gpu>, gpu::LinkWatch::kGpuCount> gpus_;
  std::array<std::unique_ptr<gpu::CommandProcessor>, gpu::LinkWatch::kGpuCount> processors_;
  uint64_t fence_ = 0;
};

/// What happens between GPU 1's write and GPU 0's read.
enum class Between { Nothing, SignalToTheReader, SignalToTheWriter, PeerTransfer, ReaderWrites };

struct CrossRead {
  Between between;
  bool faults;
};

/// Only a signal that the reader waited for, or the end of a peer transfer from the writer, orders the read after the
/// write; a write of the reader's own since makes what it reads its own.
TEST_F(VornLink, AGpuThatReadsWhatTheOtherWroteMustHaveHeardOfItFirst) {
  constexpr CrossRead kCases[] = {
      {Between::Nothing, true},       {Between::SignalToTheReader, false}, {Between::SignalToTheWriter, true},
      {Between::PeerTransfer, false}, {Between::ReaderWrites, false},
  };
  char fault[160];
  std::snprintf(fault, sizeof fault,
                "GPU 0 reads a 2D copy's source at 0x%" PRIx32
                ", which GPU 1 wrote with no signal or peer transfer since",
                kBase + kData);
  for (const CrossRead& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.between));
    std::memcpy(memory_.data() + kSignal, &kUnsignalled, 4);
    run(1, Stream().store(kData, kWritten));
    switch (c.between) {
      case Between::Nothing: break;
      case Between::SignalToTheReader:
        run(1, Stream().signal());
        run(0, Stream().wait());
        break;
      case Between::SignalToTheWriter:
        run(0, Stream().signal());
        run(1, Stream().wait());
        break;
      case Between::PeerTransfer: run(0, Stream().transferMark(1, 0)); break;
      case Between::ReaderWrites: run(0, Stream().store(kData, kWritten)); break;
    }
    const Stream read = Stream().copy(kData, kCopy);
    EXPECT_EQ(run(0, read), read.words.size());
    EXPECT_EQ(faults(), c.faults ? std::vector<std::string>{fault} : std::vector<std::string>{});
    EXPECT_EQ(word(kCopy), kWritten);
    faults_.clear();
  }
}

/// The wait holds the stream until the other GPU has painted the signal; then it takes the signal, leaving the place
/// unsignalled, and what follows reads what the other wrote before its signal.
TEST_F(VornLink, TheMemoryWriteOfAWaitHoldsTheStreamUntilTheSignal) {
  const Stream reader = Stream().wait().copy(kData, kCopy);
  EXPECT_EQ(run(0, reader), 0u) << "the wait is the first packet";
  run(1, Stream().store(kData, kWritten).signal());
  EXPECT_EQ(word(kSignal), 0u);
  EXPECT_EQ(run(0, reader, 0), reader.words.size());
  EXPECT_EQ(faults(), std::vector<std::string>{});
  EXPECT_EQ(word(kCopy), kWritten);
  EXPECT_EQ(word(kSignal), kUnsignalled);
}

}  // namespace
}  // namespace vek::test
