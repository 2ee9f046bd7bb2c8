/*
 * Serves counter values and memory statistics to a tool over a socket. A connection's first
 * message is answered with the names and types of everything on offer; later messages set up the
 * counters and start or stop the sampling. While sampling runs, advanceFrame closes the sample of
 * one frame and opens the next, and sendFrameData sends the finished frames in batches, followed
 * by the statistics. Data goes to connection 0 alone, and its closing resets the sampling state.
 * Any send may cause that closing, so code that sends must look at the state again afterwards.
 */
#include "trace/servers/counter_server.h"

#include <algorithm>
#include <cstring>

#include "config/counter_block_names.h"
#include "device/hw_context.h"
#include "device/video_memory_info.h"
#include "platform/clock.h"
#include "trace/servers/perf_message.h"

namespace vek::trace {

using device::VideoMemoryInfo;
using device::VideoMemoryKind;

namespace {

using std::chrono::milliseconds;

constexpr size_t kHeader = PerfMessageHeader::kCounterLength;
constexpr size_t kName = 64;
// Applies to each piece of an unused payload and to the header of counter data. Running out fails
// the message in the first case and drops the batch in the second.
constexpr milliseconds kPayloadWait{600};
/// Payloads that the server does not use are read in pieces of this size and dropped.
constexpr size_t kDiscardPiece = 4096;

/// Message codes that the server sends.
enum Code : uint32_t {
  kCounterData = 6,
  kCounterInfo = 7,
  kStatData = 10,
  kStatNames = 12,
  kStatTypes = 13,
};

/// Every statistic and every counter is a 32-bit number to the tool.
constexpr uint32_t kValueType = 3;

constexpr size_t kInfoEntries = 256;
// A name of 64 bytes, the value type at 64, four bytes left zero, and a last word at 72.
constexpr size_t kInfoEntryLength = 76;
// The count lies behind the room for all 256 entries, however few are filled: 64 + 256 * 76 + 4 =
// 19524.
constexpr size_t kInfoCountOffset = kName + kInfoEntries * kInfoEntryLength + 4;
constexpr size_t kInfoLength = 19844;
static_assert(kInfoCountOffset == 19524);

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// caller must leave four bytes of room at the offset.
void Store32(std::span<std::byte> out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = std::byte(value >> (8 * i));
}

// Writes no terminator: the buffer must be zeroed beforehand, and the limit of 63 bytes keeps the
// field's last byte zero.
void StoreName(std::span<std::byte> out, size_t offset, std::string_view name) {
  std::memcpy(out.data() + offset, name.data(), std::min(name.size(), kName - 1));
}

std::vector<std::byte> Words(std::span<const uint32_t> words) {
  std::vector<std::byte> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) Store32(bytes, 4 * i, words[i]);
  return bytes;
}

/// The set's name and its names, in the order in which they are announced.
struct CounterSet {
  std::string_view name;
  std::vector<std::string_view> names;
};

// The names are views of the constant tables, so the set can be returned and kept without copying
// any text.
CounterSet SetOf(bool fullSet, bool newer) {
  if (!fullSet) {
    if (newer) return {"ISV", {std::begin(kReducedNewerCounterNames), std::end(kReducedNewerCounterNames)}};
    return {"ISV", {std::begin(kReducedOlderCounterNames), std::end(kReducedOlderCounterNames)}};
  }
  CounterSet set{newer ? "Tovan" : "Dorvix", {}};
  for (const CounterRow& row : FullCounterSet(newer)) set.names.push_back(row.name);
  return set;
}

/// The value of a memory statistic in the records that were filled; a use or module that they lack reads 0.
struct MemoryRecords {
  std::optional<VideoMemoryInfo> pools;
  std::optional<VideoMemoryInfo> byType;
  std::optional<VideoMemoryInfo> byClass;

  // Without a context the three records stay empty, and every statistic read from them is 0.
  explicit MemoryRecords(device::HwContext* context) {
    if (!context) return;
    pools = device::QueryVideoMemoryInfo(*context, VideoMemoryKind::TotalAndFree);
    byType = device::QueryVideoMemoryInfo(*context, VideoMemoryKind::UsedByType);
    byClass = device::QueryVideoMemoryInfo(*context, VideoMemoryKind::UsedByClass);
  }

