/*
 * Answers the escape calls, screen accesses and inspection controls that reach the driver, and
 * owns the adapters behind them. An escape first tries `answerBesideLock`, which holds just the
 * handles, shared; what that declines goes under the kernel's lock, through `privateEscape` and
 * `guardedEscape`, to the typed `answer` that picks the adapter. `adapters_` owns the adapters by
 * index, while `openAdapters_` maps client handles to pointers into it, so adapters may be cleared
 * only while no handle is open. A change of `openAdapters_` needs both the kernel's lock and the
 * handles, so holding either is enough to read it.
 */
#include "kernel/kernel_driver.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <type_traits>

#include "base/bits.h"
#include "kernel/general_requests.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace vek::kernel {
namespace {

using escape::Status;

constexpr uint32_t kFirstDisplayKey = 0x100;

// Calls `Instance` while the library's statics are initialised, so that the driver registers
// itself without being asked for.
[[maybe_unused]] const KernelDriver& registered = KernelDriver::Instance();

bool ScansOutAMonitor(uint32_t adapter) {
  const std::vector<platform::Monitor> monitors = platform::Monitors();
  return std::any_of(monitors.begin(), monitors.end(), [&](const platform::Monitor& monitor) {
    // The sign is tested before the cast, since -1 would turn into 0xFFFFFFFF and match a request
    // that names that index.
    return monitor.adapter >= 0 && static_cast<uint32_t>(monitor.adapter) == adapter;
  });
}

// Falls back to the first monitor's bounds where no monitor names the adapter, so the platform
// must report at least one.
platform::Rect MonitorOfAdapter(int adapter) {
  const std::vector<platform::Monitor> monitors = platform::Monitors();
  for (const platform::Monitor& monitor : monitors)
    if (monitor.adapter == adapter) return monitor.bounds;
  return monitors.front().bounds;
}

/// VEK_GPU_WORKERS, when it holds a count.
unsigned GpuWorkersFromEnvironment() {
  // An unset variable reads as empty text and gives 0 without a message. Otherwise the number must
  // reach the end of the text: for "8x" parsing stops at the x, so `end` falls short, the warning
  // is printed and 0 is returned.
  const std::string text = platform::EnvironmentVariable("VEK_GPU_WORKERS").value_or("");
  unsigned workers = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), workers);
  if (text.empty() || (error == std::errc{} && end == text.data() + text.size() && workers <= gpu::kMostGpuWorkers))
    return workers;
  std::fprintf(stderr, "vek: VEK_GPU_WORKERS is \"%s\", not a count of threads up to %u\n", text.c_str(),
               gpu::kMostGpuWorkers);
  return 0;
}

template <class T, class... Choices>
constexpr bool kIsOneOf = (std::is_same_v<T, Choices> || ...);

/// The requests of a frame that touch neither the memory map nor any stream but the one they submit or wait for, and
/// so are answered while streams that share nothing with theirs run apart.
bool MayAnswerBesideRuns(uint32_t code, std::span<const std::byte> input) {
  using escape::Command;
  if (code != escape::kPrivateEscape || input.size() < sizeof(escape::EscapeRequestHeader)) return false;
  const auto header = LoadUnaligned<escape::EscapeRequestHeader>(input.data());
  if (escape::service::IsServiceHeader(header)) return false;
  // Answering false costs only time, as the request then waits for the runs apart to end. A
  // command wrongly listed here would touch shared state while streams still run.
  switch (header.command) {
    case escape::kCommandOf<escape::Submit>:
    case escape::kCommandOf<escape::WaitFence>:
    case escape::kCommandOf<escape::TestFence>:
    case escape::kCommandOf<escape::QueryWindowState>:
    case escape::kCommandOf<escape::QueryContextStatus>:
    case escape::kCommandOf<escape::AcquireCommandBuffer>:
    case escape::kCommandOf<escape::Present>: return true;
    default: return false;
  }
}

}  // namespace

KernelDriver& KernelDriver::Instance() {
  // The initialiser of a local static runs once even if several threads arrive together.
  // Registration comes after the worker counts are set, since the platform may call into the
  // driver from then on.
  static KernelDriver* const instance = [] {
    auto* driver = new KernelDriver;
    driver->controls_.gpuWorkers = GpuWorkersFromEnvironment();
    platform::SetDrawingThreads(gpu::Gpu::WorkerCountFor(driver->controls_.gpuWorkers));
    platform::RegisterDisplayDriver(driver);
    return driver;
  }();
  return *instance;
}

