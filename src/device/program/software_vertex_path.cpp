#include "device/program/software_vertex_path.h"

namespace vek {
namespace {

// The library sets it as it loads.
SoftwareVertexPathFactory installedFactory = nullptr;

}  // namespace

void SetSoftwareVertexPathFactory(SoftwareVertexPathFactory factory) { installedFactory = factory; }

std::unique_ptr<SoftwareVertexPath> CreateSoftwareVertexPath(HwContext& context) {
  return installedFactory ? installedFactory(context) : nullptr;
}

}  // namespace vek