  uint64_t value(const StatRow& row) const {
    switch (row.source) {
      case StatSource::Pools: {
        if (!pools) return 0;
        const uint64_t values[] = {pools->total.system, pools->total.visibleVideo, pools->total.hiddenVideo,
                                   pools->free.system,  pools->free.visibleVideo,  pools->free.hiddenVideo};
        return values[row.number];
      }
      case StatSource::Usage:
        return Find(byType, &VideoMemoryInfo::usedByType, device::kReportedAccountingTypes, row.number);
      case StatSource::Module:
        return Find(byClass, &VideoMemoryInfo::usedByClass, device::kReportedAccountingClasses, row.number);
      case StatSource::FrameRate:
      case StatSource::None: return 0;
    }
    return 0;
  }

  template <size_t N>
  static uint64_t Find(const std::optional<VideoMemoryInfo>& info, std::array<uint64_t, N> VideoMemoryInfo::*values,
                       const std::array<uint32_t, N>& numbers, uint32_t number) {
    // Finds the number's position in the list and reads the value at that same position. If the
    // list were 0, 1, 3, number 3 would be read from position 2. Both arrays have length N, so a
    // position found in one is valid in the other.
    const auto position = std::ranges::find(numbers, number);
    return info && position != numbers.end() ? ((*info).*values)[position - numbers.begin()] : 0;
  }
};

}  // namespace

// Counts the same names that BuildCounterInfo writes, so the two agree: 13 and 20 for the full
// sets, 9 and 17 for the reduced ones, older generation first.
uint32_t CounterInfoCount(bool fullSet, bool newerGeneration) {
  return static_cast<uint32_t>(SetOf(fullSet, newerGeneration).names.size());
}

// The record starts zeroed, which ends the names and clears the unused entries. A set must stay
// within 256 names, or its entries would run into the count.
std::vector<std::byte> BuildCounterInfo(bool fullSet, bool newerGeneration) {
  const CounterSet set = SetOf(fullSet, newerGeneration);
  std::vector<std::byte> record(kInfoLength);
  StoreName(record, 0, set.name);
  for (size_t i = 0; i < set.names.size(); ++i) {
    const size_t entry = kName + i * kInfoEntryLength;
    StoreName(record, entry, set.names[i]);
    Store32(record, entry + kName, kValueType);
    Store32(record, entry + kName + 8, 0xFFFFFFFF);
  }
  const auto count = static_cast<uint32_t>(set.names.size());
  Store32(record, kInfoCountOffset, count);
  Store32(record, kInfoCountOffset + 8, count);
  return record;
}

HwCounterServer::HwCounterServer(bool fullSet, platform::Socket::Reach reach, LeftSamplers& left)
    : PerfServerBase("OGL Mervat Server", 4, 4, kPort, reach),
      fullSet_(fullSet),
      left_(left),
      lastStatTime_(platform::ReadPerformanceCounter()),
      statNames_(std::size(kStatRows) * kName) {
  // The server keeps the state of this many connections; the poll closes one beyond them at once.
  limitConnections(kConnections);
  LoggerMutexRecord::instance().setLogName("c:\\xjTesk.log");
  for (size_t i = 0; i < std::size(kStatRows); ++i) StoreName(statNames_, i * kName, kStatRows[i].name);
  statTypes_ = Words(std::vector<uint32_t>(std::size(kStatRows), kValueType));
  // Comes last, so that the names and types of the handshake are ready before a tool can connect.
  listen(0);
}

HwCounterServer::~HwCounterServer() { deleteSamplers(); }

// Call this while the context still exists, since destroying its sampler ends queries in it.
void HwCounterServer::forgetContext(device::HwContext& context) {
  if (sampler_ && &sampler_->context() == &context) sampler_.reset();
  if (context_ == &context) context_ = nullptr;
}

// A sampler of the current context is destroyed here, which ends its queries at once. One of
// another context, or any when no context is known, is handed to left_ to wait; the reset then
// finds nothing.
void HwCounterServer::deleteSamplers() {
  if (sampler_ && &sampler_->context() != context_) left_.leave(std::move(sampler_));
  sampler_.reset();
}

// The generation is fixed here and used again by setUpCounters, so the rows sampled match the
// names announced. Without a context the older tables are taken. The three fields are shared by
// all connections, so the latest connect decides them.
void HwCounterServer::onConnect(uint32_t index) {
  served_[index] = false;
  newerGeneration_ = context_ ? config::CountsWithNewerBlocks(context_->chipFamily()) : false;
  counterInfo_ = BuildCounterInfo(fullSet_, newerGeneration_);
  counterCount_ = CounterInfoCount(fullSet_, newerGeneration_);
}

void HwCounterServer::closeConnection(uint32_t index) {
  PerfServerBase::closeConnection(index);
  // The sampling serves the first slot, where the data goes: another tool that leaves does not end it.
  if (index != 0) return;
  sampling_ = false;
  deleteSamplers();
  frameNumber_ = lastSentFrame_ = 0;
}

