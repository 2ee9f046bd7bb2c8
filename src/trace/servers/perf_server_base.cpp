#include "trace/servers/perf_server_base.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vek::trace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

/// How long a wait of `wait` may last on the connection: never past its deadline.
milliseconds WaitWithin(const ServerConnection& connection, milliseconds wait) {
  if (connection.deadline == Clock::time_point::max()) return wait;
  const auto left = std::chrono::ceil<milliseconds>(connection.deadline - Clock::now());
  return std::clamp(left, milliseconds(0), wait);
}

bool IsPast(const ServerConnection& connection) { return Clock::now() >= connection.deadline; }

/// The machine-wide name of the servers' lock. Processes that serve on ports shifted apart do not share ports, and
/// each shift has a lock of its own.
std::string PortsLockName() {
  const uint32_t offset = platform::PortOffset();
  return offset == 0 ? "LoggerMutex" : "LoggerMutex." + std::to_string(offset);
}

}  // namespace

PerfServerBase::PerfServerBase(std::string name, uint32_t portCount, uint32_t connectionsPerPort, uint16_t basePort,
                               platform::Socket::Reach reach)
    : name_(std::move(name)),
      portCount_(portCount),
      connectionsPerPort_(connectionsPerPort),
      basePort_(basePort),
      reach_(reach),
      connectionLimit_(portCount * connectionsPerPort),
      listenSockets_(portCount) {
  LoggerMutexRecord::instance().addServer();
}

PerfServerBase::~PerfServerBase() {
  closeAll();
  LoggerMutexRecord::instance().removeServer();
}

bool PerfServerBase::listen(uint32_t port) {
  // Another process serving the tool keeps the ports; this one tries again at its next poll.
  if (!LoggerMutexRecord::instance().holdPorts()) return false;
  listenSockets_[port] = platform::Socket::Listen(static_cast<uint16_t>(basePort_ + port), reach_);
  return static_cast<bool>(listenSockets_[port]);
}

bool PerfServerBase::accept(uint32_t port, milliseconds timeout) {
  if (!listenSockets_[port]) listen(port);
  bool anyReady = false;
  for (const platform::Socket& listener : listenSockets_) {
    if (!listener || listener.waitReadable(timeout) != platform::SocketWait::Ready) continue;
    anyReady = true;
    platform::Socket accepted = listener.accept();
    if (!accepted) return false;
    // The servers keep their per-connection state in tables of this size.
    if (openConnectionCount() >= connectionLimit()) continue;
    const uint32_t index = addConnection();
    connections_[index].socket = std::move(accepted);
    connections_[index].open = true;
  }
  return anyReady;
}

uint32_t PerfServerBase::addConnection() {
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.front();
    freeSlots_.erase(freeSlots_.begin());
  } else {
    index = static_cast<uint32_t>(connections_.size());
    connections_.emplace_back();
  }
  onConnect(index);
  return index;
}

void PerfServerBase::closeConnection(uint32_t index) {
  ServerConnection& closing = connections_[index];
  if (closing.open) {
    closing.socket = {};
    closing.open = false;
  }
  closing.buffering = false;
  freeSlots_.push_back(index);
}

void PerfServerBase::closeAll() {
  for (platform::Socket& listener : listenSockets_) listener = {};
  // Virtual calls from the destructor reach this class's own close.
  for (uint32_t index = 0; index < connections_.size(); ++index)
    if (connections_[index].open) PerfServerBase::closeConnection(index);
}

uint32_t PerfServerBase::openConnectionCount() const {
  return static_cast<uint32_t>(std::ranges::count(connections_, true, &ServerConnection::open));
}

bool PerfServerBase::poll(uint32_t port) {
  if (!frameBegun_) frameDeadline_ = Clock::now() + kFrameBound;
  frameBegun_ = false;
  accept(port, milliseconds(0));
  for (ServerConnection& each : connections_) each.deadline = frameDeadline_;
  bool anyMessage = false;
  for (uint32_t index = 0; index < connections_.size(); ++index) {
    // What waits after the frame's end is served at the next frame.
    if (!connections_[index].open || Clock::now() >= frameDeadline_) continue;
    bool gotMessage = false;
    bool ok = handleMessage(index, gotMessage);
    while (gotMessage && ok && Clock::now() < frameDeadline_) {
      anyMessage = true;
      gotMessage = false;
      ok = handleMessage(index, gotMessage);
    }
    anyMessage |= gotMessage;
    if (!ok) closeConnection(index);
  }
  return anyMessage;
}

