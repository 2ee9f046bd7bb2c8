// A board of two linked GPUs: each GPU has its own copy of video memory, which the other reaches through the link
// aperture, and what the processor writes reaches both.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hw/chip/packets.h"
#include "kernel/kernel_driver.h"

namespace vek::kernel {
namespace {

using escape::Status;
using pm4::Opcode;

uint32_t Low(uint64_t address) { return static_cast<uint32_t>(address); }
uint32_t High(uint64_t address) { return static_cast<uint32_t>(address >> 32); }
std::string ToHex(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

class LinkedGpus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.selectAdapter("yolt*2"));
    ASSERT_EQ(send(escape::OpenAdapter{}, &adapter_), Status::Done);
    ASSERT_EQ(send(escape::CreateContext{}, &context_), Status::Done);
    ASSERT_EQ(send(escape::AcquireCommandBuffer{}, &buffer_), Status::Done);
  }
  void TearDown() override {
    send(escape::DestroyContext{});
    send(escape::CloseAdapter{});
    EXPECT_EQ(driver.counter("faults"), 0u) << driver.fault(0);
    EXPECT_TRUE(driver.selectAdapter("yolt"));
  }

  template <class Request>
  Status send(Request request, typename Request::Reply* reply = nullptr) {
    if constexpr (requires { request.adapter; }) request.adapter = adapter_.adapter;
    if constexpr (requires { request.context; }) request.context = context_;
    return static_cast<Status>(driver.escape(0, escape::kPrivateEscape, std::as_bytes(std::span(&request, 1)),
                                             std::as_writable_bytes(std::span(reply, reply ? 1 : 0))));
  }

  escape::AllocationReply allocate(escape::Pool pool, uint64_t size = 4096) {
    escape::AllocationReply reply{};
    EXPECT_EQ(send(escape::Allocate{.pool = pool, .size = size}, &reply), Status::Done);
    made_.push_back(reply.handle);
    return reply;
  }

  void release(const escape::AllocationReply& memory) {
    send(escape::Release{.object = memory.handle});
    std::erase(made_, memory.handle);
  }

  /// Has `words` run on the GPUs of `gpuMask`, and returns their fence; the processor does not wait for it. The stream
  /// names all memory made so far, as a driver's names what it addresses.
  uint64_t submit(uint32_t gpuMask, std::initializer_list<uint32_t> words) {
    std::copy(words.begin(), words.end(), reinterpret_cast<uint32_t*>(buffer_.commands));
    auto* relocations = reinterpret_cast<RelocationEntry*>(buffer_.relocations);
    for (size_t i = 0; i < made_.size(); ++i) relocations[i] = {.handle = made_[i]};
    escape::SubmitReply reply{};
    EXPECT_EQ(send(escape::Submit{.byteCount = static_cast<uint32_t>(words.size() * 4),
                                  .gpuMask = gpuMask,
                                  .relocationCount = static_cast<uint32_t>(made_.size())},
                   &reply),
              Status::Done);
    buffer_ = reply.next;
    return reply.next.fence;
  }
  void wait(uint64_t fence) { ASSERT_EQ(send(escape::WaitFence{.fence = fence}), Status::Done); }
  /// Runs `words` and waits for them: the processor knows that all has run before it submits more.
  void run(uint32_t gpuMask, std::initializer_list<uint32_t> words) { wait(submit(gpuMask, words)); }

  /// Copies `bytes` from `from` to `to` on the GPUs of `gpuMask`.
  void copyBytes(uint32_t gpuMask, uint64_t from, uint64_t to, uint32_t bytes) {
    run(gpuMask, {pm4::Header(Opcode::CpDma, 5), Low(from), High(from), Low(to), High(to), bytes});
  }
  void copyWord(uint32_t gpuMask, uint64_t from, uint64_t to) { copyBytes(gpuMask, from, to, 4); }
  void writeWord(uint32_t gpuMask, uint64_t to, uint32_t value) {
    run(gpuMask, {pm4::Header(Opcode::MemWrite, 4), Low(to), High(to), value, 0});
  }
  /// The GPU of `signalling` signals at the end of its pipeline, through `slot`, and that of `waiting` waits for it.
  void signal(uint32_t signalling, uint32_t waiting, uint64_t slot) {
    submit(3, {pm4::Header(Opcode::PredExec, 1),
               pm4::Predicate(signalling, 6),
               pm4::Header(Opcode::EventWriteEop, 5),
               static_cast<uint32_t>(pm4::Event::EndOfPipe),
               Low(slot),
               High(slot) | pm4::kEopWrite64,
               1,
               0,
               pm4::Header(Opcode::PredExec, 1),
               pm4::Predicate(waiting, 7),
               pm4::Header(Opcode::WaitRegMem, 6),
               pm4::wait::kMemory | pm4::wait::kGreaterOrEqual,
               Low(slot),
               High(slot),
               1,
               ~0u,
               pm4::wait::kPollInterval,
               pm4::Header(Opcode::PredExec, 1),
               pm4::Predicate(waiting, 5),
               pm4::Header(Opcode::MemWrite, 4),
               Low(slot),
               High(slot),
               0,
               0});
  }

