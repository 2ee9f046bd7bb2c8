#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "kernel/adapter.h"
#include "kernel/client_page_tables.h"
#include "kernel/escape_server.h"
#include "kernel/kernel_lock.h"
#include "platform/display_driver.h"

namespace vek::kernel {

/// The kernel-mode display driver: it checks each escape request and hands it to the adapter that it names.
/// One lock covers all of it; streams that share no memory with those before them run with it released.
class KernelDriver final : public platform::DisplayDriver {
 public:
  /// The driver that registered itself with the platform when this library was loaded. It is never destroyed, since
  /// the OpenGL driver may close its device at any time while the process ends.
  static KernelDriver& Instance();

  int escape(int adapter, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) override;
  void readScreen(int adapter, platform::Rect area, uint32_t* pixels, size_t stride) override;
  void writeScreen(int adapter, platform::Rect area, const uint32_t* pixels, size_t stride) override;
  void windowChanged(HWND window) override;

  /// What `vek/inspect.h` offers; see there.
  uint64_t counter(std::string_view name);
  const char* fault(size_t index);
  void clearFaults();
  bool selectAdapter(std::string_view profile);
  void setMemoryBudget(const MemoryBudget& budget);
  /// False once an adapter is open. An indexed answer names the index register and the index.
  bool setRegisterAnswer(uint32_t index, uint32_t value);
  bool setIndexedRegisterAnswer(uint32_t indexRegister, uint32_t index, uint32_t value);
  void scriptSubmitAnswer(escape::Status answer);
  /// The escape service's controls: its older layout for adapters opened from now on, and a code with which a
  /// submission is answered (6 also moves video memory, as `MemoryMoved` does).
  void useOldServiceLayout(bool old);
  void scriptServiceSubmitCode(uint32_t code);
  void deferExecution(bool on);
  void refusePageTables(bool refused);
  /// Page tables mapped from now on are refreshed from the system's page map, as where live tables cannot be had.
  void preferPageMapForPageTables(bool preferred);
  size_t mappedPageTables();
  void setGpuWorkers(unsigned workers);

 private:
  struct Call {
    int adapter;
    escape::Command command;
    std::span<const std::byte> input;
    std::span<std::byte> output;
  };

  const AdapterProfile& profile();
  Adapter& adapterAt(int index);
  int privateEscape(Call call);
  /// The requests that `Adapter::answerBesideLock` answers, before the lock is taken; null for the others.
  std::optional<int> answerBesideLock(uint32_t code, std::span<const std::byte> input, std::span<std::byte> output);
  template <class Request>
  std::optional<int> answerBesideLock(std::span<const std::byte> input, std::span<std::byte> output);
  void clearAdapters();
  escape::Status guardedEscape(const Call& call);
  template <class... Requests>
  std::optional<escape::Status> dispatch(const Call& call);
  template <class Request>
  std::optional<escape::Status> tryAs(const Call& call);
  escape::Status openLinkedAdapter(const escape::OpenLinkedAdapter& request, escape::AdapterReply& reply);
  template <class Request>
  escape::Status answer(const Call& call, const Request& request, typename Request::Reply& reply);

  KernelLock lock_;
  std::optional<AdapterProfile> profile_;
  KernelControls controls_;
  gpu::FaultList faults_;
  ClientPageTables pageTables_{faults_};
  EscapeService service_{faults_};
  std::map<int, Adapter> adapters_;
  std::map<Handle, Adapter*> openAdapters_;
};

}  // namespace vek::kernel
