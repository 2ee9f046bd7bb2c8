/*
 * Numbers the software vertex paths, and makes them through whichever factory is installed.
 */
#include "device/program/software_vertex_path.h"

#include <atomic>

namespace vek::device {
namespace {

// The library sets it as it loads.
SoftwareVertexPathFactory installedFactory = nullptr;

std::atomic<uint64_t> pathsMade{0};

}  // namespace

// The first path gets 1. Relaxed order is enough, since only the atomic count matters and it
// guards no other data.
SoftwareVertexPath::SoftwareVertexPath() : serial_(pathsMade.fetch_add(1, std::memory_order_relaxed) + 1) {}

void SetSoftwareVertexPathFactory(SoftwareVertexPathFactory factory) { installedFactory = factory; }

std::unique_ptr<SoftwareVertexPath> CreateSoftwareVertexPath(HwContext& context) {
  return installedFactory ? installedFactory(context) : nullptr;
}

}  // namespace vek::device
