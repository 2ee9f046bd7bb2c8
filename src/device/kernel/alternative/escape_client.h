// The client of the kernel driver's escape service. Each operation checks its arguments, sends one request (two for
// those that shake hands first) and returns a status: 0 when done, one of `escape::service::status`, or the kernel's
// answer XOR `kDoneAnswer`. It keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hw/chip/escape_service.h"
#include "platform/desktop.h"

namespace vek::device {

/// Writes the service header into the first 16 bytes of `block`, sends it and returns the answer XOR `kDoneAnswer`.
uint32_t EscapeRequest(HDC dc, uint32_t command, std::span<std::byte> block, std::span<std::byte> reply);

/// The calls of one sub-interface, which `querySubInterface` binds; null until it has.
struct EscapeSubInterface {
  /// The DC that sub-interface 0 was found on; sub-interface 1 is handed its DC at each call.
  HDC dc = nullptr;
  uint32_t id = 0;
  /// Function 0-4 of sub-interface 0 with its payload of words.
  uint32_t (*call0)(const EscapeSubInterface& bound, uint32_t function, std::span<const uint32_t> payload,
                    std::span<std::byte> reply) = nullptr;
  /// The one call of sub-interface 1, with a data and a reply block whose first words are their sizes; the reply may
  /// be empty.
  uint32_t (*call1)(HDC dc, std::span<const std::byte> data, std::span<std::byte> reply) = nullptr;
};

/// The operations of the service, in the order that its owner knows them by. `FillEscapeServiceTable` sets them once
/// the service has answered its probe; until then, and after a probe that failed, they are null.
struct EscapeServiceTable {
  static constexpr uint32_t kTableBytes = 112;

  /// Must be `kTableBytes`, as the owner of the table says.
  uint32_t size = kTableBytes;

  /// Records of 64 or 104 bytes, their first word being their size; the reply comes back into them.
  uint32_t (*exchangeRecordA)(HDC dc, std::span<uint32_t> record) = nullptr;
  uint32_t (*exchangeRecordB)(HDC dc, std::span<uint32_t> record) = nullptr;
  uint32_t (*noOperation)(HDC dc) = nullptr;
  /// A record of 48 or 112 bytes, after the version handshake.
  uint32_t (*exchangeVersionedRecord)(HDC dc, std::span<uint32_t> record) = nullptr;
  uint32_t (*readServiceWord)(HDC dc, uint32_t* out) = nullptr;
  /// Sets the bind flag in the record's word 1 before sending; a refusal is tried once more after the window has
  /// been tracked again.
  uint32_t (*exchangeFlaggedRecord)(HDC dc, std::span<uint32_t, 8> record) = nullptr;
  /// When the kernel answers `kRecover`, the context is recovered and the record sent once more.
  uint32_t (*exchangeRecordWithRecovery)(HDC dc, std::span<uint32_t> record) = nullptr;
  uint32_t (*sendSignal)(HDC dc) = nullptr;
  uint32_t (*sendThreeWords)(HDC dc, uint32_t a, uint32_t b, uint32_t c) = nullptr;
  uint32_t (*sendWordA)(HDC dc, uint32_t a) = nullptr;
  uint32_t (*sendWordB)(HDC dc, uint32_t a) = nullptr;
  uint32_t (*sendFourWordsA)(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) = nullptr;
  uint32_t (*sendFourWordsB)(HDC dc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) = nullptr;
  uint32_t (*exchangeEightWords)(HDC dc, std::span<uint32_t, 8> record) = nullptr;
  /// Request 1-37 of `kDispatchRows`; the body comes from `input`, the reply goes to `output`.
  uint32_t (*dispatch)(HDC dc, uint32_t request, std::span<const std::byte> input,
                       std::span<std::byte> output) = nullptr;
  uint32_t (*exchangeFourWords)(HDC dc, std::span<uint32_t> record) = nullptr;
  uint32_t (*exchangeModeRecord)(HDC dc, uint32_t mode, std::span<uint32_t> record) = nullptr;
  /// `reply` may be empty.
  uint32_t (*sendSixteenWords)(HDC dc, std::span<const uint32_t, 16> record, std::span<uint32_t> reply) = nullptr;
  /// The block's first word picks the exchange; the reply comes back after it, and must fit.
  uint32_t (*exchangeLargeBlock)(HDC dc, std::span<uint32_t> block) = nullptr;
  /// As many bytes as the reply's first word says, which must fit in it.
  uint32_t (*queryVariableReply)(HDC dc, std::span<const uint32_t> record, std::span<std::byte> reply) = nullptr;
  /// The block's first word is its size in bytes.
  uint32_t (*sendBlock)(HDC dc, std::span<const std::byte> block) = nullptr;
  uint32_t (*exchangeAfterHandshake)(HDC dc, std::span<const uint32_t, 16> record,
                                     std::span<uint32_t, 16> reply) = nullptr;
  /// The reply goes into the table, whose first word is its size; `bound` then holds the sub-interface's calls.
  uint32_t (*querySubInterface)(HDC dc, uint32_t id, std::span<uint32_t> table, EscapeSubInterface* bound) = nullptr;

  bool filled() const { return noOperation != nullptr; }
};

/// Probes the service on `dc`, checks that it speaks `version`, and makes the table's operations usable.
uint32_t FillEscapeServiceTable(HDC dc, EscapeServiceTable& table, uint32_t version);

}  // namespace vek::device
