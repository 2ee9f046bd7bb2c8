/*
 * Fills a context's compile state, joins it to the shader compiler and lets go of it again. The
 * limits of both stages are stored before the compiler is set up, since that call takes them
 * together with a description of the chip. The manager that it returns stays in the state until
 * release.
 */
#include "context/compile_state.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "context/names/object_lock.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/program/hw_program.h"
#include "shader/compile.h"

namespace vek::context {

using device::HwStage;

namespace {

constexpr int kLocalParameters = 512;
/// A limit above this is as good as none.
constexpr int kLargestRealLimit = 65536;

shader::ProgramLimitsRecord StageLimits(const hw::HwLayerCaps& caps, HwStage stage) {
  using enum device::HwProgramLimit;
  const auto exact = [&](device::HwProgramLimit which) {
    const int native = static_cast<int>(device::QueryProgramLimit(caps, stage, which));
    return shader::ProgramLimit{native, native};
  };
  // The parsers accept a quarter more than the hardware has, since the optimiser may still make it fit.
  const auto generous = [&](device::HwProgramLimit which) {
    // For 100 native instructions 125 are accepted; 65536 still grows, to 81920, while 65537 and
    // more stay as they are.
    const int native = exact(which).native;
    return shader::ProgramLimit{native <= kLargestRealLimit ? native + native / 4 : native, native};
  };
  // Texture indirections accept as many as texture instructions do, whatever their own native
  // figure: with 64 instructions and 4 indirections, 80 are accepted and 4 are native.
  return {.instructions = generous(Instructions),
          .temporaries = generous(Temporaries),
          .parameters = exact(Parameters),
          .attributes = exact(Attributes),
          .localParameters = kLocalParameters,
          .addressRegisters = exact(AddressRegisters),
          .aluInstructions = generous(AluInstructions),
          .textureInstructions = generous(TextureInstructions),
          .textureIndirections = {generous(TextureInstructions).accepted, exact(TextureIndirections).native}};
}

shader::CompilerChipInfo DescribeChip(device::HwContext& hw) {
  const device::HwDevice& device = hw.device();
  // Any answer but 1 for the shared window buffers counts as incompatible with GDI.
  return {.target = shader::TargetOfProgramClass(device.caps.pixel.programClass),
          .gdiIncompatible = device::QueryDeviceSetting(device, device::DeviceSetting::SharedWindowBuffers) != 1,
          .generatesPatternCoordinates = device.caps.generatesPatternCoordinates,
          .fragmentDerivatives = device.caps.fragmentDerivatives,
          .tessellator = device::QueryDeviceProperty(hw, device::DeviceProperty::Tessellator) != 0,
          .varyingInterpolators = static_cast<int32_t>(hw::VaryingInterpolators(device.caps.pixel))};
}

}  // namespace

void InitContextCompiler(const ContextLinks& context) {
  shader::ShaderCompileState& state = *context.compile;
  state.vertexLimits = StageLimits(context.hw->caps(), HwStage::Vertex);
  state.fragmentLimits = StageLimits(context.hw->caps(), HwStage::Fragment);
  // A chip without a vertex unit runs every vertex program on the processor, whether or not the settings allow
  // falling back to it.
  state.settings.softwareVertexPath =
      config::CurrentSettings.SoftVAP || context.hw->pathFlags.any(device::VertexPath::AlwaysSoftware);
  // Both switches are copies taken now, so a later change of `CurrentSettings` does not alter
  // them.
  state.settings.softwareVertexFallback = config::CurrentSettings.SoftVAPPunt;
  // Lives to the end of the function, so the set-up call and the store of its result both fall
  // inside it.
  const NamespaceSection section(*context.names);
  state.manager = shader::InitShaderCompiler(DescribeChip(*context.hw), state.fragmentLimits, state.vertexLimits);
}

void ReleaseContextCompiler(const ContextLinks& context) {
  // The field is emptied before the manager is shut down, so a second release does nothing.
  if (shader::CompilerManagerRecord* manager = std::exchange(context.compile->manager, nullptr))
    shader::ShutdownShaderCompiler(manager);
}

}  // namespace vek::context
