#include "sc/compiler_context.h"
#include "sc/targets/il/il_output_compiler.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"
#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

constexpr uint32_t kUnlimitedInstructions = 0x3FFFFFFF;

}  // namespace

HostPtr<CompilerSet> CreateTargetCompilers(CompilerContext& context, const ShaderCompilerHostRecord& host) {
  const HostMemory& memory = context.hostMemory();
  if (IsYoltClass(context.deviceClass())) {
    HostPtr<TargetCompiler> compiler = memory.make<YoltCompiler>(context, context.deviceClass());
    const uint32_t limit = host.vertexInstructionLimit;
    compiler->setInstructionLimit(
        static_cast<int>(limit ? std::min(limit, kUnlimitedInstructions) : kUnlimitedInstructions));
    return memory.make<CompilerSet>(std::move(compiler));
  }
  if (IsVornClass(context.deviceClass())) {
    // A host's limit holds when it lies within what the unit can run.
    HostPtr<TargetCompiler> vertex = context.deviceClass() == DeviceClass::Vorn3
                                         ? HostPtr<TargetCompiler>(memory.make<VornVertexCompiler2>(context))
                                         : memory.make<VornVertexCompiler>(context, context.deviceClass());
    const uint32_t ceiling = VornVertexCompiler::InstructionCeiling(context.deviceClass());
    const uint32_t limit = host.vertexInstructionLimit;
    vertex->setInstructionLimit(static_cast<int>(limit >= 1 && limit <= ceiling ? limit : ceiling));
    HostPtr<TargetCompiler> pixel = context.deviceClass() == DeviceClass::Vorn3
                                        ? HostPtr<TargetCompiler>(memory.make<VornPixelCompiler2>(context))
                                        : memory.make<VornPixelCompiler>(context, context.deviceClass());
    return memory.make<CompilerSet>(std::move(vertex), std::move(pixel));
  }
  if (context.deviceClass() == DeviceClass::IlOutput)
    return memory.make<CompilerSet>(HostPtr<TargetCompiler>(memory.make<IlOutputCompiler>(context)));
  return nullptr;
}

}  // namespace vek::sc
