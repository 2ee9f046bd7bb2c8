#include "device/kernel/alternative/escape_client.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "base/bits.h"
#include "platform/display_driver.h"
#include "platform/memory.h"

namespace vek::device {
namespace {

namespace service = escape::service;
namespace command = service::command;
using namespace service::status;

constexpr size_t kHeaderBytes = sizeof(escape::EscapeRequestHeader);
/// The largest body that is built on the stack: that of the whole large block.
constexpr size_t kLargeBlockWords = 792;
constexpr size_t kRowsBlockWords = 16;
constexpr size_t kMostStackBody = kLargeBlockWords * sizeof(uint32_t);
constexpr size_t kMostCopiedWords = 64;

/// The calls of sub-interface 0: their payload in words and their reply in bytes.
struct SubInterfaceCall {
  uint32_t payloadWords;
  uint32_t replyBytes;
};
constexpr SubInterfaceCall kSubInterface0Calls[] = {{8, 32}, {8, 0}, {44, 88}, {7, 0}, {18, 64}};
constexpr uint32_t kSubInterface0TableBytes = 40;
constexpr uint32_t kSubInterface1TableBytes = 24;
constexpr size_t kSubInterfaceTableWord = 4;

std::span<std::byte> BytesOf(std::span<uint32_t> words) { return std::as_writable_bytes(words); }

/// A request on the stack: room for the header, then the body.
class StackRequest {
 public:
  explicit StackRequest(std::span<const std::byte> body) : size_(kHeaderBytes + body.size()) {
    if (!body.empty()) std::memcpy(bytes_.data() + kHeaderBytes, body.data(), body.size());
  }
  explicit StackRequest(std::span<const uint32_t> words) : StackRequest(std::as_bytes(words)) {}

  int sendRaw(HDC dc, uint32_t command, std::span<std::byte> reply = {}) {
    StoreUnaligned(bytes_.data(), service::MakeHeader(command));
    return platform::ExtEscape(dc, escape::kPrivateEscape, std::span(bytes_).first(size_), reply);
  }
  uint32_t send(HDC dc, uint32_t command, std::span<std::byte> reply = {}) {
    return static_cast<uint32_t>(sendRaw(dc, command, reply)) ^ service::kDoneAnswer;
  }