// Needs the kernel's lock and no open adapter, or `openAdapters_` would be left with pointers to
// destroyed ones.
void KernelDriver::clearAdapters() {
  const std::lock_guard handles(lock_.handles());
  adapters_.clear();
}

const AdapterProfile& KernelDriver::profile() {
  if (!profile_) profile_ = ProfileFromEnvironment();
  return *profile_;
}

// Builds an adapter the first time its index is named and keeps it after its handles close. Map
// nodes do not move, so the pointers in `openAdapters_` stay good as others are added. The handles
// need not be held here, since requests beside the lock look in `openAdapters_` and not in this
// map.
Adapter& KernelDriver::adapterAt(int index) {
  if (const auto found = adapters_.find(index); found != adapters_.end()) return found->second;
  return adapters_.try_emplace(index, profile(), index, MonitorOfAdapter(index), controls_, faults_, lock_)
      .first->second;
}

int KernelDriver::escape(int adapter, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) {
  if (const std::optional<int> answered = answerBesideLock(code, input, output)) return *answered;
  const std::lock_guard held(lock_);
  // Declared after `held`, so it ends first and lowers the quiet count while the lock is still
  // held. The frame requests that `MayAnswerBesideRuns` names skip this wait for the runs apart.
  std::optional<KernelLock::Quiet> quiet;
  if (!MayAnswerBesideRuns(code, input)) quiet.emplace(lock_);
  switch (code) {
    case escape::kPrivateEscape: return privateEscape({.adapter = adapter, .input = input, .output = output});
    case escape::kOpenGlInfoEscape: return AnswerOpenGlInfo(output);
    case escape::kDisplayUsageEscape: return pageTables_.answer(input, output);  // Refuses display usage.
    default: return 0;                                                           // Accepts a window to track.
  }
}

std::optional<int> KernelDriver::answerBesideLock(uint32_t code, std::span<const std::byte> input,
                                                  std::span<std::byte> output) {
  if (code != escape::kPrivateEscape || input.size() < sizeof(escape::EscapeRequestHeader)) return std::nullopt;
  const auto header = LoadUnaligned<escape::EscapeRequestHeader>(input.data());
  const escape::EscapeRequestHeader expected = escape::MakeHeader(header.command);
  if (escape::service::IsServiceHeader(header) || std::memcmp(&header, &expected, sizeof header) != 0)
    return std::nullopt;
  switch (header.command) {
    case escape::kCommandOf<escape::TestFence>: return answerBesideLock<escape::TestFence>(input, output);
    case escape::kCommandOf<escape::WaitFence>: return answerBesideLock<escape::WaitFence>(input, output);
    case escape::kCommandOf<escape::QueryWindowState>: return answerBesideLock<escape::QueryWindowState>(input, output);
    case escape::kCommandOf<escape::Present>: return answerBesideLock<escape::Present>(input, output);
    case escape::kCommandOf<escape::QueryActiveGpuCount>:
      return answerBesideLock<escape::QueryActiveGpuCount>(input, output);
    case escape::kCommandOf<escape::QueryActiveGpuMasks>:
      return answerBesideLock<escape::QueryActiveGpuMasks>(input, output);
    default: return std::nullopt;
  }
}

template <class Request>
std::optional<int> KernelDriver::answerBesideLock(std::span<const std::byte> input, std::span<std::byte> output) {
  using Reply = typename Request::Reply;
  // Whatever is not as it should be goes the usual way, which records the fault.
  if (input.size() != sizeof(Request) || (!output.empty() && output.size() != sizeof(Reply))) return std::nullopt;
  const auto request = LoadUnaligned<Request>(input.data());
  // Held shared until the reply is stored, so that `CloseAdapter`, which takes it exclusively,
  // cannot remove the handle meanwhile.
  const std::shared_lock handles(lock_.handles());
  const auto open = openAdapters_.find(request.adapter);
  if (open == openAdapters_.end()) return std::nullopt;
  Reply reply{};
  const std::optional<Status> status = open->second->answerBesideLock(request, reply);
  // The adapter may decline as well. Nothing has been written to `output` by then, so the request
  // starts afresh under the lock.
  if (!status) return std::nullopt;
  if (!output.empty()) StoreUnaligned(output.data(), reply);
  return ToUnderlying(*status);
}

