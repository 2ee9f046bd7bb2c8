#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vek::platform {

enum class SocketWait { Ready, TimedOut, Failed };

/// What `VEK_PORT_OFFSET` adds to every port; 0 without it.
uint32_t PortOffset();

/// A non-blocking TCP socket. `VEK_PORT_OFFSET` is added to every port, so that processes can serve side by side.
class Socket {
 public:
  enum class Reach { ThisMachine, AnyAddress };

  /// Both give a closed socket on failure. `Connect` reaches a server on this machine.
  static Socket Listen(uint16_t port, Reach reach);
  static Socket Connect(uint16_t port);

  Socket() = default;
  Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~Socket();

  explicit operator bool() const { return descriptor_ >= 0; }

  /// A listening socket is readable when a connection waits.
  SocketWait waitReadable(std::chrono::milliseconds timeout) const;
  SocketWait waitWritable(std::chrono::milliseconds timeout) const;

  Socket accept() const;

  /// The number of bytes moved; nothing on an error or when the call would block. Receiving 0 means the peer has left.
  std::optional<size_t> receive(std::span<std::byte> buffer) const;
  std::optional<size_t> send(std::span<const std::byte> bytes) const;

 private:
  explicit Socket(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace vek::platform
