#pragma once

#include <cstdint>
#include <vector>

#include "base/ref.h"
#include "context/fwd.h"
#include "device/query/occlusion_query.h"
#include "platform/files.h"

namespace vek::behaviour {

/// Counts, frame by frame, the engine's depth-writing draws that no sample of passed, and writes the counts to a text
/// file that each process starts afresh. Each draw has a query of its own, ended as soon as the draw is made; the
/// results are read together at the frame's first colour clear.
class OcclusionLog {
 public:
  explicit OcclusionLog(device::HwContext& hw);
  /// Writes the total. Queries of a frame that was never ended are dropped unread.
  ~OcclusionLog();
  OcclusionLog(const OcclusionLog&) = delete;
  OcclusionLog& operator=(const OcclusionLog&) = delete;

  /// Counts one draw from its beginning to its end when there is a log and the draw writes depth. The application's
  /// own query of the render state goes on counting the draw as well.
  class DrawQuery {
   public:
    DrawQuery(OcclusionLog* log, gl::DriverContext& context);
    ~DrawQuery();
    DrawQuery(const DrawQuery&) = delete;
    DrawQuery& operator=(const DrawQuery&) = delete;

   private:
    gl::DriverContext* context_ = nullptr;
    device::HwContext* hw_ = nullptr;
    Ref<device::HwOcclusionQuery> query_;
    Ref<device::HwQuery> displaced_;
  };

  /// Reads the frame's results and writes its line.
  void endFrame();

  uint32_t totalOccluded() const { return total_; }

 private:
  device::HwContext& hw_;
  platform::File file_;
  std::vector<Ref<device::HwOcclusionQuery>> queries_;
  uint32_t total_ = 0;
  uint32_t frame_ = 0;
  bool issued_ = false;
};

}  // namespace vek::behaviour