// Takes the call by value, since its command is filled in once the header has been checked.
// Unguarded commands are offered to the service first and go to `AnswerGeneralEscape` if it
// declines.
int KernelDriver::privateEscape(Call call) {
  if (call.input.size() < sizeof(escape::EscapeRequestHeader)) return ToUnderlying(Status::Invalid);
  const auto header = LoadUnaligned<escape::EscapeRequestHeader>(call.input.data());
  if (escape::service::IsServiceHeader(header))
    return service_.answer(adapterAt(call.adapter), ToUnderlying(header.command), call.input, call.output);
  const escape::EscapeRequestHeader expected = escape::MakeHeader(header.command);
  if (std::memcmp(&header, &expected, sizeof header) != 0) {
    faults_.record("request 0x%X has a damaged header", ToUnderlying(header.command));
    return ToUnderlying(Status::Invalid);
  }
  call.command = header.command;
  if (!escape::IsGuarded(call.command)) {
    if (const auto answered = service_.answerGeneral(adapterAt(call.adapter), call.command, call.input, call.output))
      return *answered;
    return AnswerGeneralEscape(call.command, profile(), call.input, call.output);
  }
  return ToUnderlying(guardedEscape(call));
}

// `tryAs` calls this with a request of the right size and a zeroed reply. The branches are chosen
// at compile time: requests that need no open handle come first; the others must name one, and go
// to the `Adapter::answer` overload that takes them, if there is one.
template <class Request>
Status KernelDriver::answer(const Call& call, const Request& request, typename Request::Reply& reply) {
  if constexpr (std::is_same_v<Request, escape::OpenAdapter>) {
    if (request.interfaceRevision != escape::kInterfaceRevision) return Status::Invalid;
    const Handle handle = NewHandle();
    Adapter& adapter = adapterAt(call.adapter);
    reply = adapter.describe(handle);
    const std::lock_guard handles(lock_.handles());
    openAdapters_[handle] = &adapter;
    return Status::Done;
  } else if constexpr (std::is_same_v<Request, escape::QueryDisplayKey>) {
    reply = kFirstDisplayKey + call.adapter;
    return Status::Done;
  } else if constexpr (kIsOneOf<Request, escape::ProbeDisplay, escape::QueryAdapterLimits>) {
    return Status::Done;
  } else {
    const auto open = openAdapters_.find(request.adapter);
    bool known = open != openAdapters_.end();
    // A fence request that names no context asks after every stream up to the fence.
    constexpr bool kMayNameNoContext = kIsOneOf<Request, escape::TestFence, escape::WaitFence>;
    // `known` is tested first, so `open` is dereferenced only where it points at an entry. A
    // `WaitFence` with context 0 passes on the adapter alone, while another type with a context
    // field must name one that the adapter has.
    if constexpr (requires { request.context; })
      known = known && ((kMayNameNoContext && request.context == 0) || open->second->hasContext(request.context));
    if (!known) {
      faults_.record("request 0x%X names an adapter or context that is not open", ToUnderlying(call.command));
      return Status::Invalid;
    }
    if constexpr (std::is_same_v<Request, escape::CloseAdapter>) {
      const std::lock_guard handles(lock_.handles());
      // Drops the handle alone. The adapter stays in `adapters_`, and opening the same index again
      // finds it there.
      openAdapters_.erase(open);
      return Status::Done;
    } else if constexpr (std::is_same_v<Request, escape::OpenLinkedAdapter>) {
      return openLinkedAdapter(request, reply);
    } else if constexpr (requires { open->second->answer(request, reply); }) {
      return open->second->answer(request, reply);
    } else {
      return Status::Unsupported;
    }
  }
}

