// The client of the kernel driver's escape service. Each operation checks its arguments, sends one request (two for
// those that shake hands first) and returns a status: 0 when done, one of `escape::service::status`, or the kernel's
// answer XOR `kDoneAnswer`. It keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hw/chip/escape_service.h"
#include "platform/desktop.h"

namespace vek {

/// Writes the service header into the first 16 bytes of `block`, sends it and returns the answer XOR `kDoneAnswer`.
uint32_t EscapeRequest(HDC dc, uint32_t command, std::span<std::byte> block, std::span<std::byte> reply);

/// The calls of one sub-interface, bound to the DC that it was found on.
struct EscapeSubInterface {
  HDC dc = nullptr;
  uint32_t id = 0;
};

/// The operations of the service. They are usable once `FillEscapeServiceTable` has answered 0.
class EscapeServiceTable {
 public:
  static constexpr uint32_t kTableBytes = 112;

  /// Must be `kTableBytes`, as the owner of the table says.
  uint32_t size = kTableBytes;

  bool filled() const { return filled_; }

  /// Records of 64 or 104 bytes, their first word being their size; the reply comes back into them.
  uint32_t exchangeRecordA(HDC dc, std::span<uint32_t> record) const;
  uint32_t exchangeRecordB(HDC dc, std::span<uint32_t> record) const;
  uint32_t noOperation(HDC dc) const;
  /// A record of 48 or 112 bytes, after the version handshake.
  uint32_t exchangeVersionedRecord(HDC dc, std::span<uint32_t> record) const;
  uint32_t readServiceWord(HDC dc, uint32_t* out) const;
  /// Sets the bind flag in the record's word 1 before sending; a refusal is tried once more after the window has
  /// been tracked again.
  uint32_t exchangeFlaggedRecord(HDC dc, std::span<uint32_t, 8> record) const;
  /// When the kernel answers `kRecover`, the context is recovered and the record sent once more.
  uint32_t exchangeRecordWithRecovery(HDC dc, std::span<uint32_t> record) const;
  uint32_t sendSignal(HDC dc) const;
  uint32_t sendThreeWords(HDC dc, uint32_t a, uint32_t b, uint32_t c) const;
  uint32_t sendWordA(HDC dc, uint32_t a) const;
  uint32_t sendWordB(HDC dc, uint32_t a) const;
  uint32_t sendFourWordsA(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const;
  uint32_t sendFourWordsB(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const;
  uint32_t exchangeEightWords(HDC dc, std::span<uint32_t, 8> record) const;
  /// Request 1-37 of `kDispatchRows`; the body comes from `input`, the reply goes to `output`.
  uint32_t dispatch(HDC dc, uint32_t request, std::span<const std::byte> input, std::span<std::byte> output) const;
  uint32_t exchangeFourWords(HDC dc, std::span<uint32_t> record) const;
  uint32_t exchangeModeRecord(HDC dc, uint32_t mode, std::span<uint32_t> record) const;
  /// `reply` may be empty.
  uint32_t sendSixteenWords(HDC dc, std::span<const uint32_t, 16> record, std::span<uint32_t> reply) const;
  /// The block's first word picks the exchange; the reply comes back after it, and must fit.
  uint32_t exchangeLargeBlock(HDC dc, std::span<uint32_t> block) const;
  /// As many bytes as the reply's first word says, which must fit in it.
  uint32_t queryVariableReply(HDC dc, std::span<const uint32_t> record, std::span<std::byte> reply) const;
  /// The block's first word is its size in bytes.
  uint32_t sendBlock(HDC dc, std::span<const std::byte> block) const;
  uint32_t exchangeAfterHandshake(HDC dc, std::span<const uint32_t, 16> record, std::span<uint32_t, 16> reply) const;
  /// The reply goes into the table, whose first word is its size; `bound` then serves the sub-interface's calls.
  uint32_t querySubInterface(HDC dc, uint32_t id, std::span<uint32_t> table, EscapeSubInterface* bound) const;

  /// Call `function` of sub-interface 0 with its payload of words, and the one call of sub-interface 1 with a data and
  /// a reply block whose first words are their sizes.
  uint32_t callSubInterface0(const EscapeSubInterface& bound, uint32_t function, std::span<const uint32_t> payload,
                             std::span<std::byte> reply) const;
  uint32_t callSubInterface1(const EscapeSubInterface& bound, std::span<const std::byte> data,
                             std::span<std::byte> reply) const;

 private:
  friend uint32_t FillEscapeServiceTable(HDC dc, EscapeServiceTable& table, uint32_t version);

  bool filled_ = false;
};

/// Probes the service on `dc`, checks that it speaks `version`, and makes the table's operations usable.
uint32_t FillEscapeServiceTable(HDC dc, EscapeServiceTable& table, uint32_t version);

}  // namespace vek
