#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hw/chip/escape_service.h"
#include "kernel/adapter.h"
#include "platform/display_driver.h"

namespace vek::kernel {

/// The kernel's side of the escape service and of the general requests that its client sends, over the same adapters
/// as the guarded requests. Requests that name what does not exist are recorded faults.
class EscapeService {
 public:
  explicit EscapeService(gpu::FaultList& faults) : faults_(faults) {}

  /// A request with the service's header, sent on a DC of `adapter`. Returns the escape's result.
  int answer(Adapter& adapter, uint32_t command, std::span<const std::byte> input, std::span<std::byte> output);
  /// One of the general requests about the adapter; nothing for another command.
  std::optional<int> answerGeneral(Adapter& adapter, escape::Command command, std::span<const std::byte> input,
                                   std::span<std::byte> output);

  /// Test controls: the older numbering and sizes for the adapters opened from now on, and the codes with which the
  /// next submissions are answered.
  void useOldLayout(bool old) { oldLayout_ = old; }
  void scriptSubmitCode(uint32_t code) { scriptedCodes_.push_back(code); }
  bool hasContexts() const { return !contexts_.empty(); }
  /// What the service has made, by the word of the request: "serviceMemory:0x27" (allocated or registered, by usage
  /// word), "serviceMaps:0x80000" (buffers mapped, by mapping flags) and "serviceClientMemory"; and, as
  /// "liveAllocations", the buffers that it has handed out and that wait for a mapping or a release.
  uint64_t counter(std::string_view name) const;
  /// Forgets every adapter, which are about to go.
  void clear();

 private:
  struct Context {
    Adapter* adapter = nullptr;
    std::unique_ptr<platform::PointerToken> lent;  ///< The buffer that the next stream is written into.
  };
  struct Memory {
    std::unique_ptr<platform::PointerToken> cpu;
  };

  int dispatched(Adapter& adapter, uint32_t number, std::span<const std::byte> body, std::span<std::byte> output);
  int answerMemory(Adapter& adapter, uint32_t number, std::span<const std::byte> body, std::span<std::byte> output);
  /// A present names the format that its surface is drawn in: the screen shows a ten-bit one converted.
  void noteShownFormat(Adapter& adapter, uint32_t handle, uint32_t format);
  int submit(Context& context, uint32_t contextHandle, std::span<const std::byte> body, std::span<std::byte> output);
  Context* context(uint32_t handle);
  bool knows(Adapter& adapter, uint32_t adapterWord);
  /// The token of an allocation's processor view, made once; 0 for none.
  uint32_t cpuToken(const Allocation& allocation);
  void forget(Handle handle) { memory_.erase(handle); }
  void countMade(std::string_view kind, std::optional<uint32_t> word);

  gpu::FaultList& faults_;
  bool oldLayout_ = false;
  std::deque<uint32_t> scriptedCodes_;
  std::map<uint32_t, Adapter*> adapterWords_;
  std::map<uint32_t, Context> contexts_;
  std::map<Handle, Memory> memory_;
  /// Buffers that have been allocated and wait to be mapped, with their adapter.
  std::map<uint32_t, Adapter*> unmappedBuffers_;
  std::map<std::string, uint64_t, std::less<>> made_;
};

}  // namespace vek::kernel
