#include "context/state/punt_state.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "device/device.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/state/punt/punt_log.h"
#include "gl/state/punt/software_renderer.h"
#include "platform/processor.h"

namespace vek {

PuntState::PuntState(const ContextLinks& contextLinks) : links(contextLinks), software(&kNoSoftwareRenderer) {}

void PuntState::create() {
  HwContext& hw = *links.hw;
  abilities.softwareVertexPath = CurrentSettings.SoftVAPPunt && hw.softVapPipeline() && hw.device().gpuCount() <= 1 &&
                                 platform::Processor().features.any(platform::ProcessorFeature::Sse2);
  abilities.exactFragmentPosition = QueryDeviceProperty(hw, DeviceProperty::VornChip) == 0;
}

void PuntState::destroy() {
  if (CurrentSettings.TeskLogSWPuntCases) WritePuntLog(modes, links.state, CurrentSettings);
}

}  // namespace vek