  KernelDriver& driver = KernelDriver::Instance();
  escape::AdapterReply adapter_{};
  Handle context_ = 0;
  escape::CommandBufferReply buffer_{};
  /// The memory that the test has made.
  std::vector<uint32_t> made_;
};

TEST_F(LinkedGpus, TheBoardTellsOfTwoGpusTheirLinkAndTheirPeerTables) {
  EXPECT_EQ(adapter_.gpuCount, 2u);
  uint32_t count = 0;
  EXPECT_EQ(send(escape::QueryActiveGpuCount{}, &count), Status::Done);
  EXPECT_EQ(count, 2u);
  escape::GpuMasksReply masks{};
  EXPECT_EQ(send(escape::QueryActiveGpuMasks{}, &masks), Status::Done);
  EXPECT_EQ(masks.count, 2u);
  EXPECT_EQ(masks.masks[0], 1u);
  EXPECT_EQ(masks.masks[1], 2u);

  escape::LinkReply link{};
  EXPECT_EQ(send(escape::QueryLink{}, &link), Status::Done);
  EXPECT_EQ(link.linkMode, 1u);
  EXPECT_EQ(link.linkAperture, 0x6000'0000u);
  EXPECT_EQ(link.hasPeerTables, 1u);
  EXPECT_EQ(link.gpus[1].familyId, adapter_.familyId);
  escape::LinkDescription description{};
  description.fill(7);
  EXPECT_EQ(send(escape::ControlLink{.control = 1}, &description), Status::Done);
  EXPECT_EQ(description, escape::LinkDescription{});

  escape::PeerTableReply table{};
  ASSERT_EQ(send(escape::QueryPeerTable{.sourceGpu = 1, .destinationGpu = 0, .table = 2}, &table), Status::Done);
  ASSERT_EQ(table.width * table.height, 3u);
  EXPECT_EQ(table.values[0], pm4::Header(Opcode::Nop, 2));
  EXPECT_EQ(table.values[1], 0x1337F88Du);
  EXPECT_EQ(table.values[2], 0x1'00'02u);
  for (const auto [source, destination, index] : {std::array{0u, 0u, 2u}, {0u, 2u, 2u}, {0u, 1u, 0u}, {0u, 1u, 6u}})
    EXPECT_EQ(send(escape::QueryPeerTable{.sourceGpu = source, .destinationGpu = destination, .table = index}, &table),
              Status::Invalid)
        << source << " " << destination << " " << index;
}

TEST_F(LinkedGpus, EachGpuDrawsIntoItsOwnCopyAndReadsTheOtherThroughTheAperture) {
  const escape::AllocationReply video = allocate(escape::Pool::VisibleVideo);
  const escape::AllocationReply hidden = allocate(escape::Pool::HiddenVideo);
  const escape::AllocationReply system = allocate(escape::Pool::System);
  const auto cpu = [](const escape::AllocationReply& memory, size_t word) {
    return reinterpret_cast<uint32_t*>(memory.cpuAddress) + word;
  };
  EXPECT_EQ(video.peerAddress, video.gpuAddress + 0x6000'0000);

  // The processor's writes reach both GPUs.
  *cpu(video, 0) = 0x11;
  copyWord(2, video.gpuAddress, system.gpuAddress);
  EXPECT_EQ(*cpu(system, 0), 0x11u);

  // A GPU's own writes stay in its copy, and the other GPU reads them through the aperture.
  writeWord(2, hidden.gpuAddress, 0xBEEF);
  copyWord(1, hidden.gpuAddress, system.gpuAddress + 4);
  copyWord(2, hidden.gpuAddress, system.gpuAddress + 8);
  copyWord(1, hidden.peerAddress, system.gpuAddress + 12);
  EXPECT_EQ(*cpu(system, 1), 0u);
  EXPECT_EQ(*cpu(system, 2), 0xBEEFu);
  EXPECT_EQ(*cpu(system, 3), 0xBEEFu);

  // What the first GPU draws is what the processor sees, and does not count as the processor's for the other GPU.
  writeWord(1, video.gpuAddress + 16, 0xCAFE);
  EXPECT_EQ(*cpu(video, 4), 0xCAFEu);
  copyWord(2, video.gpuAddress + 16, system.gpuAddress + 16);
  EXPECT_EQ(*cpu(system, 4), 0u);

  for (const auto& memory : {video, hidden, system}) release(memory);
}

/// The first GPU's writes are told apart from the processor's page by page: whatever it wrote stays its own, however
/// many pages one stream wrote, and what the processor wrote beside them, on those pages or others, reaches the second.
TEST_F(LinkedGpus, TheFirstGpusWritesAndTheProcessorsAreToldApartByPage) {
  constexpr uint32_t kPage = 4096;
  struct Case {
    uint32_t gpuFrom, gpuBytes;  ///< What the first GPU overwrites with the pattern, in one stream.
    uint32_t processorAt;        ///< The word that the processor writes afterwards.
  };
  constexpr Case kCases[] = {
      {0, 4, 8},                      // the same page
      {0, 4, 2 * kPage + 12},         // another page
      {2 * kPage + 16, 4, 4},         // a page before the GPU's
      {0, 3 * kPage, kPage + 20},     // inside a run of pages that one stream wrote
      {kPage - 4, 8, 2 * kPage + 8},  // a write across a page boundary
      {kPage, 2 * kPage, kPage - 4},  // the word just before the GPU's run
  };
  const escape::AllocationReply video = allocate(escape::Pool::VisibleVideo, 3 * kPage);
  const escape::AllocationReply pattern = allocate(escape::Pool::System, 3 * kPage);
  const escape::AllocationReply seen = allocate(escape::Pool::System, 3 * kPage);
  auto* const cpu = reinterpret_cast<uint32_t*>(video.cpuAddress);
  auto* const fill = reinterpret_cast<uint32_t*>(pattern.cpuAddress);
  auto* const second = reinterpret_cast<uint32_t*>(seen.cpuAddress);
  for (uint32_t word = 0; word < 3 * kPage / 4; ++word) fill[word] = 0xA000'0000 | word;

  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "the first GPU writes " << c.gpuBytes << " bytes at " << c.gpuFrom
                                    << ", the processor at " << c.processorAt);
    std::memset(second, 0, 3 * kPage);
    copyBytes(3, seen.gpuAddress, video.gpuAddress, 3 * kPage);  // Both copies start zeroed.
    copyBytes(1, pattern.gpuAddress + c.gpuFrom, video.gpuAddress + c.gpuFrom, c.gpuBytes);
    ASSERT_EQ(cpu[c.gpuFrom / 4], fill[c.gpuFrom / 4]);
    cpu[c.processorAt / 4] = 0x5EED;
    copyBytes(2, video.gpuAddress, seen.gpuAddress, 3 * kPage);
    for (uint32_t word = 0; word < 3 * kPage / 4; ++word)
      ASSERT_EQ(second[word], word == c.processorAt / 4 ? 0x5EEDu : 0u) << "word " << word;
  }
  for (const auto& memory : {video, pattern, seen}) release(memory);
}

