#include "context/compile_state.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "context/names/object_lock.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/program/hw_program.h"
#include "shader/compile.h"

namespace vek {
namespace {

constexpr int kLocalParameters = 512;
/// A limit above this is as good as none.
constexpr int kLargestRealLimit = 65536;

ProgramLimitsRecord StageLimits(const HwLayerCaps& caps, HwStage stage) {
  using enum HwProgramLimit;
  const auto exact = [&](HwProgramLimit which) {
    const int native = static_cast<int>(QueryProgramLimit(caps, stage, which));
    return ProgramLimit{native, native};
  };
  // The parsers accept a quarter more than the hardware has, since the optimiser may still make it fit.
  const auto generous = [&](HwProgramLimit which) {
    const int native = exact(which).native;
    return ProgramLimit{native <= kLargestRealLimit ? native + native / 4 : native, native};
  };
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

CompilerChipInfo DescribeChip(const HwDevice& device) {
  return {.target = TargetOfProgramClass(device.caps.pixel.programClass),
          .gdiIncompatible = QueryDeviceSetting(device, DeviceSetting::SharedWindowBuffers) != 1,
          .generatesPatternCoordinates = device.caps.generatesPatternCoordinates};
}

}  // namespace

void InitContextCompiler(const ContextLinks& context) {
  ShaderCompileState& state = *context.compile;
  state.vertexLimits = StageLimits(context.hw->caps(), HwStage::Vertex);
  state.fragmentLimits = StageLimits(context.hw->caps(), HwStage::Fragment);
  state.settings.softwareVertexPath = CurrentSettings.SoftVAP;
  state.settings.softwareVertexFallback = CurrentSettings.SoftVAPPunt;
  const NamespaceSection section(*context.names);
  state.manager = InitShaderCompiler(DescribeChip(context.hw->device()), state.fragmentLimits, state.vertexLimits);
}

void ReleaseContextCompiler(const ContextLinks& context) {
  if (CompilerManagerRecord* manager = std::exchange(context.compile->manager, nullptr))
    ShutdownShaderCompiler(manager);
}

}  // namespace vek
