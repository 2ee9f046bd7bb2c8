/*
 * Runs the performance tool's connections from the thread that presents. frame() notes the
 * presenting context, polls, applies at most one waiting configuration and then sends the slot
 * counters to the connections that are far enough along. handleMessage() takes each connection
 * through its stages, and a configuration received there only waits until frame() applies it. The
 * options, the frame number and the overrides are shared by all connections, while the stage and
 * the block length belong to each one.
 */
#include "trace/servers/api_logger.h"

#include <cstring>
#include <utility>

#include "config/settings.h"
#include "context/table/slot.h"
#include "gl/driver_context.h"
#include "trace/servers/logger_overrides.h"
#include "trace/servers/logger_tables.h"
#include "trace/servers/perf_message.h"

namespace vek::trace {
namespace {

using std::chrono::milliseconds;

constexpr size_t kHeader = PerfMessageHeader::kLoggerLength;
constexpr size_t kRequest = PerfMessageHeader::kRequestLength;
constexpr size_t kEntryName = PerfMessageHeader::kNameLength;
constexpr size_t kItemName = 64;
constexpr milliseconds kBlockWait{600};

/// Message codes that the logger sends.
enum Code : uint32_t {
  kRegister = 0,
  kLoggerData = 6,
  kNameList = 7,
  kPixelStatNames = 10,
  kBurstSizeList = 11,
  kFrame = 14,
  kConfigTypes = 15,
  kConfigNames = 16,
};

/// Little-endian whatever the machine, as the tool reads it.
void Put32(std::vector<std::byte>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(std::byte(value >> (8 * i)));
}

// The resize fills the field with zeros, so a short name is padded. A name as long as the field or
// longer is cut and has no terminator.
void PutName(std::vector<std::byte>& out, std::string_view name, size_t width) {
  const size_t start = out.size();
  out.resize(start + width);
  std::memcpy(out.data() + start, name.data(), std::min(name.size(), width));
}

// Replaces the header's fields with the four given. The span is taken after the resize, which may
// move the buffer.
void PutHeader(std::vector<std::byte>& out, std::string_view name, uint32_t code, std::array<uint32_t, 4> fields) {
  PerfMessageHeader header = PerfMessageHeader::Named(name, code);
  std::copy(fields.begin(), fields.end(), header.fields.begin());
  const size_t start = out.size();
  out.resize(start + kHeader);
  EncodeHeader(header, std::span(out).subspan(start, kHeader));
}

/// "register", the names of the command table, the empty list of pixel statistics, the configuration's types and
/// names, and the burst sizes, each a header and its payload.
std::vector<std::byte> BuildRegistration() {
  std::vector<std::byte> out;
  PutHeader(out, "register", kRegister, {});
  PutHeader(out, "OpenGL", kNameList, {uint32_t{context::kSlotCount}, 0});
  // A name's position in this list is its slot number. sendFrameData() sends the counters in the
  // same order and without names, so the two loops must stay alike.
  for (size_t slot = 0; slot < context::kSlotCount; ++slot)
    PutName(out, context::SlotName(static_cast<context::Slot>(slot)), kEntryName);
  PutHeader(out, "pixel stat names", kPixelStatNames, {});
  PutHeader(out, "config types", kConfigTypes, {kConfigSlotCount * 4, kConfigSlotCount});
  for (uint32_t item = 0; item < kConfigSlotCount; ++item) Put32(out, ConfigItemType(item));
  PutHeader(out, "config names", kConfigNames,
            {kConfigSlotCount * kItemName, kConfigSlotCount, kFirstTextItem, kLastTextItem});
  for (uint32_t item = 0; item < kConfigSlotCount; ++item) PutName(out, ConfigItemName(item), kItemName);
  PutHeader(out, "burst sizes", kBurstSizeList, {uint32_t{kBurstSizes.size() * 4}, uint32_t{kBurstSizes.size()}});
  for (const uint32_t size : kBurstSizes) Put32(out, size);
  return out;
}

}  // namespace

LoggerOptions LoggerOptions::Decode(std::span<const std::byte, kLength> bytes) {
  uint32_t interval = 0;
  // The interval is little-endian in bytes 8 to 11: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300
  // frames.
  for (int i = 0; i < 4; ++i) interval |= std::to_integer<uint32_t>(bytes[8 + i]) << (8 * i);
  // An interval of 0 would divide by zero: it sends every frame, as 1 does.
  return {.waitForTool = bytes[6] != std::byte{0}, .frameInterval = std::max(interval, 1u)};
}

ApiLoggerServer::ApiLoggerServer(platform::Socket::Reach reach)
    : PerfServerBase("OGL Logger Mervat Server", 4, 4, kPort, reach),
      beforeTool_(std::make_shared<std::optional<config::SettingsRecord>>()),
      registration_(BuildRegistration()) {
  // Each slot takes 8 bytes, a 32-bit count and a 32-bit time, so this holds the whole message and
  // sendFrameData() refills it without allocating.
  frameData_.reserve(kHeader + context::kSlotCount * 8);
  for (uint32_t index = 0; index < stages_.size(); ++index)
    LoggerMutexRecord::instance().setNumberedLogName("c:\\xjLoggerServer", index, "txt");
  // Comes last, when the registration that a new connection is sent has been built.
  listen(0);
}

void ApiLoggerServer::onConnect(uint32_t index) {
  stages_[index] = Stage::Greeting;
  // One number serves all connections, so a new one restarts it for those already open.
  frameNumber_ = 0;
  ChangeSettingsOfDisplayOf(driver_, nullptr);
}

ApiLoggerServer::~ApiLoggerServer() = default;

void ApiLoggerServer::closeConnection(uint32_t index) {
  PerfServerBase::closeConnection(index);
  // A block received in this poll but not yet applied is dropped with its sender; otherwise
  // frame() would still apply it after the connection had closed.
  if (overridesOwner_ == index) configurationWaiting_ = false;
  // The overrides belong to the connection that sent them last, and go with it.
  if (overriding_ && overridesOwner_ == index) {
    endOverrides();
  } else {
    ChangeSettingsOfDisplayOf(driver_, nullptr);
  }
}

// Sets the code and length only when the whole request has arrived; the length is the header's
// first field.
Transfer ApiLoggerServer::readRequest(ServerConnection& connection, uint32_t& code, uint32_t& length) {
  std::array<std::byte, kRequest> bytes;
  const Transfer got = RecvExact(connection, bytes, milliseconds(0));
  if (got == Transfer::Done) {
    const PerfMessageHeader request = DecodeHeader(bytes);
    code = request.code;
    length = request.fields[0];
  }
  return got;
}

// Unlike the requests, a block is waited for, up to kBlockWait, which holds up the calling thread.
// One that is not complete by then counts as a failure.
bool ApiLoggerServer::readConfigBlock(uint32_t index) {
  configBlock_.assign(configBlockSizes_[index], std::byte{0});
  return RecvExact(connection(index), configBlock_, kBlockWait) == Transfer::Done;
}

bool ApiLoggerServer::sendRegistration(ServerConnection& connection) {
  return SendWhole(connection, registration_) == Transfer::Done;
}

// Returning false gives the connection up. When nothing has arrived yet the result is true with
// gotMessage false, and the stage stays, so a later call tries the same read again.
bool ApiLoggerServer::handleMessage(uint32_t index, bool& gotMessage) {
  ServerConnection& peer = connection(index);
  Stage& stage = stages_[index];
  uint32_t code = 0;
  uint32_t length = 0;
  const auto request = [&] {
    const Transfer got = readRequest(peer, code, length);
    gotMessage = got == Transfer::Done;
    return got;
  };
  switch (stage) {
    case Stage::Greeting:
      if (const Transfer got = request(); got != Transfer::Done) return got == Transfer::NotNow;
      stage = Stage::Introduction;
      return sendRegistration(peer);
    case Stage::Introduction:
      if (const Transfer got = request(); got != Transfer::Done) return got == Transfer::NotNow;
      stage = Stage::Options;
      return true;
    case Stage::Options: {
      std::array<std::byte, LoggerOptions::kLength> bytes;
      const Transfer got = RecvExact(peer, bytes, milliseconds(0));
      gotMessage = got == Transfer::Done;
      if (got != Transfer::Done) return got == Transfer::NotNow;
      options_ = LoggerOptions::Decode(bytes);
      stage = Stage::Announcement;
      return true;
    }
    case Stage::Announcement:
      if (const Transfer got = request(); got != Transfer::Done) return got == Transfer::NotNow;
      // Allocated as announced, so an announcement beyond any configuration is refused.
      if (length > kLongestConfigBlock) return false;
      configBlockSizes_[index] = length;
      stage = Stage::Configuration;
      return true;
    case Stage::Configuration:
      gotMessage = readConfigBlock(index);
      if (!gotMessage) return false;
      stage = Stage::Configured;
      return true;
    case Stage::Configured:
      if (const Transfer got = request(); got != Transfer::Done) return got == Transfer::NotNow;
      if (code == kEndConnection) stage = Stage::Ending;
      // An end request leaves here too, as does every code but kConfigure. The block is read only
      // after the code has matched, since no other request is followed by one.
      if (code != kConfigure || !readConfigBlock(index)) return false;
      overridesOwner_ = index;
      // The swap hands the block over without a copy and leaves the old buffer for the next read.
      // A second block in the same poll takes the place of the first.
      waitingBlock_.swap(configBlock_);
      configurationWaiting_ = true;
      return true;
    case Stage::Ending: return true;
  }
  return true;
}

void ApiLoggerServer::frame(gl::DriverContext& driver, gl::GLStateRecord& state) {
  driver_ = &driver;
  state_ = &state;
  poll(0);
  // The flag is cleared before the configuration is applied, so each one is applied once.
  if (std::exchange(configurationWaiting_, false)) applyConfiguration();
  // Polling and applying come before this test, so that connections can be made and overrides
  // handled while none is open. Without a connection the counters are not taken and go on adding
  // up.
  if (openConnectionCount() == 0) return;
  if (driver.trace) {
    TakeSlotCounters(*driver.trace, counters_);
  } else {
    // Without a trace the tool gets zeros, not the numbers of an earlier frame again.
    counters_.fill({});
  }
  ++frameNumber_;
  // The counters are taken on every frame but sent only on these, and each message holds its own
  // frame's numbers. With an interval of 3, frames 3, 6 and 9 go out, and what 1 and 2 counted is
  // not added to 3.
  if (frameNumber_ % options_.frameInterval == 0) sendFrameData();
}

void ApiLoggerServer::sendFrameData() {
  frameData_.clear();
  PutHeader(frameData_, "loggerData", kLoggerData,
            {0, uint32_t{context::kSlotCount * 8}, uint32_t{context::kSlotCount}, frameNumber_});
  for (const auto& [count, time] : counters_) {
    Put32(frameData_, count);
    Put32(frameData_, time);
  }
  std::array<std::byte, kHeader> frameHeader;
  EncodeHeader(PerfMessageHeader::Named("", kFrame), frameHeader);
  for (uint32_t index = 0; index < connectionCount(); ++index) {
    ServerConnection& peer = connection(index);
    // Relies on the order of the Stage enumerators: a connection before Announcement has not sent
    // its options yet and gets no data.
    if (!peer.open || stages_[index] < Stage::Announcement || stages_[index] == Stage::Ending) continue;
    BeginFrameMessage(peer, frameHeader, PerfMessageHeader::kSizeFieldOffset);
    // The result is not looked at here, since EndFrameMessage() below decides whether the
    // connection stays.
    SendExact(peer, frameData_, milliseconds(0));
    // A message goes out whole or its connection goes: the tool could not find the next one in the stream.
    if (EndFrameMessage(peer, options_.waitForTool) == Transfer::Broken) closeConnection(index);
  }
}

}  // namespace vek::trace