/// Where the second GPU writes and the first reads.
enum class Place {
  Aperture,        ///< The second GPU's copy: its own address, and the first GPU's through the link aperture.
  Shared,          ///< System memory, which both GPUs see as one.
  ThroughTheLink,  ///< The first GPU's copy, which the second writes through the aperture and the processor sees.
};
/// What happens between the write and the read, neither of which the processor waits for.
enum class Between {
  Nothing,
  SignalToTheReader,
  SignalToTheWriter,
  PeerTransfer,
  ProcessorWaits,
  ProcessorWrites,
  ReaderWrites,
};

struct CrossRead {
  Place place;
  Between between;
  bool faults;
};

/// Nothing makes a GPU's read of what the other wrote come after that write but a signal between them, the end of a
/// peer transfer, or the processor that waited for the write before it submitted the read; a write of the reader's
/// or the processor's own since makes what is read no longer the other GPU's.
TEST_F(LinkedGpus, AGpuThatReadsWhatTheOtherWroteMustHaveHeardOfItFirst) {
  constexpr CrossRead kCases[] = {
      {Place::Aperture, Between::Nothing, true},
      {Place::Aperture, Between::SignalToTheReader, false},
      {Place::Aperture, Between::SignalToTheWriter, true},
      {Place::Aperture, Between::PeerTransfer, false},
      {Place::Aperture, Between::ProcessorWaits, false},
      {Place::Shared, Between::Nothing, true},
      {Place::Shared, Between::SignalToTheReader, false},
      {Place::ThroughTheLink, Between::Nothing, true},
      {Place::ThroughTheLink, Between::ProcessorWrites, false},
      {Place::ThroughTheLink, Between::ReaderWrites, false},
  };
  const escape::AllocationReply slots = allocate(escape::Pool::System);
  for (const CrossRead& c : kCases) {
    const escape::AllocationReply memory = allocate(c.place == Place::Aperture ? escape::Pool::HiddenVideo
                                                    : c.place == Place::Shared ? escape::Pool::System
                                                                               : escape::Pool::VisibleVideo);
    const uint64_t written = c.place == Place::ThroughTheLink ? memory.peerAddress : memory.gpuAddress;
    const uint64_t read = c.place == Place::Aperture ? memory.peerAddress : memory.gpuAddress;
    const uint64_t write = submit(2, {pm4::Header(Opcode::MemWrite, 4), Low(written), High(written), 0xBEEF, 0});
    switch (c.between) {
      case Between::Nothing: break;
      case Between::SignalToTheReader: signal(2, 1, slots.gpuAddress); break;
      case Between::SignalToTheWriter: signal(1, 2, slots.gpuAddress); break;
      case Between::PeerTransfer: {
        escape::PeerTableReply table{};
        ASSERT_EQ(send(escape::QueryPeerTable{.sourceGpu = 1, .destinationGpu = 0, .table = 2}, &table), Status::Done);
        submit(1, {table.values[0], table.values[1], table.values[2]});
        break;
      }
      case Between::ProcessorWaits: wait(write); break;
      case Between::ProcessorWrites: *reinterpret_cast<uint32_t*>(memory.cpuAddress) = 0xF00D; break;
      case Between::ReaderWrites:
        submit(1, {pm4::Header(Opcode::MemWrite, 4), Low(read), High(read), 0xF00D, 0});
        break;
    }
    const uint64_t to = slots.gpuAddress + 64;
    wait(submit(1, {pm4::Header(Opcode::CpDma, 5), Low(read), High(read), Low(to), High(to), 4}));

    const std::string expected = c.faults ? "GPU 0 reads a copy's source at 0x" + ToHex(read) +
                                                ", which GPU 1 wrote with no signal or peer transfer since"
                                          : "";
    const char* const fault = driver.fault(0);
    EXPECT_EQ(fault ? fault : "", expected) << "place " << int(c.place) << ", between " << int(c.between);
    EXPECT_EQ(driver.counter("faults"), c.faults ? 1u : 0u);
    driver.clearFaults();
    release(memory);
  }
  release(slots);
}

