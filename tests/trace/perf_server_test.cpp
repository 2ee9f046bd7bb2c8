/*
 * Runs a PerfServerBase server over real loopback sockets and checks how it treats slow, leaving
 * and surplus peers. EchoServer supplies the message handling, and Client plays the tool's side.
 * The server does its work inside poll, so a test has to poll between a client's action and the
 * effect it expects. The last tests start this same program again as a second process, to see
 * which process may serve.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/perf_tool_client.h"
#include "trace/servers/perf_message.h"
#include "trace/servers/perf_server_base.h"

namespace vek::test {

using trace::PerfMessageHeader;
using trace::PerfServerBase;
using trace::Transfer;

namespace {

using namespace std::chrono_literals;
using platform::Socket;

constexpr uint16_t kPort = 41500;
constexpr size_t kHeader = PerfMessageHeader::kCounterLength;

std::vector<std::byte> Header(uint32_t code, uint32_t length) {
  PerfMessageHeader header = PerfMessageHeader::Named("request", code);
  header.fields[0] = length;
  std::vector<std::byte> bytes(kHeader);
  trace::EncodeHeader(header, bytes);
  return bytes;
}

/// Answers each message with its payload under code + 1, as one frame message.
class EchoServer final : public PerfServerBase {
 public:
  // Listening starts in the constructor, so the ports must have been chosen before an EchoServer
  // is built.
  explicit EchoServer(uint16_t port = kPort) : PerfServerBase("echo", 4, 4, port, Socket::Reach::ThisMachine) {
    listen(0);
  }

 protected:
  bool handleMessage(uint32_t index, bool& gotMessage) override {
    trace::ServerConnection& peer = connection(index);
    std::vector<std::byte> bytes(kHeader);
    const Transfer got = trace::RecvExact(peer, bytes, 0ms);
    // With no wait, NotNow just means that no message is there yet, and returning true keeps the
    // connection. Another failure returns false, which gives the connection up.
    if (got != Transfer::Done) return got == Transfer::NotNow;
    gotMessage = true;
    const PerfMessageHeader request = trace::DecodeHeader(bytes);
    std::vector<std::byte> payload(request.fields[0]);
    // The header has been consumed by now, so the payload must follow within kSendWait. Returning
    // to poll instead would have the next call read payload bytes as a header.
    if (!payload.empty() && trace::RecvExact(peer, payload, kSendWait) != Transfer::Done) return false;
    // The length goes out as 0 here because the frame message fills it in at kSizeFieldOffset once
    // its payload is known. An answer to three bytes therefore arrives with 3 in that field.
    trace::BeginFrameMessage(peer, Header(request.code + 1, 0), PerfMessageHeader::kSizeFieldOffset);
    if (trace::SendExact(peer, payload, 0ms) != Transfer::Done) return false;
    return trace::EndFrameMessage(peer, true) == Transfer::Done;
  }
};

/// The tool's end, with every wait bounded.
struct Client {
  // Connects on construction, so a listener must already exist. A test can give another socket in
  // braces to reach the second port.
  Socket socket = Socket::Connect(kPort);

  // A socket may take only part of the bytes, so the rest is offered again. A failed ASSERT leaves
  // this helper but not the test that called it.
  void send(std::span<const std::byte> bytes) const {
    while (!bytes.empty()) {
      ASSERT_EQ(socket.waitWritable(1s), platform::SocketWait::Ready);
      const auto sent = socket.send(bytes);
      ASSERT_TRUE(sent);
      bytes = bytes.subspan(*sent);
    }
  }
  /// What arrives within the wait; fewer bytes when the server closed or sent less.
  std::vector<std::byte> receive(size_t length, std::chrono::milliseconds wait = 1s) const {
    std::vector<std::byte> bytes(length);
    size_t got = 0;
    // The wait applies to each part, not to the whole, so a trickling sender can make this last
    // longer. A wait of 0 takes just what has already arrived.
    while (got < length && socket.waitReadable(wait) == platform::SocketWait::Ready) {
      const auto part = socket.receive(std::span(bytes).subspan(got));
      if (!part || *part == 0) break;
      got += *part;
    }
    bytes.resize(got);
    return bytes;
  }
  bool closedByServer() const {
    std::byte byte;
    // A closed connection shows as readable with zero bytes to receive. Unread data would make
    // this false, so an answer must be taken first.
    return socket.waitReadable(1s) == platform::SocketWait::Ready && socket.receive({&byte, 1}) == size_t{0};
  }
};

struct PortOffset {
  PortOffset() { UseOwnPorts({kPort, kPort + 1}); }
};

// PortOffset is a base rather than a member because bases are built before members: the ports are
// set before server starts to listen.
class PerfServer : public testing::Test, private PortOffset {
 protected:
  /// Polls as the present would, until `done` or a bounded number of frames.
  template <class Done>
  void pollUntil(Done done) {
    // Gives up silently after 100 frames, about half a second of sleeping, so a test must check
    // afterwards that its condition was met.
    for (int frame = 0; frame < 100 && !done(); ++frame) {
      server.poll(0);
      std::this_thread::sleep_for(5ms);
    }
  }

  EchoServer server;
};

TEST_F(PerfServer, AHeaderInTwoSegmentsIsReadAsOneAndAnsweredWhole) {
  Client client;
  const std::vector<std::byte> payload = {std::byte{1}, std::byte{2}, std::byte{3}};
  std::vector<std::byte> message = Header(7, static_cast<uint32_t>(payload.size()));
  message.insert(message.end(), payload.begin(), payload.end());
  pollUntil([&] { return server.openConnectionCount() == 1; });
  // The client sends from its own thread because this one has to keep polling the server, and the
  // pause separates the two segments.
  std::thread peer([&] {
    client.send(std::span(message).first(30));
    std::this_thread::sleep_for(30ms);
    client.send(std::span(message).subspan(30));
  });
  std::vector<std::byte> answer;
  // The condition also collects: it keeps whatever has arrived, which may be only the start of the
  // answer, and the rest is read below.
  pollUntil([&] { return !(answer = client.receive(kHeader + payload.size(), 0ms)).empty(); });
  peer.join();
  if (answer.size() < kHeader + payload.size()) {
    const auto rest = client.receive(kHeader + payload.size() - answer.size());
    answer.insert(answer.end(), rest.begin(), rest.end());
  }
  ASSERT_EQ(answer.size(), kHeader + payload.size());
  const PerfMessageHeader header = trace::DecodeHeader(std::span(answer).first(kHeader));
  EXPECT_EQ(header.code, 8u);
  EXPECT_EQ(header.fields[0], payload.size());
  // Seven bytes cover the six letters and the zero that ends them.
  EXPECT_EQ(std::memcmp(answer.data(), "xjMess", 7), 0);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), answer.begin() + kHeader));
  EXPECT_EQ(server.openConnectionCount(), 1u);
}

TEST_F(PerfServer, AHeaderWhoseRestNeverComesClosesOnlyItsConnection) {
  Client stalled, other;
  pollUntil([&] { return server.openConnectionCount() == 2; });
  const std::vector<std::byte> header = Header(1, 0);
  stalled.send(std::span(header).first(20));
  // Gives the 20 bytes time to arrive, so that the single poll below finds a header begun but not
  // finished.
  std::this_thread::sleep_for(20ms);
  server.poll(0);
  EXPECT_TRUE(stalled.closedByServer());
  other.send(Header(1, 0));
  server.poll(0);
  // Nothing after the header: the frame message is not sent, and the connection stays.
  EXPECT_TRUE(other.receive(1, 50ms).empty());
  EXPECT_EQ(server.openConnectionCount(), 1u);
}

TEST_F(PerfServer, APeerThatLeavesWhileItsPayloadIsAnnouncedIsClosed) {
  {
    Client leaving;
    pollUntil([&] { return server.openConnectionCount() == 1; });
    // Announces 1000 bytes and sends none. The client is destroyed at the end of this block, so
    // the payload can never be completed.
    leaving.send(Header(1, 1000));
  }
  pollUntil([&] { return server.openConnectionCount() == 0; });
  EXPECT_EQ(server.openConnectionCount(), 0u);
}

TEST_F(PerfServer, AConnectionBeyondTheTablesIsClosedAtOnce) {
  // Each element connects as the vector builds it, which fills the table to its limit.
  std::vector<Client> clients(server.connectionLimit());
  pollUntil([&] { return server.openConnectionCount() == server.connectionLimit(); });
  Client extra;
  for (int frame = 0; frame < 5; ++frame) server.poll(0);
  EXPECT_TRUE(extra.closedByServer());
  EXPECT_EQ(server.openConnectionCount(), server.connectionLimit());
}

TEST_F(PerfServer, ASendToAPeerThatNeverReadsGivesUpAfterItsWaits) {
  Socket listener = Socket::Listen(kPort + 1, Socket::Reach::ThisMachine);
  Client reader{Socket::Connect(kPort + 1)};
  ASSERT_EQ(listener.waitReadable(1s), platform::SocketWait::Ready);
  // Built by hand, without a server, so that the send is tested on its own and nothing polls.
  trace::ServerConnection connection{.socket = listener.accept(), .open = true};
  // Far more than the loopback buffers hold.
  const std::vector<std::byte> message(64 << 20);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendWhole(connection, message), Transfer::Broken);
  // The bound is four times the full run of waits, which leaves room for a slow machine but still
  // catches a send that hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * PerfServerBase::kSendWaits * PerfServerBase::kSendWait);
}

/// Run by the test below in a process of its own: passes when a server there takes its port.
TEST(PerfServerProcess, DISABLED_TakesItsPort) {
  EchoServer server(kPort + 1);
  const Client client{Socket::Connect(kPort + 1)};
  for (int frame = 0; frame < 20 && server.openConnectionCount() == 0; ++frame) {
    server.poll(0);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(server.openConnectionCount(), 1u);
}

/// Whether a server of another process, on the other port, takes it.
bool AnotherProcessServes() {
  // The link is resolved here because within the command /proc/self would mean the shell. The
  // filter names the test above, so the two must be renamed together.
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --gtest_filter=PerfServerProcess.DISABLED_TakesItsPort --gtest_also_run_disabled_tests"
                              " >/dev/null 2>&1";
  // The child exits with 0 when its test passes, so a server that could not take its connection
  // gives false.
  return std::system(command.c_str()) == 0;
}

/// The ports of both servers go to one process: another one's server waits, even for a port that is free.
TEST(PerfServerPorts, OneProcessAtATimeServes) {
  const PortOffset ports;
  {
    const EchoServer here;
    EXPECT_FALSE(AnotherProcessServes());
  }
  // The first server is gone by now. The same call succeeding shows that its presence was what
  // held the other process back.
  EXPECT_TRUE(AnotherProcessServes());
}

}  // namespace
}  // namespace vek::test
