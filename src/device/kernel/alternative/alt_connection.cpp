// A context of the alternative interface: its window, its submissions through a lent buffer, and its fences.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/bits.h"
#include "device/kernel/alternative/alt_device.h"
#include "hw/chip/general_escapes.h"
#include "platform/display_driver.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vek::device {
namespace {

namespace service = escape::service;
using escape::submit_flag::kDrawsToWindow;

/// The codes with which the kernel answers a submission.
namespace code {
constexpr uint32_t kAccepted = 0;
constexpr uint32_t kWindowLost = 3;
constexpr uint32_t kBuffersLost = 5;
constexpr uint32_t kMemoryMoved = 6;
constexpr uint32_t kDrawableChanged = 8;
// Comes from two places: the kernel, and `sendSubmission` itself while no binding stands. It is
// also the highest code known here, so `refused` writes a report for anything above it.
constexpr uint32_t kNotBound = 9;
}  // namespace code

/// The link controls of `multiGpuControl`, by its control word.
constexpr uint32_t kLinkSelectors[] = {1, 2, 1, 4, 5};

// The cast compiles only when the array is exactly as large as the record. A record of 12 bytes
// becomes 3 words, while one of 10 bytes would give 2 words, or 8 bytes, and be rejected at
// compile time.
template <class T>
auto WordsOf(const T& record) {
  return std::bit_cast<std::array<uint32_t, sizeof(T) / sizeof(uint32_t)>>(record);
}

// The report is appended, so earlier lines stay, and it leaves its scope before the process ends.
// When the file cannot be opened, the process ends all the same.
[[noreturn]] void EndProcess(uint32_t result, bool reported) {
  if (reported) {
    if (const platform::File report = platform::OpenFile("QS_assert", "a"))
      std::fprintf(report.get(), "QS unexpected return: %d\n", static_cast<int>(result));
  }
  platform::ExitProcess(-1, "the kernel answered a submission with a result that cannot be recovered from");
}

}  // namespace

AltConnection::AltConnection(AltAdapter& adapter, AltDevice device)
    : adapter_(adapter),
      device_(std::move(device)),
      commands_(std::make_unique<uint32_t[]>(kAltCommandBufferBytes / sizeof(uint32_t))) {}

AltConnection::~AltConnection() { device_.close(); }

// The size follows `commandBytes_`, which each accepted submission sets to fit the buffer lent for
// the next one, so a stream recorded within it also fits the copy in `submitCommands`.
hw::CommandStorage AltConnection::commandStorage() const {
  return {.dwords = {commands_.get(), commandBytes_ / sizeof(uint32_t)}};
}

bool AltConnection::sendBind(HWND window) {
  auto words = WordsOf(service::BindRecord{.context = device_.contextHandle, .window = platform::WindowNumber(window)});
  return device_.service.exchangeFlaggedRecord(device_.dc(), words) == service::status::kDone;
}

void AltConnection::sendUnbind() { device_.service.sendWordB(device_.dc(), device_.contextHandle); }

bool AltConnection::bindWindow(const void*, HWND window) {
  if (window_) {
    sendUnbind();
    window_ = nullptr;
  }
  // Having no window is a valid binding too: with `bound_` true and `window_` null, submissions
  // still reach the kernel and carry a window number of 0.
  bound_ = true;
  if (!window) return true;
  if (sendBind(window)) {
    window_ = window;
    return true;
  }
  bound_ = sendBind(window);
  if (bound_) window_ = window;
  return false;
}

void AltConnection::fetchLentBuffer() {
  // The long and the short lend record take the same path; the kernel's answer overwrites the
  // words of the request. A failed exchange, or memory smaller than a full command buffer, leaves
  // `lentBytes_` at 0, and the loop asks again.
  const auto take = [&](auto record) {
    record.context = device_.contextHandle;
    auto words = WordsOf(record);
    if (device_.service.exchangeRecordA(device_.dc(), words) != service::status::kDone) return;
    record = std::bit_cast<decltype(record)>(words);
    lentHandle_ = record.buffer;
    lentMemory_ = platform::ResolvePointerToken(record.addressToken);
    if (lentMemory_.size() >= kAltCommandBufferBytes) lentBytes_ = kAltCommandBufferBytes;
  };
  // The kernel lends one when it has one: there is no limit to the asking.
  while (lentBytes_ == 0) device_.longSubmit ? take(service::LongLend{}) : take(service::ShortLend{});
}

template <class Record>
uint32_t AltConnection::sendSubmission(Record& record, uint32_t gpu) {
  // Answered here without a call to the kernel. Both `refused` and `getContextStatus` turn this
  // code into `DrawableChanged`.
  if (!bound_) return code::kNotBound;
  auto words = WordsOf(record);
  const uint32_t result = device_.service.exchangeRecordWithRecovery(device_.dc(gpu), words);
  // The kernel answers in the same words, so the caller finds the reply in its own record.
  record = std::bit_cast<Record>(words);
  return result;
}

