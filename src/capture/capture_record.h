#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/flags.h"
#include "base/hash.h"
#include "base/vec4.h"
#include "capture/hash/vertex_format_flags.h"
#include "capture/stream/block_list.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/patch_uploads.h"
#include "capture/stream/token.h"
#include "context/fwd.h"

namespace vek::device {
struct PageTrackerRange;
}  // namespace vek::device

namespace vek::gl {
struct ArrayDescriptor;
struct ClientArrayBlock;
}  // namespace vek::gl

namespace vek::capture {

struct DrawHashBucket;
struct DrawPacket;
struct RecaptureState;
struct VertexDescriptor;

enum class CaptureMode : uint8_t {
  Idle,
  Capturing,
  Replaying,
  /// Re-capturing an immediate-mode primitive that missed during a replay.
  Recapturing,
};

enum class CaptureFlag : uint32_t {
  /// Re-captured vertices were kept; cleared at every segment end.
  RecapturedRetained = 1 << 0,
  /// The next draw restarts the recording, after a display list ran.
  RestartAtNextDraw = 1 << 1,
  InListExecution = 1 << 2,
  UploadsQueued = 1 << 3,
  /// A `ChunkEndMarker` could not be placed; cleared at every segment end.
  ChunkMarkerLost = 1 << 4,
  /// The capture was closed early, at its segment's first token.
  ClosedEarly = 1 << 5,
  /// Device memory is short, or a GPU copy could not be made; also set by a segment that ends inside a primitive.
  DeviceMemoryLow = 1 << 6,
  /// The pool limit or system memory is reached, or command memory could not be had.
  PoolMemoryLow = 1 << 7,
  /// The display list that suspended the recording was called inside the application's primitive, which its own
  /// glEnd may close.
  ListInPrimitive = 1 << 8,
};
VEK_FLAGS(CaptureFlag);
/// Either stops all further recording.
inline constexpr Flags<CaptureFlag> kMemoryLow = CaptureFlag::DeviceMemoryLow | CaptureFlag::PoolMemoryLow;

/// The bits of `primitiveFlags` beyond a format word's: attribute forms that the open primitive gave since its last
/// completed packet (pending), and those given in an earlier one (done).
enum class PrimitivePending : uint32_t {
  PositionDone = 0x1,
  Position = 0x2,
  NormalDone = 0x4,
  Normal = 0x8,
  ColorDone = 0x20,
  Color = 0x40,
  AlternateColorDone = 0x80,
  AlternateColor = 0x100,
  TexCoordDone = 0x200,
  TexCoord = 0x400,
};

/// A context's capture cache: what it recorded of one frame, and where it stands in recording or replaying it.
///
/// Tokens go into `tokenStream`, draws and primitives into `packetList` as `DrawPacket`s, their records and per-page
/// entries into `drawDataArea`. While a frame is captured, the command streams write into `CapturedCommandBlock`s.
/// Only the thread that has the context current touches it; what all contexts share is in `CapturePool`.
struct CaptureReplayRecord {
  explicit CaptureReplayRecord(gl::DriverContext& owner);
  CaptureReplayRecord(const CaptureReplayRecord&) = delete;
  CaptureReplayRecord& operator=(const CaptureReplayRecord&) = delete;
  ~CaptureReplayRecord();

  static constexpr uint32_t kChangedStatus = 0x40;
  static constexpr uint32_t kNoElementLayout = 32;
  static constexpr size_t kWindowFrames = 16;

  /// The next token to write (capturing: already taken) or to compare (replaying). Null when the stream has no room.
  StreamCursor<Token> streamCursor;
  /// Tokens of vertices whose normal, colour or texture coordinate became current and is not in the GL state yet.
  Token* pendingNormal = nullptr;
  const Vec4* currentNormal = nullptr;
  Token* pendingColor = nullptr;
  const Vec4* currentColor = nullptr;
  Token* pendingTexCoord = nullptr;
  const Vec4* currentTexCoord = nullptr;
  /// The packet being filled (capturing) or matched (replaying).
  DrawPacket* currentPacket = nullptr;
  /// Draws described for drawing again during the capture, and packets drawn again during the replay.
  size_t recordedWork = 0;
  size_t replayedWork = 0;
  /// The token at which the open draw or primitive began.
  Token* segmentStart = nullptr;
  /// The first packet not yet described (capturing) or drawn again (replaying); those up to `currentPacket` wait.
  StreamCursor<DrawPacket> logCursor;

  /// The enabled client arrays as the replay draws classify them.
  VertexFormatFlags arrayFlags = 0;
  VertexFormatId arrayFormat = kNoVertexFormat;
  uint64_t arrayHash = 0;
  const uint32_t* enabledArrays = nullptr;
  /// The same for glArrayElement: a layout number 0-31, `kNoElementLayout` before the first, or `kNoVertexFormat`.
  VertexFormatFlags elementFlags = 0;
  uint32_t elementLayout = kNoElementLayout;
  uint64_t elementData = 0;
  const gl::ClientArrayBlock* elementArrays = nullptr;
  const gl::ArrayDescriptor* normalArray = nullptr;
  const gl::ArrayDescriptor* colorArray = nullptr;
  const gl::ArrayDescriptor* texCoordArray = nullptr;
  const gl::ArrayDescriptor* positionArray = nullptr;

  /// The status of tokens behind which no tracked page stands, and the tag of markers; only their addresses count.
  /// Their bit 6 says "changed", so that such data is always hashed again.
  uint32_t pointerTokenTag = kChangedStatus;
  uint32_t valueTokenTag = kChangedStatus;
  uint32_t markerTag = kChangedStatus;