/// The board has one display: the buffers of a window on the second GPU are its copies of the first GPU's, and the
/// memory goes only when both have closed them.
TEST_F(LinkedGpus, AWindowsBufferOnTheSecondGpuIsItsCopyOfTheFirstGpus) {
  const uint64_t live = driver.counter("liveAllocations");
  const auto open = [&](escape::SurfaceType type, uint32_t gpu) {
    escape::SurfaceReply reply{};
    EXPECT_EQ(send(escape::OpenSurface{.type = type, .gpuIndex = gpu}, &reply), Status::Done);
    return reply.memory;
  };
  const escape::AllocationReply back = open(escape::SurfaceType::Back, 0);
  const escape::AllocationReply depth = open(escape::SurfaceType::Depth, 0);
  const escape::AllocationReply second = open(escape::SurfaceType::Back, 1);
  EXPECT_EQ(second.handle, back.handle);
  EXPECT_EQ(second.gpuAddress, back.gpuAddress);
  EXPECT_EQ(open(escape::SurfaceType::Depth, 1).handle, depth.handle);
  EXPECT_EQ(driver.counter("liveAllocations"), live + 2);

  for (const Handle handle : {back.handle, depth.handle}) {
    EXPECT_EQ(send(escape::CloseSurface{.object = handle}), Status::Done);
    EXPECT_EQ(send(escape::TestSurface{.object = handle}), Status::Done);
    EXPECT_EQ(send(escape::CloseSurface{.object = handle}), Status::Done);
  }
  EXPECT_EQ(driver.counter("liveAllocations"), live);
  // Once the first GPU's buffer is gone, the second GPU's open makes a buffer of its own.
  const escape::AllocationReply alone = open(escape::SurfaceType::Back, 1);
  EXPECT_NE(alone.handle, back.handle);
  send(escape::CloseSurface{.object = alone.handle});
}

}  // namespace
}  // namespace vek::kernel
