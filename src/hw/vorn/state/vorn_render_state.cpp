/*
 * Fills the render-state entry table by running the blend, depth-stencil, raster, sample and
 * window-set installers on one device.
 */
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

void InstallRenderStateEntries(const Device& device, hw::RenderStateEntries& entries) {
  InstallBlendEntries(device, entries);
  InstallDepthStencilEntries(device, entries);
  InstallRasterEntries(device, entries);
  InstallSampleEntries(device, entries);
  InstallWindowSetEntries(device, entries);
}

}  // namespace vek::vorn