/// Another adapter of the desktop, opened through one that is open, so that a window reaching over its monitors can be
/// drawn on it too. The reply tells the new adapter's display key where an adapter's capability level stands.
Status KernelDriver::openLinkedAdapter(const escape::OpenLinkedAdapter& request, escape::AdapterReply& reply) {
  // The index comes from the client, so it is checked against the desktop before `adapterAt` would
  // build an adapter for it.
  if (!ScansOutAMonitor(request.index)) return Status::Invalid;
  const Handle handle = NewHandle();
  Adapter& adapter = adapterAt(static_cast<int>(request.index));
  reply = adapter.describe(handle);
  reply.capabilityLevel = kFirstDisplayKey + request.index;
  const std::lock_guard handles(lock_.handles());
  openAdapters_[handle] = &adapter;
  return Status::Done;
}

// Null means that the call is not this request, which lets `dispatch` try the next type. The sizes
// are part of the match, so a right command with a wrong size matches nothing. An empty output is
// accepted: the request is carried out and its reply dropped.
template <class Request>
std::optional<Status> KernelDriver::tryAs(const Call& call) {
  using Reply = typename Request::Reply;
  const bool wantsReply = !call.output.empty();
  if (call.command != escape::kCommandOf<Request> || call.input.size() != sizeof(Request) ||
      (wantsReply && call.output.size() != sizeof(Reply)))
    return std::nullopt;

  Reply reply{};
  const Status status = answer(call, LoadUnaligned<Request>(call.input.data()), reply);
  if (wantsReply) StoreUnaligned(call.output.data(), reply);
  return status;
}

template <class... Requests>
std::optional<Status> KernelDriver::dispatch(const Call& call) {
  std::optional<Status> status;
  // The fold stops at the first type that matches, as an optional with a value counts as true even
  // if the status in it is a refusal. It stays null if none matched.
  static_cast<void>(((status = tryAs<Requests>(call)) || ...));
  return status;
}

Status KernelDriver::guardedEscape(const Call& call) {
  using namespace escape;
  const auto status =
      dispatch<Submit, SubmitDma, TestFence, WaitFence, Allocate, Release, MapSubRange, UnmapSubRange, OpenAdapter,
               OpenLinkedAdapter, CloseAdapter, QueryDisplayKey, ProbeDisplay, QueryDisplayState, QueryAdapterLimits,
               QueryDisplayMode, AccessRegisters, CreateContext, DestroyContext, AcquireCommandBuffer, BindWindow,
               UnbindWindow, QueryWindowState, QueryContextStatus, CreateDmaContext, DestroyDmaContext, TestAllocation,
               RestoreAllocation, AllocateSideBuffer, ReleaseSideBuffer, WrapClientMemory, ReleaseClientMemory,
               QueryMemory, QueryMemoryBasic, OpenSurface, CloseSurface, TestSurface, ControlFlip, Present, QueryLink,
               ControlLink, QueryActiveGpuCount, QueryActiveGpuMasks, QueryPeerTable>(call);
  if (status) return *status;
  faults_.record("there is no request 0x%X of %zu bytes with a reply of %zu", ToUnderlying(call.command),
                 call.input.size(), call.output.size());
  return Status::Invalid;
}

void KernelDriver::readScreen(int adapter, platform::Rect area, uint32_t* pixels, size_t stride) {
  const KernelLock::Exclusive exclusive(lock_);
  adapterAt(adapter).settledDisplay().read(area, pixels, stride);
}

void KernelDriver::writeScreen(int adapter, platform::Rect area, const uint32_t* pixels, size_t stride) {
  const KernelLock::Exclusive exclusive(lock_);
  adapterAt(adapter).settledDisplay().write(area, pixels, stride);
}

void KernelDriver::windowChanged(HWND window) {
  const KernelLock::Exclusive exclusive(lock_);
  for (auto& [index, adapter] : adapters_) adapter.windowChanged(window);
}

uint64_t KernelDriver::counter(std::string_view name) {
  const KernelLock::Exclusive exclusive(lock_);
  if (name == "faults") return faults_.count();
  if (name == "pageMapReads") return pageTables_.pageMapReads();
  if (name == "gpuWorkers") return gpu::Gpu::WorkerCountFor(controls_.gpuWorkers);
  uint64_t sum = service_.counter(name);
  for (auto& [index, adapter] : adapters_) sum += adapter.counter(name);
  return sum;
}

