/*
 * Plays the tool's side of a TCP protocol against a server on the same machine. A message is a
 * fixed-length header with little-endian words, then a payload whose length follows from the
 * header. Sending and receiving poll with a time limit before each non-blocking call, so a silent
 * peer ends in a short result or a failed test instead of a hang. Clients and held ports add
 * VEK_PORT_OFFSET to the port they are given, so UseOwnPorts, which chooses that offset, must run
 * before they are made.
 */
#include "support/perf_tool_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace vek::test {
namespace {

// Gives the same value whatever the host's byte order: bytes 2C 01 00 00 make 300. The caller must
// keep offset + 4 within the span, as nothing here checks it.
uint32_t Load32(std::span<const std::byte> bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= std::to_integer<uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

void Store32(std::span<std::byte> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = std::byte(value >> (8 * i));
}

uint16_t PortOffset() {
  const char* offset = std::getenv("VEK_PORT_OFFSET");
  return static_cast<uint16_t>(offset ? std::strtoul(offset, nullptr, 10) : 0);
}

// A hang-up or an error counts as ready too, since poll reports both unasked; the send or recv
// that follows tells them from data.
bool Wait(int descriptor, short events, std::chrono::milliseconds wait) {
  pollfd request{descriptor, events, 0};
  return poll(&request, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

uint32_t ToolMessage::word(size_t index) const { return Load32(payload, 4 * index); }

// A text that fills its whole width has no NUL, hence the bounded strnlen.
std::string ToolMessage::text(size_t index, size_t width) const {
  const auto* start = reinterpret_cast<const char*>(payload.data() + index * width);
  return std::string(start, strnlen(start, width));
}

ToolClient::ToolClient(uint16_t port, int receiveBuffer, uint8_t host) {
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor_ < 0) return;
  // Set before connect, because the window scale is agreed while the connection is made.
  if (receiveBuffer > 0) setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // What a test sends before a frame is there when the frame looks, however small its parts.
  const int on = 1;
  setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port + PortOffset()));
  // Host replaces the last byte of the loopback address.
  address.sin_addr.s_addr = htonl((INADDR_LOOPBACK & ~0xFFu) | host);
  if (connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

// The source is left at -1, so its destructor closes nothing.
ToolClient::ToolClient(ToolClient&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ToolClient::~ToolClient() {
  if (descriptor_ >= 0) close(descriptor_);
}

void ToolClient::send(std::span<const std::byte> bytes) const {
  while (!bytes.empty()) {
    ASSERT_TRUE(Wait(descriptor_, POLLOUT, 2s)) << "the server takes nothing";
    // POLLOUT promises only some room, so a blocking send of the rest could still hang.
    // MSG_NOSIGNAL makes a closed peer an error here rather than a SIGPIPE that ends the process.
    const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ASSERT_GT(sent, 0) << std::strerror(errno);
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
}

void ToolClient::sendHeader(size_t length, uint32_t code, std::array<uint32_t, 5> fields) const {
  std::vector<std::byte> header(length);
  std::memcpy(header.data(), "xjMess", 7);
  std::memcpy(header.data() + 8, "tool", 4);
  Store32(header, 56, code);
  // Fields that would pass the header's end are dropped: 76 bytes hold four of the five, 80 hold
  // all.
  for (size_t i = 0; i < fields.size() && 60 + 4 * i + 4 <= length; ++i) Store32(header, 60 + 4 * i, fields[i]);
  send(header);
}

std::vector<std::byte> ToolClient::receive(size_t length, std::chrono::milliseconds wait) const {
  std::vector<std::byte> bytes(length);
  size_t got = 0;
  while (got < length && Wait(descriptor_, POLLIN, wait)) {
    const ssize_t part = recv(descriptor_, bytes.data() + got, length - got, MSG_DONTWAIT);
    // Zero means that the peer closed; what came before it is still returned, only shorter than
    // asked.
    if (part <= 0) break;
    got += static_cast<size_t>(part);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<ToolMessage> ToolClient::receiveMessage(size_t headerLength, std::chrono::milliseconds wait) const {
  const std::vector<std::byte> header = receive(headerLength, wait);
  if (header.size() < headerLength) return std::nullopt;
  ToolMessage message;
  EXPECT_EQ(std::memcmp(header.data(), "xjMess", 7), 0);
  message.code = Load32(header, 56);
  const auto* name = reinterpret_cast<const char*>(header.data() + 8);
  message.name.assign(name, strnlen(name, 48));
  // 84 bytes give six fields, as many as the array holds, so headerLength must not be larger.
  for (size_t i = 0; 60 + 4 * i < headerLength; ++i) message.fields[i] = Load32(header, 60 + 4 * i);
  const bool nameList = headerLength == kLoggerHeader && message.code == 7;
  // Widened before the product, so that a large count does not wrap at 32 bits; three names make
  // 144 bytes.
  const size_t length = nameList ? size_t{message.fields[0]} * 48 : message.fields[0];
  message.payload = receive(length, 2s);
  EXPECT_EQ(message.payload.size(), length) << "a part of the message \"" << message.name << "\"";
  return message;
}

bool ToolClient::closedByServer(std::chrono::milliseconds wait) const {
  const auto end = std::chrono::steady_clock::now() + wait;
  std::byte bytes[4096];
  while (std::chrono::steady_clock::now() < end && Wait(descriptor_, POLLIN, wait)) {
    const ssize_t got = recv(descriptor_, bytes, sizeof bytes, MSG_DONTWAIT);
    // A reset counts as a close as well as an orderly end; anything read before either is thrown
    // away.
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0) return false;
  }
  return false;
}

// A close makes the descriptor readable, so it counts as something arriving.
bool ToolClient::receivesNothing(std::chrono::milliseconds wait) const { return !Wait(descriptor_, POLLIN, wait); }

HeldPort::HeldPort(uint16_t port) {
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port + PortOffset()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (descriptor_ >= 0 && (bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                           listen(descriptor_, 4) != 0))
    release();
}

void HeldPort::release() {
  // The exchange leaves -1 behind, so the destructor may follow an explicit release without
  // closing twice.
  if (descriptor_ >= 0) close(std::exchange(descriptor_, -1));
}

namespace {

/// Whether nothing listens on the port of any address, nor holds it.
bool IsFree(uint16_t port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The wildcard address clashes with a listener on any single local address, so one bind checks
  // them all.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return free;
}

}  // namespace

void UseOwnPorts(std::initializer_list<uint16_t> ports) {
  // The offset wraps the protocol's ports round to 1500 and up, below the range that the system hands to clients, so
  // that no connection of another test takes one by chance.
  constexpr uint32_t kWrap = 65536 - 29000;
  std::random_device random;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Offsets run from 36536 to 55535 and the sum is cut to 16 bits: 30500 + 36536 = 67036 becomes
    // 1500, and 40500 lands between 11500 and 30499.
    const uint32_t offset = kWrap + random() % 19000;
    if (std::all_of(ports.begin(), ports.end(),
                    [&](uint16_t port) { return IsFree(static_cast<uint16_t>(port + offset)); })) {
      setenv("VEK_PORT_OFFSET", std::to_string(offset).c_str(), 1);
      return;
    }
  }
  ADD_FAILURE() << "no free ports";
}

}  // namespace vek::test
