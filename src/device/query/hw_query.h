#pragma once

#include <atomic>
#include <cstdint>

#include "base/ref.h"
#include "device/hw_context.h"

namespace vek::device {

/// The point in a context's stream at which a query ended. The context stamps it when it flushes; another thread may
/// be asking meanwhile.
class QueryFence final : public RefCounted {
 public:
  void setStamps(GpuStamps stamps) {
    stamps_ = stamps;
    pending_.store(true, std::memory_order_release);
  }
  bool pending() const { return pending_.load(std::memory_order_acquire); }
  GpuStamps stamps() const { return stamps_; }

 private:
  GpuStamps stamps_;
  std::atomic<bool> pending_ = false;
};

enum class HwQueryType : uint32_t { Occlusion, Marker, CrossGpuSignal, PerfMonitor };

/// Something that is begun and ended in the command stream, any number of times. Made with `MakeRef`, and run through
/// `BeginHwQuery` and `EndHwQuery`.
class HwQuery : public RefCounted {
 public:
  HwQueryType type() const { return type_; }

  /// Whether the GPU has passed the end; never blocks.
  virtual bool isAvailable(HwContext& context);
  /// Returns when it has, flushing if need be. False for a query that has not been ended.
  bool wait(HwContext& context);

  /// False when there is no memory for the results.
  virtual bool begin(HwContext& context);
  virtual void end(HwContext& context);
  /// The render state on which the query is active stops and starts writing into the stream.
  virtual void suspend(HwContext&) {}
  virtual void resume(HwContext&) {}

 protected:
  explicit HwQuery(HwQueryType type) : type_(type) {}

  Ref<QueryFence> fence_;  ///< Of the last end, unless the query has begun again.

 private:
  HwQueryType type_;
};

/// Tells when the GPU has passed a point of the stream.
class HwMarker final : public HwQuery {
 public:
  HwMarker() : HwQuery(HwQueryType::Marker) {}

  /// Waits for the previous use, and puts the marker behind everything that has been recorded.
  void issue(HwContext& context) {
    begin(context);
    end(context);
  }
  bool isSubmitted() const { return fence_ && fence_->pending(); }
  /// The kernel's fence of the submission that carried it, once it has been submitted.
  uint64_t submittedFence() const { return isSubmitted() ? fence_->stamps().submit : 0; }

 private:
  ~HwMarker() override = default;
};

/// Begins the query and, unless that fails, makes it the active one of its type.
bool BeginHwQuery(HwContext& context, HwQuery& query);
void EndHwQuery(HwContext& context, HwQuery& query);

}  // namespace vek::device