/// Each header and payload goes out whole, or the connection is given up.
bool HwCounterServer::sendHandshake(ServerConnection& connection) {
  struct Message {
    uint32_t code;
    const char* name;
    const std::vector<std::byte>& payload;
    uint32_t entries;
  };
  const Message messages[] = {
      {kCounterInfo, "counter info", counterInfo_, 1},
      {kStatNames, "stat names", statNames_, static_cast<uint32_t>(std::size(kStatRows))},
      {kStatTypes, "stat types", statTypes_, static_cast<uint32_t>(std::size(kStatRows))},
  };
  for (const Message& message : messages) {
    PerfMessageHeader header = PerfMessageHeader::Named(message.name, message.code);
    // The first field is the payload's length in bytes, the second the number of entries in it: 1
    // for the counter info, 39 for the statistics.
    header.fields[0] = static_cast<uint32_t>(message.payload.size());
    header.fields[1] = message.entries;
    std::array<std::byte, kHeader> bytes;
    EncodeHeader(header, bytes);
    if (SendWhole(connection, bytes) != Transfer::Done || SendWhole(connection, message.payload) != Transfer::Done)
      return false;
  }
  return true;
}

// The length comes from the tool, so the payload is never held whole: 10000 bytes are read as
// 4096, 4096 and 1808. A length of 0 reads nothing.
bool HwCounterServer::discardPayload(ServerConnection& connection, uint32_t length) {
  std::array<std::byte, kDiscardPiece> piece;
  for (size_t left = length; left != 0;) {
    const size_t part = std::min(left, piece.size());
    if (RecvExact(connection, std::span(piece).first(part), kPayloadWait) != Transfer::Done) return false;
    left -= part;
  }
  return true;
}

bool HwCounterServer::handleMessage(uint32_t index, bool& gotMessage) {
  ServerConnection& peer = connection(index);
  std::array<std::byte, kHeader> bytes;
  // Does not wait: with no message there, gotMessage stays false and the result is still true.
  const Transfer got = RecvExact(peer, bytes, milliseconds(0));
  gotMessage = got == Transfer::Done;
  if (got != Transfer::Done) return got == Transfer::NotNow;
  if (!served_[index]) {
    // The first message only asks for the handshake; its payload, if any, is read as the next header.
    served_[index] = true;
    return sendHandshake(peer);
  }
  const PerfMessageHeader request = DecodeHeader(bytes);
  switch (request.code) {
    case kSetUpCounters:
      // The payload has to be taken off the stream even though its content is not used, or its
      // bytes would be read as the next header.
      if (!discardPayload(peer, request.fields[0])) return false;
      if (request.fields[2] != 0) setUpCounters();
      return true;
    case kDiscarded: return discardPayload(peer, request.fields[0]);
    case kStartSampling:
      sampling_ = true;
      frameNumber_ = lastSentFrame_ = 0;
      return true;
    case kStopSampling:
      sampling_ = false;
      deleteSamplers();
      return true;
    default: return true;
  }
}

// The old sampler goes first, so two never count at once for this server. The new one opens its
// first sample right away, because advanceFrame begins only the frames that follow.
void HwCounterServer::setUpCounters() {
  deleteSamplers();
  if (!context_) return;
  context_->flush();
  if (!fullSet_) return;
  sampler_ = std::make_unique<HwCounterSampler>(*context_, FullCounterSet(newerGeneration_));
  sampler_->beginFrame(frameNumber_);
}

ServerConnection* HwCounterServer::dataConnection() {
  if (connectionCount() == 0 || !connection(0).open) return nullptr;
  return &connection(0);
}

// Field 0 is always the payload's length in bytes, and the four given fields follow it as fields 1
// to 4.
void HwCounterServer::sendData(uint32_t code, const char* name, std::span<const uint32_t> payload,
                               std::array<uint32_t, 4> fields, bool repeatHeader) {
  ServerConnection* peer = dataConnection();
  if (!peer) return;
  PerfMessageHeader header = PerfMessageHeader::Named(name, code);
  header.fields[0] = static_cast<uint32_t>(payload.size() * 4);
  std::copy(fields.begin(), fields.end(), header.fields.begin() + 1);
  std::array<std::byte, kHeader> bytes;
  EncodeHeader(header, bytes);
  // Counter data whose header cannot go out at once is dropped; the statistics wait for the tool.
  const Transfer sent = repeatHeader ? SendWhole(*peer, bytes) : SendExact(*peer, bytes, kPayloadWait);
  // The payload is skipped along with its header, since the tool would take a payload on its own
  // for a header.
  if (sent == Transfer::NotNow) return;
  if (sent == Transfer::Broken || SendWhole(*peer, Words(payload)) != Transfer::Done) closeConnection(0);
}

