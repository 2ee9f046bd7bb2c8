#include "context/state/punt_state.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "device/device.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/state/punt/punt_log.h"
#include "gl/state/punt/software_renderer.h"
#include "platform/processor.h"

namespace vek::context {

PuntState::PuntState(const ContextLinks& contextLinks) : links(contextLinks), software(&gl::kNoSoftwareRenderer) {}

void PuntState::create() {
  device::HwContext& hw = *links.hw;
  abilities.softwareVertexPath = config::CurrentSettings.SoftVAPPunt && hw.softVapPipeline() &&
                                 hw.device().gpuCount() <= 1 &&
                                 platform::Processor().features.any(platform::ProcessorFeature::Sse2);
  abilities.exactFragmentPosition = device::QueryDeviceProperty(hw, device::DeviceProperty::VornChip) == 0;
}

// A context's end may come on a thread that holds no lock of the exported functions, as a peer adapter's does on the
// worker while another thread opens a display: the log's name and the reasons are read from a copy.
void PuntState::destroy() {
  if (config::CurrentSettings.TeskLogSWPuntCases) gl::WritePuntLog(modes, links.state, config::CopyCurrentSettings());
}

}  // namespace vek::context
