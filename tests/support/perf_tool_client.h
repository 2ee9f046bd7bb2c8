#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vek::test {

using namespace std::chrono_literals;

/// A message as the performance tool sees it: the header's code, name and fields, and its payload.
struct ToolMessage {
  uint32_t code = 0;
  std::string name;
  std::array<uint32_t, 6> fields{};
  std::vector<std::byte> payload;

  uint32_t word(size_t index) const;
  /// The NUL-padded text in the payload's `index`th field of `width` bytes.
  std::string text(size_t index, size_t width) const;
};

/// The header lengths of the protocol: what the tool sends to the API logger, what the counter server sends and reads,
/// and what the API logger sends.
inline constexpr size_t kLoggerRequestHeader = 76;
inline constexpr size_t kCounterHeader = 80;
inline constexpr size_t kLoggerHeader = 84;

/// The performance tool's end of one connection, on this machine. Ports are those of the protocol: the process's
/// `VEK_PORT_OFFSET` is added as the driver adds it. Every wait is bounded; nothing blocks.
class ToolClient {
 public:
  /// A small receive buffer makes a peer that stops reading fill up quickly. The address is 127.0.0.`host`: only the
  /// first one reaches a server that listens on the loopback address alone.
  explicit ToolClient(uint16_t port, int receiveBuffer = 0, uint8_t host = 1);
  ToolClient(ToolClient&& other) noexcept;
  ToolClient& operator=(ToolClient&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~ToolClient();

  bool connected() const { return descriptor_ >= 0; }

  /// Sends all of `bytes`, or fails the test.
  void send(std::span<const std::byte> bytes) const;
  /// A header of `length` bytes with the magic, a name, the code and the fields.
  void sendHeader(size_t length, uint32_t code, std::array<uint32_t, 5> fields = {}) const;

  /// Up to `length` bytes, as many as arrive before a wait of `wait` passes without any.
  std::vector<std::byte> receive(size_t length, std::chrono::milliseconds wait = 1s) const;
  /// A whole message whose header has `headerLength` bytes; its payload is as long as field 1 says, except in a list
  /// of command names from the API logger, whose field 1 counts 48-byte names. Nothing when no header arrives.
  std::optional<ToolMessage> receiveMessage(size_t headerLength, std::chrono::milliseconds wait = 1s) const;

  /// Whether the server closed the connection within the wait, reading whatever came before.
  bool closedByServer(std::chrono::milliseconds wait = 1s) const;
  /// Whether nothing at all arrives within the wait.
  bool receivesNothing(std::chrono::milliseconds wait = 50ms) const;

 private:
  int descriptor_ = -1;
};

/// Each test process serves on ports of its own, free when it starts; set before the driver listens.
void UseOwnPorts(std::initializer_list<uint16_t> ports = {30500, 40500});

}  // namespace vek::test

namespace vek::test {

/// Holds a port of this machine as another program would, for as long as it lives.
class HeldPort {
 public:
  explicit HeldPort(uint16_t port);
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() { release(); }

  bool held() const { return descriptor_ >= 0; }
  void release();

 private:
  int descriptor_ = -1;
};

}  // namespace vek::test
