#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/named_lock.h"
#include "platform/socket.h"

namespace vek::trace {

/// How a receive or a send ended: `NotNow` is nothing having arrived, or a socket not yet writable, and not an error.
enum class Transfer { Done, NotNow, Broken };

/// One connection of the performance tool. A closed slot holds no socket.
struct ServerConnection {
  platform::Socket socket;
  bool open = false;
  /// While set, every send is collected into `buffer` as one frame message.
  bool buffering = false;
  std::vector<std::byte> buffer;  ///< Kept between frames, for reuse.
  size_t headerLength = 0;
  size_t sizeFieldOffset = 0;
  /// When the frame's time for the servers is over: a message under way then breaks the connection.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

/// The TCP side of a performance server, polled from the present: it listens, takes the tool's connections and lets
/// the server's handler read whatever has arrived. Nothing here waits unless a message is under way.
class PerfServerBase {
 public:
  /// A message part that has not come after this many waits breaks the connection.
  static constexpr int kReceiveRetries = 10;
  static constexpr std::chrono::milliseconds kReceiveRetryWait{10};
  /// How long a send waits for a peer that does not take data, and how often, before the connection is given up.
  static constexpr std::chrono::milliseconds kSendWait{600};
  static constexpr int kSendWaits = 3;
  /// The longest that the servers' work may hold one frame, whatever the tools do: a message that cannot be finished
  /// within it closes its connection, and no message is started after it.
  static constexpr std::chrono::milliseconds kFrameBound{600};

  PerfServerBase(std::string name, uint32_t portCount, uint32_t connectionsPerPort, uint16_t basePort,
                 platform::Socket::Reach reach);
  virtual ~PerfServerBase();
  PerfServerBase(const PerfServerBase&) = delete;
  PerfServerBase& operator=(const PerfServerBase&) = delete;

  /// Gives the next poll, and the sends of its frame, the frame's end for the servers, which several servers share. A
  /// poll without it ends its frame `kFrameBound` after it starts.
  void beginFrame(std::chrono::steady_clock::time_point deadline) {
    frameDeadline_ = deadline;
    frameBegun_ = true;
  }

  /// The per-frame step: takes waiting connections, then serves every message already waiting on each, until the
  /// frame's end. True when any message was read.
  virtual bool poll(uint32_t port);
  virtual void closeConnection(uint32_t index);

  /// False while the port is busy; a poll tries again.
  bool listen(uint32_t port);
  bool accept(uint32_t port, std::chrono::milliseconds timeout);
  void closeAll();
  uint32_t openConnectionCount() const;
  /// The connections that the server's tables have room for; one beyond them is closed at once.
  uint32_t connectionLimit() const { return connectionLimit_; }

  const std::string& name() const { return name_; }

 protected:
  /// Runs when a slot is handed to a new connection, before its socket is stored.
  virtual void onConnect(uint32_t) {}
  /// Reads and answers one message, setting `gotMessage` when there was one. False closes the connection.
  virtual bool handleMessage(uint32_t index, bool& gotMessage) = 0;

  ServerConnection& connection(uint32_t index) { return connections_[index]; }
  /// The slots ever used, open or not. An open slot's index is always below the limit.
  uint32_t connectionCount() const { return static_cast<uint32_t>(connections_.size()); }
  void limitConnections(uint32_t limit) { connectionLimit_ = limit; }

 private:
  uint32_t addConnection();

  std::string name_;
  uint32_t portCount_;
  uint32_t connectionsPerPort_;
  uint16_t basePort_;
  platform::Socket::Reach reach_;
  uint32_t connectionLimit_;
  std::vector<platform::Socket> listenSockets_;
  std::vector<ServerConnection> connections_;
  std::vector<uint32_t> freeSlots_;  ///< Closed slots, the oldest first.
  std::chrono::steady_clock::time_point frameDeadline_;
  bool frameBegun_ = false;
};

/// What the servers share across the process and the machine: the lock that serialises everyone who touches the
/// servers' state, the machine-wide lock that lets one process at a time take the servers' ports, and the name of the
/// servers' log file, which each server sets when it is made and nothing opens.
class LoggerMutexRecord {
 public:
  static LoggerMutexRecord& instance();

  /// Held by whoever makes, serves or removes the servers; they are one per process whatever the contexts.
  std::mutex& section() { return section_; }

  /// The ports go to one process of the machine at a time: the first whose server listens holds them while any of
  /// its servers exists. False while another process holds them.
  bool holdPorts();
  void addServer() { ++servers_; }
  /// The last server to go gives the ports to whichever process asks next.
  void removeServer();

  void setLogName(std::string_view name) { logName_ = name; }
  /// "stem" "number" "." "extension".
  void setNumberedLogName(std::string_view stem, uint32_t number, std::string_view extension);
  const std::string& logName() const { return logName_; }

 private:
  std::mutex section_;
  platform::NamedLock ports_;
  uint32_t servers_ = 0;
  std::string logName_;
};

/// Waits up to `timeout`, and not beyond the connection's deadline, for something to arrive, then reads exactly
/// `destination`; a part that is late by more than the retries or that has not come by the deadline, or a peer that
/// leaves, breaks the connection.
Transfer RecvExact(ServerConnection& connection, std::span<std::byte> destination, std::chrono::milliseconds timeout);

/// Sends all of `bytes`, or appends them while a frame message is collected. `NotNow` when the socket did not become
/// writable within `timeout` (cut at the connection's deadline) and nothing went out; once part of it has gone, the
/// rest follows by the deadline or the connection is broken, so that the peer never sees half a message.
Transfer SendExact(ServerConnection& connection, std::span<const std::byte> bytes, std::chrono::milliseconds timeout);
/// `SendExact` with the send wait, tried `kSendWaits` times; a peer that never reads breaks the connection.
Transfer SendWhole(ServerConnection& connection, std::span<const std::byte> bytes);

void AppendToMessage(ServerConnection& connection, std::span<const std::byte> bytes);
/// From now on the connection's sends collect behind `header` until `EndFrameMessage`.
void BeginFrameMessage(ServerConnection& connection, std::span<const std::byte> header, size_t sizeFieldOffset);
/// Writes the payload's length into the header and sends the message, unless nothing was added after the header.
/// With `wait`, as `SendWhole`; without it a socket that is not writable at once drops the message (`NotNow`).
Transfer EndFrameMessage(ServerConnection& connection, bool wait);

}  // namespace vek::trace