  CommandCapture commands;

  PairedBlockList tokenStream;
  /// Argument data of recorded calls.
  BlockList callDataArea;
  BlockList spareDataArea;
  BlockList packetList;
  int32_t replayPosition = -1;
  /// Draw records from the low end, their per-page entries from the high end.
  ReserveArea drawDataArea;
  /// `AttribHashRecord`s.
  BlockList attribHashArea;

  gl::DriverContext& context;
  bool enabled = false;
  /// The capture or replay table is pushed.
  bool segmentActive = false;
  /// Until the first capture the frame decision skips its memory and window tests.
  bool capturedOnce = false;
  bool hookInstalled = false;
  bool capturing = false;
  bool swapDrivesDecision = false;
  uint32_t colorClears = 0;
  uint64_t swapCount = 0;
  /// Give the cache up at the next segment end outside a primitive.
  bool disableRequested = false;
  const context::DispatchTable* pushedTable = nullptr;
  context::DispatchTable* captureTable = nullptr;
  context::DispatchTable* replayTable = nullptr;
  /// A capture must have more vertices than this before a replay starts.
  size_t minCapturedVertices = 4096;
  /// More display-list memory than this stops the capture.
  size_t listBytesLimit = 0x1000000;
  CaptureMode mode = CaptureMode::Idle;
  /// The mode of the frame that just ended.
  CaptureMode frameMode = CaptureMode::Idle;
  Flags<CaptureFlag> captureFlags;
  bool patchAllowed = false;
  bool patchConflict = false;
  uint32_t patchRangeCount = 0;
  size_t lastPatchBytes = 0;
  PatchUploads patches;
  /// Vertices of the completed packets.
  size_t capturedVertices = 0;
  /// The vertex number within the open primitive; -1 outside one.
  int32_t primitiveVertex = -1;
  uint32_t primitiveChunkEnds = 0;
  /// The format of the vertex assembled before the open packet began.
  VertexFormatFlags carriedFlags = 0;
  /// What the vertex being assembled has given; `kUnsupportedFormat` when it cannot be recorded.
  VertexFormatFlags vertexFlags = 0;
  /// A format word with the bits of `PrimitivePending`.
  uint32_t primitiveFlags = 0;
  /// The open draw's hash so far: its mode, then what its capture adds.
  Hash64 drawHash;
  /// Every vertex of the open GL_LINE_STRIP has a z of +0.0.
  bool flatLineStrip = false;
  /// The format of the packet drawn last by the replay.
  VertexFormatFlags drawnFormatFlags = 0;
  /// The attribute groups (`kCarried...` marks) that accepted packets not yet drawn read from the current values, which
  /// must not change before they are drawn.
  VertexFormatFlags currentReaders = 0;
  /// The packet against whose format the capture entries compare the vertex being recorded.
  DrawPacket* referencePacket = nullptr;
  DrawPacket* lastPacket = nullptr;
  DrawPacket* newestPacket = nullptr;
  /// The descriptor of the run begun last by a packet that was no continuation.
  VertexDescriptor* lastDescriptor = nullptr;
  DrawHashBucket* drawHashTable = nullptr;
  size_t drawHashSize = 0;
  /// Whether a packet was put in the draw hash table since it was last emptied.
  bool drawHashUsed = false;
  RecaptureState* recaptureState = nullptr;
  /// Draws that restarted the recording after a display list ran.
  uint32_t listResumes = 0;
  uint32_t listDepth = 0;
  /// Null while pages are not tracked.
  device::PageTrackerRange* pageTracker = nullptr;
  size_t pageSize = 4096;
  bool pageTrackOption = false;
  uint32_t packetSequence = 0;

  /// Frame decisions since the last stop.
  uint32_t framesSinceStop = UINT32_MAX;
  uint32_t stopCount = 1;
  /// The last 16 frames that began a segment: how many began a capture and how many a replay, and which did which.
  uint32_t captureFrames = 0;
  uint32_t replayFrames = 0;
  uint32_t windowIndex = 0;
  std::array<bool, kWindowFrames> window{};

  /// Of the frame.
  uint32_t missCount = 0;
  /// Calls between primitives that the recording did not hold, dropped while the cursor was parked.
  uint32_t droppedCalls = 0;
  size_t missedVertices = 0;
  uint32_t patchCount = 0;
  uint32_t patchedTokens = 0;
  uint32_t uploadCount = 0;
  size_t uploadBytes = 0;
  size_t uploadSlack = 0;
  uint32_t replayDrawCalls = 0;
  /// Client bytes that the replay read to compare a draw with its recording.
  size_t hashedBytes = 0;

  /// Pool bytes at which command capture stops; 0 weighs system memory instead.
  size_t poolLimit = 0;
  /// The least share of virtual memory that must stay free.
  float virtualMemoryShare = 0.3f;

  bool isMarker(const Token& token) const { return token.status == &markerTag; }
  bool isMarker(const Token& token, Marker marker) const {
    return isMarker(token) && token.key == static_cast<uint64_t>(marker);
  }
  TokenCompanion& companionOf(Token* token) const {
    return *reinterpret_cast<TokenCompanion*>(reinterpret_cast<std::byte*>(token) + kTokenSideOffset);
  }
  /// Writes the marker at `token`, with `packet` beside it.
  void writeMarker(Token* token, Marker marker, DrawPacket* packet = nullptr);
};

/// Forgets what the replay knew of the arrays and of the packet it drew last: at a replay start, after every replay
/// segment and after every miss.
void ResetDrawCapture(CaptureReplayRecord& record);

}  // namespace vek::capture