 private:
  std::array<std::byte, kHeaderBytes + kMostStackBody> bytes_;
  size_t size_;
};

uint32_t SendWords(HDC dc, uint32_t command, std::initializer_list<uint32_t> words, std::span<std::byte> reply = {}) {
  return StackRequest(std::span(words.begin(), words.size())).send(dc, command, reply);
}

uint32_t Handshake(HDC dc) { return SendWords(dc, command::kHandshake, {service::kVersion}); }

/// The handshake of the operations that take only the done answer.
bool HandshakeDone(HDC dc) { return Handshake(dc) == kDone; }

/// A record whose first word is its size, one of `sizes`, and which holds that many bytes.
bool IsSizedRecord(std::span<const uint32_t> record, std::initializer_list<uint32_t> sizes) {
  if (record.empty()) return false;
  const uint32_t size = record[0];
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end() && size <= record.size_bytes();
}

/// Exchanges a record that is its own reply.
uint32_t ExchangeInPlace(HDC dc, uint32_t command, std::span<uint32_t> record) {
  const std::span<std::byte> bytes = BytesOf(record).first(record[0]);
  return StackRequest(bytes).send(dc, command, bytes);
}

void TrackWindow(HDC dc, uint32_t window) {
  platform::ExtEscape(dc, escape::kTrackWindowEscape, std::as_bytes(std::span(&window, 1)), {});
}

/// The body of a request that is built in pages of its own, as the variable ones are.
uint32_t SendInPages(HDC dc, uint32_t command, std::initializer_list<std::span<const std::byte>> parts,
                     std::span<std::byte> reply) {
  size_t size = kHeaderBytes;
  for (const auto part : parts) size += part.size();
  platform::Pages pages(size);
  if (!pages) return kNoMemory;
  std::byte* at = pages.data() + kHeaderBytes;
  for (const auto part : parts) at = std::copy(part.begin(), part.end(), at);
  return EscapeRequest(dc, command, pages.bytes().first(size), reply);
}

size_t DispatchBodyBytes(const service::DispatchRow& row, std::span<const std::byte> input) {
  const uint32_t first = input.size() >= sizeof(uint32_t) ? LoadUnaligned<uint32_t>(input.data()) : 0;
  switch (row.shape) {
    case service::Shape::SizedByFirstWord: return std::min<size_t>(first, row.bodyBytes);
    case service::Shape::LongWhenForty: return first == 40 ? 40 : 24;
    default: return row.bodyBytes;
  }
}

}  // namespace

uint32_t EscapeRequest(HDC dc, uint32_t command, std::span<std::byte> block, std::span<std::byte> reply) {
  StoreUnaligned(block.data(), service::MakeHeader(command));
  return static_cast<uint32_t>(platform::ExtEscape(dc, escape::kPrivateEscape, block, reply)) ^ service::kDoneAnswer;
}

namespace {

uint32_t ExchangeRecordA(HDC dc, std::span<uint32_t> record) {
  if (!dc || !IsSizedRecord(record, {64, 104})) return kInvalidArgument;
  return ExchangeInPlace(dc, command::kExchangeRecordA, record);
}

uint32_t ExchangeRecordB(HDC dc, std::span<uint32_t> record) {
  if (!dc || !IsSizedRecord(record, {64, 104})) return kInvalidArgument;
  return ExchangeInPlace(dc, command::kExchangeRecordB, record);
}

uint32_t NoOperation(HDC) { return kDone; }

uint32_t ExchangeVersionedRecord(HDC dc, std::span<uint32_t> record) {
  if (!dc || !IsSizedRecord(record, {48, 112})) return kInvalidArgument;
  if (const uint32_t status = Handshake(dc)) return status;
  return ExchangeInPlace(dc, command::kExchangeVersionedRecord, record);
}

uint32_t ReadServiceWord(HDC dc, uint32_t* out) {
  if (!dc || !out) return kInvalidArgument;
  if (!HandshakeDone(dc)) return kHandshakeRefused;
  return SendWords(dc, command::kReadServiceWord, {0}, std::as_writable_bytes(std::span(out, 1)));
}

uint32_t ExchangeFlaggedRecord(HDC dc, std::span<uint32_t, 8> record) {
  if (!dc) return kInvalidArgument;
  record[1] |= service::kBindFlag;
  std::array<uint32_t, 8> sent{};
  std::copy(record.begin(), record.end(), sent.begin());
  const auto exchange = [&] {
    return StackRequest(std::span<const uint32_t>(sent)).send(dc, command::kExchangeFlaggedRecord, BytesOf(record));
  };
  if (exchange() == kDone) return kDone;
  TrackWindow(dc, sent[3]);
  return exchange();
}

uint32_t ExchangeEightWords(HDC dc, std::span<uint32_t, 8> record) {
  if (!dc) return kInvalidArgument;
  return StackRequest(std::as_bytes(record)).send(dc, command::kExchangeEightWords, BytesOf(record));
}

uint32_t ExchangeRecordWithRecovery(HDC dc, std::span<uint32_t> record) {
  if (!dc || !IsSizedRecord(record, {64, 104})) return kInvalidArgument;
  const std::span<std::byte> bytes = BytesOf(record).first(record[0]);
  StackRequest request(bytes);
  const uint32_t status = request.send(dc, command::kExchangeRecordWithRecovery, bytes);
  if (status != kRecover) return status;

  auto words = std::bit_cast<std::array<uint32_t, 8>>(service::RecoveryRecord{.context = record[2]});
  if (const uint32_t recovered = ExchangeEightWords(dc, words)) return recovered;
  TrackWindow(dc, std::bit_cast<service::RecoveryRecord>(words).window);
  return request.send(dc, command::kExchangeRecordWithRecovery, bytes);
}

uint32_t SendSignal(HDC dc) {
  if (!dc) return kInvalidArgument;
  return StackRequest(std::span<const uint32_t>{}).send(dc, command::kSendSignal);
}

uint32_t SendThreeWords(HDC dc, uint32_t a, uint32_t b, uint32_t c) {
  if (!dc || a == 0) return kInvalidArgument;
  return SendWords(dc, command::kSendThreeWords, {a, b, c});
}

uint32_t SendWordA(HDC dc, uint32_t a) {
  if (!dc || a == 0) return kInvalidArgument;
  return SendWords(dc, command::kSendWordA, {a});
}

uint32_t SendWordB(HDC dc, uint32_t a) {
  if (!dc || a == 0) return kInvalidArgument;
  return SendWords(dc, command::kSendWordB, {a});
}

uint32_t SendFourWordsA(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (!dc || a == 0) return kInvalidArgument;
  return SendWords(dc, command::kSendFourWordsA, {a, b, c, d});
}

uint32_t SendFourWordsB(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (!dc || a == 0) return kInvalidArgument;
  return SendWords(dc, command::kSendFourWordsB, {a, b, c, d});
}

uint32_t Dispatch(HDC dc, uint32_t request, std::span<const std::byte> input, std::span<std::byte> output) {
  if (request == 0 || request > service::kDispatchRequestCount) return kUnknownRequest;
  const service::DispatchRow& row = service::kDispatchRows[request];
  if (row.shape == service::Shape::Refused) return kUnknownRequest;
  const size_t bodyBytes = DispatchBodyBytes(row, input);
  if (!dc || input.size() < bodyBytes) return kInvalidArgument;

  std::array<uint32_t, 8> words{};
  std::span<std::byte> reply = output.first(std::min<size_t>(row.replyBytes, output.size()));
  if (reply.size() < row.replyBytes) return kInvalidArgument;
  std::optional<platform::PointerToken> copyToken;
  std::array<uint32_t, kMostCopiedWords> copied{};
  StackRequest block(input.first(bodyBytes));

  if (row.shape == service::Shape::ReplyToToken || row.shape == service::Shape::CopiesFromToken) {
    std::memcpy(words.data(), input.data(), sizeof words);
    const uint32_t count = words[3];
    const std::span<std::byte> memory = platform::ResolvePointerToken(words[4]);
    if (row.shape == service::Shape::ReplyToToken) {
      if (memory.size() < uint64_t{count} * sizeof(uint32_t)) return kInvalidArgument;
      reply = memory.first(count * sizeof(uint32_t));
    } else if (count <= kMostCopiedWords && words[4] != 0) {
      if (memory.size() < count * sizeof(uint32_t)) return kInvalidArgument;
      if (count != 0) std::memcpy(copied.data(), memory.data(), count * sizeof(uint32_t));
      copyToken.emplace(std::as_writable_bytes(std::span(copied).first(count)));
      words[4] = copyToken->value();
      block = StackRequest(std::span<const uint32_t>(words));
    }
  }
  return block.send(dc, row.command, reply);
}

uint32_t ExchangeFourWords(HDC dc, std::span<uint32_t> record) {
  if (!dc || record.size() < 4) return kInvalidArgument;
  const auto words = record.first(4);
  return StackRequest(std::as_bytes(words)).send(dc, command::kExchangeFourWords, BytesOf(words));
}

uint32_t ExchangeModeRecord(HDC dc, uint32_t mode, std::span<uint32_t> record) {
  constexpr size_t kModeZeroWords = 22;
  if (!dc) return kInvalidArgument;
  std::array<uint32_t, 1 + 26> body{mode};
  switch (mode) {
    case 0: {
      if (record.size() < kModeZeroWords) return kInvalidArgument;
      std::copy_n(record.begin(), kModeZeroWords, body.begin() + 1);
      return StackRequest(std::span<const uint32_t>(body).first(1 + kModeZeroWords))
          .send(dc, command::kExchangeModeRecord, BytesOf(record.first(kModeZeroWords)));
    }
    case 1: return StackRequest(std::span<const uint32_t>(body).first(1)).send(dc, command::kExchangeModeRecord);
    case 2: {
      if (!IsSizedRecord(record, {64, 104})) return kInvalidArgument;
      const size_t words = record[0] / sizeof(uint32_t);
      std::copy_n(record.begin(), words, body.begin() + 1);
      return StackRequest(std::span<const uint32_t>(body).first(1 + words))
          .send(dc, command::kExchangeModeRecord, BytesOf(record.first(words)));
    }
    default: return kInvalidArgument;
  }
}

uint32_t SendSixteenWords(HDC dc, std::span<const uint32_t, 16> record, std::span<uint32_t> reply) {
  if (!dc || (!reply.empty() && reply.size() < 16)) return kInvalidArgument;
  return StackRequest(std::as_bytes(record))
      .send(dc, command::kSendSixteenWords, BytesOf(reply.first(reply.size() ? 16 : 0)));
}

uint32_t ExchangeLargeBlock(HDC dc, std::span<uint32_t> block) {
  if (!dc || block.empty()) return kInvalidArgument;
  const std::span<uint32_t> after = block.subspan(1);
  switch (block[0]) {
    case 0: {
      if (after.size() < kLargeBlockWords) return kInvalidArgument;
      const auto words = after.first(kLargeBlockWords);
      return StackRequest(std::as_bytes(words)).send(dc, command::kLargeBlockWhole, BytesOf(words));
    }
    case 2: {
      if (after.size() < kRowsBlockWords) return kInvalidArgument;
      // The kernel answers a row of 16 bytes for each of the rows that word 3 counts, and four more.
      const uint64_t replyBytes = (uint64_t{after[3]} + 4) * 16;
      if (replyBytes > after.size_bytes()) return kInvalidArgument;
      return StackRequest(std::as_bytes(after.first(kRowsBlockWords)))
          .send(dc, command::kLargeBlockRows, BytesOf(after).first(replyBytes));
    }
    default: return kUnknownSubKind;
  }
}

uint32_t QueryVariableReply(HDC dc, std::span<const uint32_t> record, std::span<std::byte> reply) {
  if (!dc || record.size() < 3 || reply.size() < sizeof(uint32_t)) return kInvalidArgument;
  const uint32_t replyBytes = LoadUnaligned<uint32_t>(reply.data());
  if (replyBytes > reply.size()) return kInvalidArgument;
  return StackRequest(std::as_bytes(record.first(3))).send(dc, command::kQueryVariableReply, reply.first(replyBytes));
}

uint32_t SendBlock(HDC dc, std::span<const std::byte> block) {
  if (!dc || block.size() < sizeof(uint32_t)) return kInvalidArgument;
  const uint32_t bytes = LoadUnaligned<uint32_t>(block.data());
  if (bytes > block.size()) return kInvalidArgument;
  return SendInPages(dc, command::kSendBlock, {block.first(bytes)}, {});
}

uint32_t ExchangeAfterHandshake(HDC dc, std::span<const uint32_t, 16> record, std::span<uint32_t, 16> reply) {
  if (!dc) return kInvalidArgument;
  if (!HandshakeDone(dc)) return kHandshakeRefused;
  return StackRequest(std::as_bytes(record)).send(dc, command::kExchangeAfterHandshake, BytesOf(reply));
}

uint32_t CallSubInterface0(const EscapeSubInterface& bound, uint32_t function, std::span<const uint32_t> payload,
                           std::span<std::byte> reply) {
  if (!bound.dc || bound.id != 0 || function >= std::size(kSubInterface0Calls)) return kInvalidArgument;
  const SubInterfaceCall call = kSubInterface0Calls[function];
  if (payload.size() < call.payloadWords || reply.size() < call.replyBytes) return kInvalidArgument;
  const std::span<const std::byte> data = std::as_bytes(payload.first(call.payloadWords));
  const std::array<uint32_t, 3> head{static_cast<uint32_t>(data.size() + 12), 0, function};
  return SendInPages(bound.dc, command::kCallSubInterface, {std::as_bytes(std::span(head)), data},
                     reply.first(call.replyBytes));
}

uint32_t CallSubInterface1(HDC dc, std::span<const std::byte> data, std::span<std::byte> reply) {
  if (!dc || data.size() < sizeof(uint32_t)) return kInvalidArgument;
  const uint32_t dataBytes = LoadUnaligned<uint32_t>(data.data());
  if (dataBytes > data.size()) return kInvalidArgument;
  size_t replyBytes = 0;
  if (!reply.empty()) {
    if (reply.size() < sizeof(uint32_t)) return kInvalidArgument;
    replyBytes = LoadUnaligned<uint32_t>(reply.data());
    if (replyBytes == 0 || replyBytes > reply.size()) return kInvalidArgument;
  }
  const std::array<uint32_t, 3> head{dataBytes + 12, 1, 0};
  return SendInPages(dc, command::kCallSubInterface, {std::as_bytes(std::span(head)), data.first(dataBytes)},
                     reply.first(replyBytes));
}

uint32_t QuerySubInterface(HDC dc, uint32_t id, std::span<uint32_t> table, EscapeSubInterface* bound) {
  if (!dc || table.empty() || table[0] > table.size_bytes() || !bound) return kInvalidArgument;
  if (const uint32_t status = SendWords(dc, command::kQuerySubInterface, {id}, BytesOf(table).first(table[0])))
    return status;
  const uint32_t size = table[0];
  if (id > 1) return kUnknownSubInterface;
  if (size != (id == 0 ? kSubInterface0TableBytes : kSubInterface1TableBytes)) return kWrongSubTable;
  // The words from the fourth on are the client's: it keeps the calls in `bound`, which the kernel cannot answer into.
  table[kSubInterfaceTableWord] = 0;
  *bound = id == 0 ? EscapeSubInterface{.dc = dc, .id = 0, .call0 = CallSubInterface0}
                   : EscapeSubInterface{.id = 1, .call1 = CallSubInterface1};
  return kDone;
}

/// Each step answers its failure at once; the last one answers the service's word on the caller's version.
uint32_t ProbeEscapeService(HDC dc, uint32_t version) {
  if (const int raw =
          StackRequest(std::span<const uint32_t>{{command::kSelectHandshake}}).sendRaw(dc, command::kSelect))
    return static_cast<uint32_t>(raw);
  uint32_t serviceVersion = 0;
  const int raw = StackRequest(std::span<const uint32_t>{})
                      .sendRaw(dc, command::kQueryVersion, std::as_writable_bytes(std::span(&serviceVersion, 1)));
  if (raw != 0) return static_cast<uint32_t>(raw);
  if (serviceVersion >> 16 != service::kMajorVersion) return kNoMemory;
  if (const int raw3 =
          StackRequest(std::span<const uint32_t>{{command::kSelectThreeWords}}).sendRaw(dc, command::kSelect))
    return static_cast<uint32_t>(raw3);
  return SendWords(dc, command::kHandshake, {version});
}

}  // namespace

uint32_t FillEscapeServiceTable(HDC dc, EscapeServiceTable& table, uint32_t version) {
  if (table.size != EscapeServiceTable::kTableBytes) return kInvalidArgument;
  if (version < service::kVersion) return kVersionTooOld;
  if (version > service::kVersion) return kVersionTooNew;
  table = {};
  if (const uint32_t status = ProbeEscapeService(dc, version)) return status;

  table.exchangeRecordA = ExchangeRecordA;
  table.exchangeRecordB = ExchangeRecordB;
  table.noOperation = NoOperation;
  table.exchangeVersionedRecord = ExchangeVersionedRecord;
  table.readServiceWord = ReadServiceWord;
  table.exchangeFlaggedRecord = ExchangeFlaggedRecord;
  table.exchangeRecordWithRecovery = ExchangeRecordWithRecovery;
  table.sendSignal = SendSignal;
  table.sendThreeWords = SendThreeWords;
  table.sendWordA = SendWordA;
  table.sendWordB = SendWordB;
  table.sendFourWordsA = SendFourWordsA;
  table.sendFourWordsB = SendFourWordsB;
  table.exchangeEightWords = ExchangeEightWords;
  table.dispatch = Dispatch;
  table.exchangeFourWords = ExchangeFourWords;
  table.exchangeModeRecord = ExchangeModeRecord;
  table.sendSixteenWords = SendSixteenWords;
  table.exchangeLargeBlock = ExchangeLargeBlock;
  table.queryVariableReply = QueryVariableReply;
  table.sendBlock = SendBlock;
  table.exchangeAfterHandshake = ExchangeAfterHandshake;
  table.querySubInterface = QuerySubInterface;
  return kDone;
}

}  // namespace vek::device