const char* KernelDriver::fault(size_t index) {
  const KernelLock::Exclusive exclusive(lock_);
  // Null past the last message lets a caller count up from 0 until the list ends. The text belongs
  // to the list, so the pointer must not be used after `clearFaults`.
  return index < faults_.messages().size() ? faults_.messages()[index].c_str() : nullptr;
}

void KernelDriver::clearFaults() {
  const KernelLock::Exclusive exclusive(lock_);
  faults_.clear();
}

bool KernelDriver::selectAdapter(std::string_view text) {
  const KernelLock::Exclusive exclusive(lock_);
  const auto profile = ParseAdapterProfile(text);
  // The checks come before the first change, so a refusal leaves the driver as it was. Open
  // handles point into `adapters_`, which is about to be emptied.
  if (!profile || !openAdapters_.empty() || service_.hasContexts()) return false;
  service_.clear();
  profile_ = profile;
  controls_.registerAnswers.clear();
  controls_.indexedAnswers.clear();
  clearAdapters();
  return true;
}

void KernelDriver::setMemoryBudget(const MemoryBudget& budget) {
  const KernelLock::Exclusive exclusive(lock_);
  controls_.budget = budget;
}

bool KernelDriver::setRegisterAnswer(uint32_t index, uint32_t value) {
  const KernelLock::Exclusive exclusive(lock_);
  if (!openAdapters_.empty()) return false;
  controls_.registerAnswers[index] = value;
  // Adapters built before are dropped, so that `adapterAt` builds new ones with the answer in
  // place.
  clearAdapters();
  return true;
}

bool KernelDriver::setIndexedRegisterAnswer(uint32_t indexRegister, uint32_t index, uint32_t value) {
  const KernelLock::Exclusive exclusive(lock_);
  if (!openAdapters_.empty()) return false;
  controls_.indexedAnswers[{indexRegister, index}] = value;
  clearAdapters();
  return true;
}

void KernelDriver::scriptSubmitAnswer(Status answer) {
  const KernelLock::Exclusive exclusive(lock_);
  if (answer != Status::Done) controls_.scriptedAnswers.push_back(answer);
}

void KernelDriver::useOldServiceLayout(bool old) {
  const KernelLock::Exclusive exclusive(lock_);
  service_.useOldLayout(old);
}

void KernelDriver::scriptServiceSubmitCode(uint32_t code) {
  const KernelLock::Exclusive exclusive(lock_);
  constexpr uint32_t kMemoryMovedCode = 6;
  if (code == kMemoryMovedCode) {
    controls_.scriptedAnswers.push_back(Status::MemoryMoved);
  } else {
    service_.scriptSubmitCode(code);
  }
}

void KernelDriver::setGpuWorkers(unsigned workers) {
  const KernelLock::Exclusive exclusive(lock_);
  // Stored for adapters still to be built, and passed below to those that exist. A count above
  // `kMostGpuWorkers` is cut down to it, where the environment variable would be refused.
  controls_.gpuWorkers = std::min(workers, gpu::kMostGpuWorkers);
  platform::SetDrawingThreads(gpu::Gpu::WorkerCountFor(controls_.gpuWorkers));
  for (auto& [index, adapter] : adapters_) adapter.setGpuWorkers(controls_.gpuWorkers);
}

void KernelDriver::refusePageTables(bool refused) {
  const KernelLock::Exclusive exclusive(lock_);
  pageTables_.refuse(refused);
}

void KernelDriver::preferPageMapForPageTables(bool preferred) {
  const KernelLock::Exclusive exclusive(lock_);
  pageTables_.preferPageMap(preferred);
}

size_t KernelDriver::mappedPageTables() {
  const KernelLock::Exclusive exclusive(lock_);
  return pageTables_.mappedTables();
}

void KernelDriver::deferExecution(bool on) {
  const KernelLock::Exclusive exclusive(lock_);
  {
    // Requests answered beside the lock may read the controls, so this one changes under the
    // handles too. The inner scope lets them go before any display is settled.
    const std::lock_guard handles(lock_.handles());
    controls_.deferExecution = on;
  }
  if (on) return;
  for (auto& [index, adapter] : adapters_) adapter.settledDisplay();
}

}  // namespace vek::kernel