void HwCounterServer::sendFrameData() {
  const uint32_t frames = frameNumber_ - lastSentFrame_;
  // The sample numbered frameNumber_ is still running, so a batch covers lastSentFrame_ up to the
  // frame before it.
  if (frames == 0 || !sampling_ || !presentsSampledContext() || frameNumber_ % kFramesPerBatch != 0) return;
  if (sampler_ && sampler_->counterCount() != 0 && fullSet_) {
    const uint32_t counters = sampler_->counterCount();
    std::vector<uint32_t> values;
    // Each counter contributes its group, its index in the group and one value per frame. For 13
    // counters and 4 frames that is 13 * 6 = 78 words, with 16 bytes of values per counter given
    // in the header.
    values.reserve(size_t{frames + 2} * counters);
    for (uint32_t counter = 0; counter < counters; ++counter) {
      values.push_back(sampler_->counterGroup(counter));
      values.push_back(sampler_->counterIndexInGroup(counter));
      for (uint32_t frame = lastSentFrame_; frame < frameNumber_; ++frame)
        values.push_back(sampler_->value(frame, counter));
    }
    // Erased only now, because the loop above goes counter by counter and needs every frame's
    // sample until the last counter is done.
    for (uint32_t frame = lastSentFrame_; frame < frameNumber_; ++frame) sampler_->eraseFrame(frame);
    sendData(kCounterData, "counter data", values, {counters, frames * 4, frameNumber_, 0}, false);
  }
  // Taken before sending the statistics, because a closed connection sets frameNumber_ back to 0.
  const uint32_t sentUpTo = frameNumber_;
  sendStatistics(frames);
  // A send that broke closed the connection, which started the count again.
  if (sampling_) lastSentFrame_ = sentUpTo;
}

void HwCounterServer::advanceFrame() {
  if (!sampling_ || !presentsSampledContext()) return;
  // Before any frame has been counted, the tool gets one zero for each announced counter. This
  // also holds for the reduced sets, which have no sampler.
  if (frameNumber_ == 0) {
    std::vector<uint32_t> zeros;
    for (uint32_t counter = 0; counter < counterCount_; ++counter) zeros.insert(zeros.end(), {0, counter, 0});
    sendData(kCounterData, "counter data", zeros, {counterCount_, 4, 0, 0}, false);
    sendStatistics(1);
  }
  // Sending may have closed the tool's connection, which stops the sampling.
  if (!sampling_) return;
  if (sampler_) {
    // The running query is ended before the next one begins, and the new sample gets the number
    // that frameNumber_ takes on just below.
    sampler_->endFrame(frameNumber_);
    sampler_->beginFrame(frameNumber_ + 1);
  }
  ++frameNumber_;
}

void HwCounterServer::sendStatistics(uint32_t frames) {
  if (frames == 0) return;
  const int64_t now = platform::ReadPerformanceCounter();
  const auto elapsed = static_cast<uint64_t>(now - lastStatTime_);
  lastStatTime_ = now;
  const double seconds = static_cast<double>(elapsed) / static_cast<double>(platform::GetPerformanceFrequency());
  // Rounded down: 8 frames in 0.25 seconds give 32, and 1 frame in 10 seconds gives 0. If no time
  // has passed the rate is 0, which avoids a division by zero.
  const auto frameRate = seconds > 0 ? static_cast<uint32_t>(frames / seconds) : 0;

  // Queried once for the whole round, so all rows describe the same moment.
  const MemoryRecords memory(context_);
  const uint32_t frameNumber = frameNumber_;
  // The tool gets one value per frame, but a statistic is measured once per batch, so the same
  // number is repeated for each frame.
  std::vector<uint32_t> copies(frames);
  for (uint32_t index = 0; index < std::size(kStatRows); ++index) {
    const StatRow& row = kStatRows[index];
    const uint64_t value = row.source == StatSource::FrameRate ? frameRate : memory.value(row);
    // Keeps the low 32 bits of the value.
    std::ranges::fill(copies, static_cast<uint32_t>(value));
    sendData(kStatData, "stat data", copies, {index, frameNumber, 0, 0}, true);
    // A failed send has closed the connection, and the remaining rows would have nowhere to go.
    if (!dataConnection()) return;
  }
}

}  // namespace vek::trace