LoggerMutexRecord& LoggerMutexRecord::instance() {
  // Kept for the whole process, as the servers may be made and removed at any frame.
  static LoggerMutexRecord* const record = new LoggerMutexRecord;
  return *record;
}

bool LoggerMutexRecord::holdPorts() {
  if (!ports_) ports_ = platform::NamedLock::TryTake(PortsLockName());
  return static_cast<bool>(ports_);
}

void LoggerMutexRecord::removeServer() {
  if (servers_ > 0 && --servers_ == 0) ports_ = {};
}

void LoggerMutexRecord::setNumberedLogName(std::string_view stem, uint32_t number, std::string_view extension) {
  logName_ = std::string(stem) + std::to_string(number) + '.' + std::string(extension);
}

Transfer RecvExact(ServerConnection& connection, std::span<std::byte> destination, milliseconds timeout) {
  if (connection.socket.waitReadable(WaitWithin(connection, timeout)) != platform::SocketWait::Ready)
    return Transfer::NotNow;
  while (!destination.empty()) {
    std::optional<size_t> received = connection.socket.receive(destination);
    for (int retry = 0; !received && retry < PerfServerBase::kReceiveRetries && !IsPast(connection); ++retry) {
      std::this_thread::sleep_for(PerfServerBase::kReceiveRetryWait);
      received = connection.socket.receive(destination);
    }
    if (!received || *received == 0) return Transfer::Broken;
    destination = destination.subspan(*received);
    // A peer that sends its message a little at a time gets no more of the frame than any other.
    if (!destination.empty() && IsPast(connection)) return Transfer::Broken;
  }
  return Transfer::Done;
}

Transfer SendExact(ServerConnection& connection, std::span<const std::byte> bytes, milliseconds timeout) {
  if (bytes.empty()) return Transfer::Done;
  if (connection.buffering) {
    AppendToMessage(connection, bytes);
    return Transfer::Done;
  }
  switch (connection.socket.waitWritable(WaitWithin(connection, timeout))) {
    case platform::SocketWait::Ready: break;
    case platform::SocketWait::TimedOut: return Transfer::NotNow;
    case platform::SocketWait::Failed: return Transfer::Broken;
  }
  int waits = 0;
  while (!bytes.empty()) {
    if (const std::optional<size_t> sent = connection.socket.send(bytes)) {
      bytes = bytes.subspan(*sent);
      continue;
    }
    // Part of the message may have gone: the rest must follow, or the stream is lost.
    if (++waits > PerfServerBase::kSendWaits || IsPast(connection) ||
        connection.socket.waitWritable(WaitWithin(connection, PerfServerBase::kSendWait)) ==
            platform::SocketWait::Failed)
      return Transfer::Broken;
  }
  return Transfer::Done;
}

Transfer SendWhole(ServerConnection& connection, std::span<const std::byte> bytes) {
  for (int attempt = 0; attempt < PerfServerBase::kSendWaits && (attempt == 0 || !IsPast(connection)); ++attempt)
    if (const Transfer result = SendExact(connection, bytes, PerfServerBase::kSendWait); result != Transfer::NotNow)
      return result;
  return Transfer::Broken;
}

void AppendToMessage(ServerConnection& connection, std::span<const std::byte> bytes) {
  connection.buffer.insert(connection.buffer.end(), bytes.begin(), bytes.end());
}

void BeginFrameMessage(ServerConnection& connection, std::span<const std::byte> header, size_t sizeFieldOffset) {
  connection.buffer.clear();
  connection.headerLength = header.size();
  connection.sizeFieldOffset = sizeFieldOffset;
  AppendToMessage(connection, header);
  connection.buffering = true;
}

Transfer EndFrameMessage(ServerConnection& connection, bool wait) {
  connection.buffering = false;
  if (connection.buffer.size() <= connection.headerLength) {
    connection.buffer.clear();
    return Transfer::Done;
  }
  const auto payload = static_cast<uint32_t>(connection.buffer.size() - connection.headerLength);
  for (size_t i = 0; i < 4; ++i) connection.buffer[connection.sizeFieldOffset + i] = std::byte(payload >> (8 * i));
  const Transfer result =
      wait ? SendWhole(connection, connection.buffer) : SendExact(connection, connection.buffer, milliseconds(0));
  // The capacity stays for the next frame.
  connection.buffer.clear();
  return result;
}

}  // namespace vek::trace
