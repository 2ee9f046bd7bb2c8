/*
 * Wraps non-blocking TCP descriptors so that a failed setup leaves a closed socket. Listening and
 * connecting build their address through one helper that adds the port offset, so both ends meet
 * only under equal offsets. Transfers return at once; a caller that wants to sleep until data or
 * room comes waits through poll first.
 */
#include "platform/socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>

namespace vek::platform {
namespace {

int NewDescriptor() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP); }

sockaddr Address(uint32_t host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 8000 with an offset of 100 gives 8100, stored in network byte order.
  address.sin_port = htons(static_cast<uint16_t>(port + PortOffset()));
  address.sin_addr.s_addr = htonl(host);
  return std::bit_cast<sockaddr>(address);
}

SocketWait Wait(int descriptor, short events, std::chrono::milliseconds timeout) {
  // poll ignores a negative descriptor and would sit out the whole timeout.
  if (descriptor < 0) return SocketWait::Failed;
  pollfd request{descriptor, events, 0};
  const int ready = poll(&request, 1, static_cast<int>(timeout.count()));
  if (ready > 0) return SocketWait::Ready;
  // A signal that interrupts poll reads as a timeout, so TimedOut may come early.
  return ready == 0 || errno == EINTR ? SocketWait::TimedOut : SocketWait::Failed;
}

std::optional<size_t> ByteCount(ssize_t result) { return result < 0 ? std::nullopt : std::optional<size_t>(result); }

}  // namespace

uint32_t PortOffset() {
  const char* offset = std::getenv("VEK_PORT_OFFSET");
  return offset ? static_cast<uint32_t>(std::strtoul(offset, nullptr, 10)) : 0;
}

Socket Socket::Listen(uint16_t port, Reach reach) {
  Socket listener(NewDescriptor());
  const int on = 1;
  const sockaddr address = Address(reach == Reach::AnyAddress ? INADDR_ANY : INADDR_LOOPBACK, port);
  // Without SO_REUSEADDR, bind can fail while connections of an earlier server linger in
  // TIME_WAIT.
  const bool listening = listener && setsockopt(listener.descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                         bind(listener.descriptor_, &address, sizeof address) == 0 &&
                         listen(listener.descriptor_, SOMAXCONN) == 0;
  return listening ? std::move(listener) : Socket();
}

Socket Socket::Connect(uint16_t port) {
  Socket client(NewDescriptor());
  const sockaddr address = Address(INADDR_LOOPBACK, port);
  if (!client || (connect(client.descriptor_, &address, sizeof address) != 0 && errno != EINPROGRESS)) return {};
  int error = 0;
  socklen_t size = sizeof error;
  // A refused connection turns writable too, so only SO_ERROR tells whether it was made.
  const bool connected = client.waitWritable(std::chrono::seconds(5)) == SocketWait::Ready &&
                         getsockopt(client.descriptor_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  return connected ? std::move(client) : Socket();
}

Socket::~Socket() {
  if (descriptor_ >= 0) close(descriptor_);
}

SocketWait Socket::waitReadable(std::chrono::milliseconds timeout) const { return Wait(descriptor_, POLLIN, timeout); }

SocketWait Socket::waitWritable(std::chrono::milliseconds timeout) const { return Wait(descriptor_, POLLOUT, timeout); }

// Linux does not pass the listener's non-blocking flag on, so it is set again.
Socket Socket::accept() const { return Socket(accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)); }

std::optional<size_t> Socket::receive(std::span<std::byte> buffer) const {
  return ByteCount(recv(descriptor_, buffer.data(), buffer.size(), 0));
}

std::optional<size_t> Socket::send(std::span<const std::byte> bytes) const {
  // With MSG_NOSIGNAL, sending to a departed peer gives an error instead of raising SIGPIPE.
  return ByteCount(::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

}  // namespace vek::platform