// Says what the caller can do about a refusal. `kRecover` is only noted in `pendingFlags_` here
// and travels with the next submission. Codes without a case end the process: 7 does so silently,
// 12 leaves a line in the report first, and 4 is reported although it is below `kNotBound`.
SubmitStatus AltConnection::refused(uint32_t result) {
  switch (result) {
    case code::kWindowLost:
      // The kernel forgot the window: bound again, the stream is offered again as it is.
      pendingFlags_ |= service::status::kRecover;
      if (window_) {
        // `window_` is emptied first, so a bind that fails leaves neither a window nor a binding.
        // The repeated submission then gets `kNotBound` instead of asking for yet another try.
        const HWND window = std::exchange(window_, nullptr);
        sendUnbind();
        bound_ = sendBind(window);
        if (bound_) window_ = window;
      }
      return SubmitStatus::TryAgain;
    case code::kBuffersLost: pendingFlags_ |= service::status::kRecover; return SubmitStatus::BuffersLost;
    case code::kMemoryMoved: return SubmitStatus::MemoryMoved;
    case code::kDrawableChanged: pendingFlags_ |= service::status::kRecover; return SubmitStatus::DrawableChanged;
    case code::kNotBound: return SubmitStatus::DrawableChanged;
    case 4: EndProcess(result, true);
    default: EndProcess(result, result > code::kNotBound);
  }
}

// One body serves both record layouts, `Record` for what is sent and `Reply` for the same bytes as
// the kernel left them.
struct AltConnection::Submission {
  template <class Record, class Reply>
  static SubmitResult Send(AltConnection& self, const SubmitDescriptor& descriptor) {
    Record record{};
    record.head.flags = self.pendingFlags_ | service::kSubmitFlags;
    record.head.context = self.device_.contextHandle;
    record.head.buffer = self.lentHandle_;
    // A submission that is to be waited for carries its whole stream like any other: the wait comes after it.
    record.head.byteCount = descriptor.usage.bytes;
    record.tail.state = service::kStateBase | (self.window_ ? service::kStateWindowBound : 0);
    record.tail.submitWord = self.device_.submitWord;
    // The state word above tells of a bound window in any case; the window's number goes along
    // only when this stream draws to it.
    record.tail.window = descriptor.flags & kDrawsToWindow && self.window_ ? platform::WindowNumber(self.window_) : 0;
    record.tail.bufferBytes = kAltCommandBufferBytes;
    // Cleared before the record is sent, because `refused` may set flags for the next submission,
    // which a later reset would wipe out.
    self.pendingFlags_ = 0;

    const uint32_t result = self.sendSubmission(record, descriptor.gpuIndex);
    // Returns before the lent buffer's fields change: the same buffer stays lent, and the stream,
    // still in `commands_`, can be copied into it again.
    if (result != code::kAccepted) return {.status = self.refused(result)};
    const auto reply = std::bit_cast<Reply>(record);
    // The low word comes first: words 2 and 1 make the fence 0x100000002.
    const uint64_t fence = uint64_t{reply.fence[1]} << 32 | reply.fence[0];
    self.adapter_.lastSubmittedFence.store(fence);
    self.lentHandle_ = reply.buffer;
    self.lentMemory_ = platform::ResolvePointerToken(reply.addressToken);
    // An accepted submission uses up the lent buffer, and its reply may bring the next. If a
    // handle, a size or the memory is missing, `lentBytes_` becomes 0 and `fetchLentBuffer` asks
    // for one later. A reply of 8192 bytes over 4096 bytes of memory counts as 4096, so the next
    // stream gets at most 1024 words.
    const bool lent = reply.buffer != 0 && reply.bufferBytes != 0 && !self.lentMemory_.empty();
    self.lentBytes_ = lent ? std::min<uint32_t>(reply.bufferBytes, self.lentMemory_.size()) : 0;
    self.commandBytes_ = lent ? std::min(self.lentBytes_, kAltCommandBufferBytes) : kAltCommandBufferBytes;
    return {.fence = fence};
  }
};

SubmitResult AltConnection::submitCommands(const SubmitDescriptor& descriptor) {
  // Must come before the copy, which needs a lent buffer to write into.
  fetchLentBuffer();
  std::memcpy(lentMemory_.data(), commands_.get(), std::min<size_t>(descriptor.usage.bytes, lentBytes_));
  if (device_.longSubmit) return Submission::Send<service::LongSubmit, service::LongSubmitReply>(*this, descriptor);
  return Submission::Send<service::ShortSubmit, service::ShortSubmitReply>(*this, descriptor);
}

// Sends a submission record without filling in a buffer or a byte count, just to read the result
// code. Codes other than the two below give no status, and none ends the process, since `refused`
// is not involved.
std::optional<SubmitStatus> AltConnection::getContextStatus() {
  const auto query = [&](auto record) -> uint32_t {
    record.head.context = device_.contextHandle;
    record.tail.state = service::kStateBase | (window_ ? service::kStateWindowBound : 0);
    record.tail.submitWord = device_.submitWord;
    record.tail.window = window_ ? platform::WindowNumber(window_) : 0;
    pendingFlags_ = 0;
    return sendSubmission(record, 0);
  };
  const uint32_t result = device_.longSubmit ? query(service::LongSubmit{}) : query(service::ShortSubmit{});
  switch (result) {
    case code::kMemoryMoved: return SubmitStatus::MemoryMoved;
    case code::kNotBound: return SubmitStatus::DrawableChanged;
    default: return std::nullopt;
  }
}

bool AltConnection::isFencePassed(uint64_t fence) {
  // What any context of the adapter has learnt is shared, so a fence already covered costs no
  // call. If the query fails, the fence counts as not yet passed.
  if (adapter_.lastPassedFence.covers(fence)) return true;
  const auto query = WordsOf(service::FenceQuery{.context = device_.contextHandle});
  auto answer = WordsOf(service::FenceReply{});
  if (device_.service.sendSixteenWords(device_.dc(), query, answer) != service::status::kDone) return false;
  const auto reply = std::bit_cast<service::FenceReply>(answer);
  adapter_.lastPassedFence.note(uint64_t{reply.passed[1]} << 32 | reply.passed[0]);
  return adapter_.lastPassedFence.covers(fence);
}

void AltConnection::waitForFence(uint64_t fence) {
  if (isFencePassed(fence)) return;
  for (;;) {
    const uint32_t status =
        device_.service.sendFourWordsB(device_.dc(), device_.contextHandle, service::kWaitKind,
                                       static_cast<uint32_t>(fence), static_cast<uint32_t>(fence >> 32));
    // Only the two busy answers repeat the wait; any other status ends it.
    if (status != service::status::kFenceBusy && status != service::status::kFenceBusyToo) break;
  }
  adapter_.lastPassedFence.note(fence);
}

std::optional<hw::HwRect> AltConnection::getWindowRect() {
  const auto info = platform::GetWindowInfo(window_);
  if (!info) return std::nullopt;
  // The extents can be negative when the client area's edges are swapped; a width of -640 is
  // reported as 640.
  return hw::HwRect{info->client.left, info->client.top, std::abs(info->client.width()),
                    std::abs(info->client.height())};
}

std::optional<WindowState> AltConnection::getWindowState() {
  const auto rect = getWindowRect();
  if (!rect) return std::nullopt;
  // The test of `window_` matters: the system may have no foreground window, and two nulls would
  // otherwise compare as equal.
  return WindowState{*rect, 0, window_ && platform::GetForegroundWindow() == window_};
}

// The image is drawn into the window before the kernel is told of the allocation. The result
// reflects the kernel's answer alone.
bool AltConnection::presentAllocation(const KernelAllocation& allocation, const PresentImage* image) {
  if (image) DrawPresentImage(window_, *image);
  return device_.service.sendThreeWords(device_.dc(), device_.contextHandle, allocation.description.handle,
                                        ToUnderlying(allocation.description.format)) == service::status::kDone;
}

// Success is reported by handing `target` back, failure by 0.
uint32_t AltConnection::contextControl(uint32_t target, hw::TileModeWord tiling, uint32_t pitch) {
  const uint32_t status =
      device_.service.sendFourWordsA(device_.dc(), device_.contextHandle, target, tiling.packed(), pitch);
  return status == service::status::kDone ? target : 0;
}

uint32_t AltConnection::getActiveGpuCount() { return static_cast<uint32_t>(platform::Monitors().size()); }

// `skip` counts as success and sends nothing. Otherwise at least two GPUs and a nonzero link mode
// are needed. Control 3 selects 4, and a control beyond the table, such as 7, falls back to 1.
bool AltConnection::multiGpuControl(uint32_t control, bool skip) {
  if (skip) return true;
  if (adapter_.gpuCount() < 2 || adapter_.linkMode() == 0) return false;
  const uint32_t selector = control < std::size(kLinkSelectors) ? kLinkSelectors[control] : 1;
  escape::LinkTablesReply reply{};
  return adapter_.sendGeneral(escape::ControlLinkState{.selector = selector, .apply = 1}, &reply) ==
         escape::kGeneralDone;
}

}  // namespace vek::device
